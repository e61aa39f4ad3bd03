#pragma once

// Where a tile lies in the world, and whether a file's size is what its header's counts promise.
// Both come from the 18 header bytes alone, so that a folder of tiles can be placed and sorted
// out without decoding one of them.

#include "dat/DatReader.h"

#include <array>
#include <cstdint>
#include <optional>

namespace morvelin {

// Tile X_Y (X the header's first map-name number, Y its second) is column X and row Y of the
// world: columns run west to east, rows north to south, as the cells within a tile do.
struct MapPosition {
    int column = 0;
    int row = 0;
};
MapPosition mapPosition(const TDatHeader& header);

// Map coordinates of a tile placed by its map name: its north-west corner at
// (X * 2048 * S, -Y * 2048 * S), cells S map units square, north up. The tiles of one world then
// meet edge to edge with no gap and no overlap.
struct Placement {
    double west = 0;
    double north = 0;
    double cellSize = 1;

    // GDAL's affine geotransform: x = west + column * S, y = north - row * S.
    std::array<double, 6> geoTransform() const { return {west, cellSize, 0, north, 0, -cellSize}; }
};
Placement placeByMapName(const TDatHeader& header, double cellSize = 1);

// The size in bytes of a whole tile, all 65,536 blocks, written with the counts that `header`
// states; nothing when no tile can have them. The header counts what the one writer counts:
// the ground blocks, the fixed blocks (full and ground blocks together), and the var data (the
// value words of the var blocks and 64 for each full block). A ground block takes 6 bytes, a
// full block 130, a var block 130 and 2 for each of its value words, and every block that is
// not fixed is a var block:
//
//   18 + 6 G + 130 (F - G) + 130 (65536 - F) + 2 (V - 64 (F - G))
//
// Possible counts: none negative, G <= F <= 65536, V >= 64 (F - G), and no var value words
// without a var block to hold them.
std::optional<std::uint64_t> wholeTileSize(const TDatHeader& header);

// Whether a file of `size` bytes that starts with `header` is a whole, well-formed tile as far
// as its size can tell: cheap enough to ask of every file a program comes across.
bool sizeMatchesHeader(const TDatHeader& header, std::uint64_t size);

} // namespace morvelin
