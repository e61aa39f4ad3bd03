#pragma once

// A PNG encoder built for speed, for the large RGBA pictures the renderer draws. It includes no Qt
// header: the file format is plain enough to be written here, and what makes it fast is how the
// work is shared among the cores, which Qt's writer cannot do.

#include "base/LargeBuffer.h"
#include "views/Picture.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace morvelin {

// The bytes of a PNG file, size() of them from data().
class EncodedPng {
public:
    const std::uint8_t* data() const { return buffer_.data(); }
    std::size_t size() const { return size_; }

    // The file is the first `size` bytes of `buffer`.
    EncodedPng(LargeBuffer buffer, std::size_t size) : buffer_(std::move(buffer)), size_(size) {}
    EncodedPng() = default;

private:
    LargeBuffer buffer_;
    std::size_t size_ = 0;
};

// An 8-bit RGBA PNG file of width x height pixels, `pixels` holding them row by row from the
// top, 4 bytes each (red, green, blue, alpha), rows without gaps. Each row is filtered with its
// row above ("Up"); bands of rows are compressed on all cores at once, each band an independent
// piece of the one zlib stream that any PNG reader expects. The bytes do not depend on the number
// of cores. Throws an Error when the picture is empty or too large for a PNG.
EncodedPng encodeRgbaPng(const std::uint8_t* pixels, int width, int height);

// Draws rows first..end-1 of a picture into `rows`, 4 x width bytes a row, without gaps; called
// on several threads at once for bands that do not overlap, and must give the same pixels for a
// row each time it is asked for it.
using DrawRows = std::function<void(int first, int end, std::uint8_t* rows)>;

// The same PNG as above of the picture that `draw` draws a band at a time, encoded as each band
// is drawn: the whole picture never lies in memory, and its rows are compressed while they are
// still in the processor's cache.
EncodedPng encodeRgbaPng(int width, int height, const DrawRows& draw);

// Writes an RGBA picture as an 8-bit RGBA PNG file, whole or not at all: the PNG is made in
// memory and then written under a temporary name that replaces the target when complete.
void saveRgbaPng(const RgbaPicture& picture, const std::string& path);
void saveRgbaPng(int width, int height, const DrawRows& draw, const std::string& path);

} // namespace morvelin
