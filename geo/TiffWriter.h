#pragma once

// A tiled GeoTIFF of Int16 bands written in one pass, its tiles compressed on all cores. With
// `cloudOptimized`, the layout is that of a Cloud Optimized GeoTIFF as GDAL writes one: the
// directories of every level first, then the tiles from the smallest overview to the full
// resolution, each tile preceded by its size and followed by its last 4 bytes again, and GDAL's
// note of that layout between the header and the first directory. Needs no GDAL header.

#include "geo/Geo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvelin {

// One TIFF field as it is stored: tag, type, count and its value's bytes (little-endian).
struct TiffField {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> value;
};

struct TiffLevel {
    int width = 0;
    int height = 0;
    // Fills tile (column, row) of the level: tileSize x tileSize pixels, row by row from the
    // top, each pixel its bands' values in order. Called from any thread, for different tiles
    // at once.
    std::function<void(int column, int row, std::int16_t* tile)> fill;
};

struct TiffLayout {
    int bands = 1;
    int tileSize = 512;
    bool predictor = false;      // horizontal differencing before compression
    bool cloudOptimized = false; // see above
    // The full resolution first, then each overview, each half the size of the one before.
    std::vector<TiffLevel> levels;
    // Fields beyond the image's structure: for the full resolution (georeferencing, metadata)
    // and for each overview (NoData).
    std::vector<TiffField> mainFields;
    std::vector<TiffField> overviewFields;
};

// Writes the TIFF to `fd`, from its start, DEFLATE-compressed. Throws an Error naming
// `shownPath` with the system's reason when a write fails, and when `cancelled` says so.
// `progress` and `cancelled` are called on the calling thread only.
void writeTiledTiff(int fd, const TiffLayout& layout, const std::string& shownPath,
                    const Progress& progress, const Cancelled& cancelled);

} // namespace morvelin
