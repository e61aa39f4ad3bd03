/*
 * Builds the bytes of a DAT file through chained calls that append little-endian words, and writes
 * them to a temporary file for the length of a test. header() writes the 18 header bytes;
 * ground(), full(), fullOf() and var() each append one block, starting with its indicator word.
 * TempFile takes the finished bytes and removes its file in its destructor.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace morvelin::test {

// Builds the bytes of a DAT file, so that each test shows its own input.
class DatBytes {
public:
    DatBytes& byte(std::uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    DatBytes& word(std::uint16_t w) {
        // Low byte first: 0x1234 becomes 0x34, 0x12.
        bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
        return *this;
    }
    DatBytes& dword(std::int32_t d) {
        // The low word goes first, so -1 becomes FF FF FF FF and 0x00010002 becomes 02 00 01 00.
        const auto u = static_cast<std::uint32_t>(d);
        word(static_cast<std::uint16_t>(u & 0xFFFF));
        return word(static_cast<std::uint16_t>(u >> 16));
    }
    DatBytes& header(std::uint8_t name1 = 45, std::uint8_t name2 = 7, std::uint16_t head1 = 1,
                     std::uint16_t head2 = 2, std::int32_t var = 0, std::int32_t fixed = 0,
                     std::int32_t ground = 0) {
        // Two name bytes, two words and three dwords: 2 + 4 + 12 = 18 bytes.
        return byte(name1).byte(name2).word(head1).word(head2).dword(var).dword(fixed).dword(
            ground);
    }
    DatBytes& ground(std::int16_t a, std::int16_t b) {
        // Indicator 0, then two values given as signed and stored by their bits.
        return word(0).word(static_cast<std::uint16_t>(a)).word(static_cast<std::uint16_t>(b));
    }
    // A full block whose value i is value(i).
    template <typename F> DatBytes& full(F value) {
        // Indicator 64 marks a full block of 64 words.
        word(64);
        for (int i = 0; i < 64; ++i) {
            word(static_cast<std::uint16_t>(value(i)));
        }
        return *this;
    }
    DatBytes& fullOf(std::int16_t v) {
        return full([v](int) { return v; });
    }
    // A var block: cell i gets the values values(i).
    template <typename F> DatBytes& var(std::uint16_t indicator, F values) {
        word(indicator);
        for (int i = 0; i < 64; ++i) {
            const std::vector<std::uint16_t> v = values(i);
            // Each cell is written as its count word followed by that many values.
            word(static_cast<std::uint16_t>(v.size()));
            for (std::uint16_t w : v) {
                word(w);
            }
        }
        return *this;
    }

    std::vector<std::uint8_t> bytes;
};

// A file in the test's temporary folder, removed when the test ends.
class TempFile {
public:
    explicit TempFile(const std::vector<std::uint8_t>& bytes, const std::string& suffix = ".dat") {
        // The process id and a counter kept across all TempFiles make each name distinct within a
        // run and between runs going on at once.
        static int counter = 0;
        path_ =
            (std::filesystem::temp_directory_path() / ("morvelin-test-" + std::to_string(getpid()) +
                                                       "-" + std::to_string(counter++) + suffix))
                .string();
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // The file is removed whether the test passed or failed.
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace morvelin::test
