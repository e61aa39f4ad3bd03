#include "grid/CellGrid.h"

#include <gtest/gtest.h>

#include <utility>

namespace morvelin {
namespace {

TEST(CellGrid, StartsAllZero) {
    CellGrid grid;
    for (int layer = 1; layer <= 15; ++layer) {
        EXPECT_EQ(grid.read(0, 0, layer), 0);
        EXPECT_EQ(grid.read(2047, 2047, layer), 0);
        EXPECT_EQ(grid.read(1000, 17, layer), 0);
    }
}

TEST(CellGrid, ResetFillsLayersOneToTenAndKeepsElevenToFifteen) {
    CellGrid grid;
    for (int layer = 1; layer <= 15; ++layer) {
        grid.store(0, 0, layer, static_cast<std::int16_t>(100 + layer));
        grid.store(2047, 2047, layer, static_cast<std::int16_t>(200 + layer));
    }
    grid.reset();
    for (int layer = 1; layer <= 10; ++layer) {
        EXPECT_EQ(grid.read(0, 0, layer), CellGrid::NoDataValue);
        EXPECT_EQ(grid.read(2047, 2047, layer), CellGrid::NoDataValue);
        EXPECT_EQ(grid.read(512, 1999, layer), CellGrid::NoDataValue);
    }
    for (int layer = 11; layer <= 15; ++layer) {
        EXPECT_EQ(grid.read(0, 0, layer), 100 + layer);
        EXPECT_EQ(grid.read(2047, 2047, layer), 200 + layer);
        EXPECT_EQ(grid.read(512, 1999, layer), 0);
    }
}

// A cleared grid is a new Unreached one: what a load wrote is 0 again in every layer of every
// block before the extent, and the extent is 0, whether or not its memory was offered to the
// kernel in between (the kernel may or may not have taken it back). Extents that end inside a
// strip, at its end, after one block and at the end of the grid; in each, the first and last
// cell of every block before the extent.
TEST(CellGrid, ClearMakesItANewUnreachedGrid) {
    CellGrid grid(CellGrid::Pages::Huge, CellGrid::Start::Unreached);
    for (const int extent : {300, 256, 1, 255, CellGrid::BlockCount}) {
        const auto corners = [extent](const auto& visit) {
            for (int block = 0; block < extent; ++block) {
                const int x = CellGrid::BlockSide * (block / CellGrid::BlocksPerStrip);
                const int y = CellGrid::BlockSide * (block % CellGrid::BlocksPerStrip);
                visit(x, y);
                visit(x + CellGrid::BlockSide - 1, y + CellGrid::BlockSide - 1);
            }
        };
        corners([&grid](int x, int y) {
            for (int layer = 1; layer <= 15; ++layer) {
                grid.cell(x, y)[layer - 1] = static_cast<std::int16_t>(-layer);
            }
        });
        grid.finishLoad(extent);
        grid.offerMemory();
        grid.clear();
        EXPECT_EQ(grid.extent(), 0);
        int written = 0;
        corners([&grid, &written](int x, int y) {
            for (int layer = 1; layer <= 15; ++layer) {
                written += grid.read(x, y, layer) != 0;
            }
        });
        EXPECT_EQ(written, 0) << "values left after clearing an extent of " << extent;
    }
}

TEST(CellGrid, NeighbouringCellsAndExtremeValuesStayApart) {
    CellGrid grid;
    grid.store(5, 6, 15, 32767);
    grid.store(5, 7, 1, -32768);
    EXPECT_EQ(grid.read(5, 6, 15), 32767);
    EXPECT_EQ(grid.read(5, 7, 1), -32768);
    EXPECT_EQ(grid.read(5, 6, 14), 0);
    EXPECT_EQ(grid.read(5, 7, 2), 0);
    // Cells of one x lie together, 15 values apart; neighbouring x lie a whole line apart.
    EXPECT_EQ(CellGrid::index(5, 7, 1) - CellGrid::index(5, 6, 1), 15u);
    EXPECT_EQ(CellGrid::index(6, 0, 1) - CellGrid::index(5, 0, 1), 30720u);
}

// A grid of one strip: the same cell of every strip is one value, the cells within a strip stay
// apart, the last cell of the grid is writable (the strips fill the block exactly), and clear()
// makes it a new Unreached grid.
TEST(CellGrid, OneStripGridSharesOneStripBetweenAllStrips) {
    CellGrid grid(CellGrid::Pages::OneStrip, CellGrid::Start::Unreached);
    EXPECT_EQ(CellGrid::StripBytes * CellGrid::BlocksPerStrip, CellGrid::ByteCount);
    grid.store(3, 100, 12, 77);
    EXPECT_EQ(grid.read(3 + 8 * 200, 100, 12), 77);
    grid.store(2047, 2047, 15, -5);
    EXPECT_EQ(grid.read(7, 2047, 15), -5);
    EXPECT_EQ(grid.read(6, 2047, 15), 0);
    EXPECT_EQ(grid.read(3, 100, 11), 0);
    grid.clear();
    EXPECT_EQ(grid.extent(), 0);
    EXPECT_EQ(grid.read(3, 100, 12), 0);
    EXPECT_EQ(grid.read(2047, 2047, 15), 0);
}

} // namespace
} // namespace morvelin
