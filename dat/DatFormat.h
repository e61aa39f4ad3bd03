#pragma once

// The numbers of the DAT format, named once for the reader, the writer and the tests.
//
// A DAT file is an 18-byte header and then blocks back to back to the end of the file, all
// numbers little-endian, with no signature, version, checksum or trailer:
//
//   offset  width  field
//        0      1  map name, first number   (unsigned)
//        1      1  map name, second number  (unsigned)
//        2      2  Head1                    (unsigned)
//        4      2  Head2                    (unsigned)
//        6      4  count of var data        (signed)
//       10      4  count of fixed blocks    (signed)
//       14      4  count of ground blocks   (signed)
//       18         blocks, back to back, to the end of the file
//
// The header's counts are only reported, never used to drive the decoding. Each block covers
// 8 x 8 cells and opens with a 16-bit indicator:
//   0          ground block: words A, B;      every cell: layer 1 = A, layer 10 = B, as read
//   64         full block:   64 value words;  each cell: layer 1 = value / 2
//   otherwise  var block:    per cell a count k (the subindicator), then k value words;
//                            layers 1..k = values / 2
// Values of full and var blocks are halved toward zero, as the file stores twice the height.

#include "grid/CellGrid.h"

#include <cstddef>
#include <cstdint>

namespace morvelin::dat {

constexpr std::size_t HeaderSize = 18;

// Where each field of the header starts, as in the table above.
constexpr std::size_t MapName1Offset = 0;
constexpr std::size_t MapName2Offset = 1;
constexpr std::size_t Head1Offset = 2;
constexpr std::size_t Head2Offset = 4;
constexpr std::size_t VarDataCountOffset = 6;
constexpr std::size_t FixedBlockCountOffset = 10;
constexpr std::size_t GroundBlockCountOffset = 14;

constexpr std::uint16_t GroundIndicator = 0;
constexpr std::uint16_t FullIndicator = 64;

// A block is BlockSide x BlockSide cells.
constexpr int BlockSide = CellGrid::BlockSide;
constexpr int CellsPerBlock = BlockSide * BlockSide;
// Blocks run north to south down strips BlockSide cells wide; the strips follow west to east.
constexpr int BlocksPerStrip = CellGrid::BlocksPerStrip;
constexpr int TileBlockCount = CellGrid::BlockCount;

// The layer that a ground block's second word fills.
constexpr int GroundSecondLayer = 10;
// A var cell may announce more values than a cell has layers; those past this are dropped.
constexpr int MaxStoredValues = CellGrid::Layers;

// The north-west cell of block n, counting from 0 in stream order.
struct BlockOrigin {
    int x0;
    int y0;
};
constexpr BlockOrigin blockOrigin(int n) {
    return {BlockSide * (n / BlocksPerStrip), BlockSide * (n % BlocksPerStrip)};
}

// Within a block the cells come x by x west to east, and for each x the cells north to south:
// cell i of the block lies at (x0 + i / 8, y0 + i % 8).
constexpr int cellDx(int i) {
    return i / BlockSide;
}
constexpr int cellDy(int i) {
    return i % BlockSide;
}

// A value word of a full or var block as the grid stores it: signed, halved toward zero.
constexpr std::int16_t halve(std::uint16_t word) {
    return static_cast<std::int16_t>(static_cast<std::int16_t>(word) / 2);
}

// The heights a full or var block can store: its signed 16-bit word holds twice the height.
constexpr std::int16_t LowestHeight = -16384;
constexpr std::int16_t HighestHeight = 16383;

// The value word of a full or var block that stores `height`, LowestHeight to HighestHeight.
constexpr std::uint16_t doubled(int height) {
    return static_cast<std::uint16_t>(2 * height);
}

} // namespace morvelin::dat
