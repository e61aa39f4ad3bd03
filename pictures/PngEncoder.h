#pragma once

// A PNG encoder built for speed, for the large RGBA pictures the renderer draws. It includes no Qt
// header: the file format is plain enough to be written here, and what makes it fast is how the
// work is shared among the cores, which Qt's writer cannot do.

#include <cstdint>
#include <vector>

namespace morvelin {

// The bytes of an 8-bit RGBA PNG file of width x height pixels, `pixels` holding them row by row
// from the top, 4 bytes each (red, green, blue, alpha), rows without gaps. Each row is filtered
// with its row above ("Up"); bands of rows are compressed on all cores at once, each band an
// independent piece of the one zlib stream that any PNG reader expects. The bytes do not depend
// on the number of cores. Throws an Error when the picture is empty or too large for a PNG.
std::vector<std::uint8_t> encodeRgbaPng(const std::uint8_t* pixels, int width, int height);

} // namespace morvelin
