#pragma once

// The header of a NumPy .npy file, read without GDAL, so that it can be checked (and fuzzed)
// on its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvelin {

struct NumpyHeader {
    std::string descr; // the array protocol type string, such as "<i2"
    bool fortranOrder = false;
    std::vector<std::int64_t> shape;
    std::uint64_t dataOffset = 0; // where the values start in the file
};

// The bytes at the start of a file that give the length of its header.
constexpr std::size_t NumpyPreambleSize = 12;
// A header longer than this is refused.
constexpr std::uint32_t LongestNumpyHeader = 1u << 20;

// The preamble of a file: the six bytes "\x93NUMPY", the format version (major and minor, 1.0,
// 2.0 or 3.0) and the header's length, 2 bytes little-endian in version 1 and 4 in versions 2
// and 3. Gives where the header text starts and its length. `size` is how many bytes of the
// file `bytes` holds (up to NumpyPreambleSize). Throws an Error naming `path` for anything
// else.
struct NumpyPreamble {
    std::uint64_t textStart = 0;
    std::uint32_t textLength = 0;
};
NumpyPreamble parseNumpyPreamble(const unsigned char* bytes, std::size_t size,
                                 const std::string& path);

// The header text, a Python dict literal, read as Python reads it:
//   {'descr': '<i2', 'fortran_order': False, 'shape': (344, 403), }
// with exactly the keys 'descr' (a string), 'fortran_order' (True or False) and 'shape' (a
// tuple of integers); a key written twice takes its last value, as in Python; spaces and a
// final newline may follow. Anything else, an unknown key included, throws an Error naming
// `path`. `dataOffset` is left at 0.
NumpyHeader parseNumpyHeader(const std::string& text, const std::string& path);

} // namespace morvelin
