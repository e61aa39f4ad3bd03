#pragma once

#include <cstdint>
#include <vector>

namespace morvelin {

// Layers 1 and 10 of a whole tile in the file's own order: cell i of block n (both counted
// from 0, as the format orders them) is element 64 n + i. Every value is a height in
// -16384..16383 or NoDataValue. An empty layer10 means NoDataValue in every cell.
struct TileHeights {
    std::vector<std::int16_t> layer1;
    std::vector<std::int16_t> layer10;
};

struct EncodedTile {
    std::vector<std::uint8_t> bytes;
    // Cells with a layer-10 value but no layer-1 value, in blocks that are not uniform: a var
    // block cannot leave layer 1 empty below layer 10, so layer 1 holds -16384 there.
    std::int64_t layer1Filled = 0;
};

// The DAT file that reproduces the heights, each block the smallest that holds its cells
// exactly: a ground block when all 64 cells share one layer-1 and one layer-10 value, a full
// block when only layer 1 varies and every cell has one, a var block otherwise.
EncodedTile encodeTile(const TileHeights& heights);

} // namespace morvelin
