#pragma once

#include "base/OutputFile.h"
#include "views/Picture.h"

#include <cstdint>
#include <string>

namespace morvelin {

// Largest picture the BMP reader may set aside memory for, in megabytes: a file that claims a
// larger size is refused instead of taking the machine's memory. A compressed file may claim a
// picture far larger than itself, so it gets a smaller limit.
constexpr int PictureAllocationLimitMb = 256;
constexpr int CompressedPictureLimitMb = 128;

// What a BMP load keeps, and how much memory a compressed file may claim.
struct BmpLimits {
    int keepWidth = ImportSize;
    int keepHeight = ImportSize;
    int compressedMb = CompressedPictureLimitMb;
};

// Loads the top-left keepWidth x keepHeight pixels of a BMP file (all of a smaller picture);
// anything else, whatever its name, is refused. Only the top-left 256 x 256 pixels are ever
// shown, so by default only those are kept. A file too short for the rows its header announces
// is refused, and pixels that a compressed file leaves out take the palette's first colour,
// never whatever the memory held. The path is taken as bytes, as the file system names the
// file. Throws an Error naming the file and the reason.
Picture loadBmp(const std::string& path, const BmpLimits& limits = {});

// Writes the top-left width x height pixels of `picture` as an 8-bit RGB PNG file, whole or not
// at all.
void savePng(const Picture& picture, int width, int height, const std::string& path);

// Writes a picture as a 24-bit BMP file, whole or not at all.
void saveBmp(const Picture& picture, const std::string& path,
             Existing existing = Existing::Replace);

} // namespace morvelin
