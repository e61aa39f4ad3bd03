/*
 * Checks the pictures drawn from a CellGrid: the shade scale, the plan view, the profile along one
 * line, the point picked under a profile column, the number checks, the doubled import, the pixel
 * readout and Picture's edge rules. Each view test stores heights with CellGrid::store, draws into
 * a Picture and reads pixels back. A profile point's row is 512 - 2 * Shade(value), as the layer
 * tests compute it. Its column is its 1-based position along the line divided by four. Fixtures
 * start from a fresh grid and picture, so unwritten cells and pixels keep their initial values.
 */
#include "base/Error.h"
#include "views/Views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace morvelin {
namespace {

// Each pair is the first or last value of a shade level. Level 0 runs from -9642 to -9492, twice
// the width of its neighbours: level -1 spans -9718 to -9643 and level 1 spans -9491 to -9416, 76
// values each.
TEST(Shade, BoundariesOfTheScale) {
    const std::pair<int, int> rows[] = {
        {-32768, -305}, {-32747, -305}, {-32746, -304}, {-32671, -304}, {-9718, -1}, {-9643, -1},
        {-9642, 0},     {-9567, 0},     {-9568, 0},     {-9492, 0},     {-9491, 1},  {-9416, 1},
        {-67, 125},     {0, 125},       {8, 125},       {9813, 255},    {9888, 255}, {9889, 256},
        {9964, 256},    {9965, 257},    {32765, 557},   {32767, 557},
    };
    for (const auto& [value, level] : rows) {
        // Streaming the value names the failing row, since the loop gives no other trace.
        EXPECT_EQ(Shade(static_cast<std::int16_t>(value)), level) << value;
    }
}

// In these tests an unwritten cell of the default grid draws at shade level 125, the level of
// height 0: grey 125 in the plan view and row 262 in the profile.
class Views : public ::testing::Test {
protected:
    CellGrid grid;
    Picture work{WorkSize, WorkSize};
};

// A level L from 1 to 255 draws as L * 65793, which repeats L in each of three bytes, so 9888 at
// level 255 gives 16777215. Levels of 0 and below draw as 0, and levels above 255 draw as 255, as
// 9889 at level 256 shows.
TEST_F(Views, PlanViewColoursOfTheScale) {
    const std::pair<int, std::int32_t> rows[] = {
        {-9567, 0},       {-9568, 0},       {-9642, 0},          {-9643, 0},
        {-32768, 0},      {9888, 16777215}, {9889, 255},         {32767, 255},
        {0, 125 * 65793}, {-9491, 65793},   {5000, 191 * 65793},
    };
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        // Cell (4i + 3, 3) is the south-east cell of the 4 by 4 block (i, 0), so table row i lands
        // on pixel (i, 0).
        grid.store(4 * i + 3, 3, 2, static_cast<std::int16_t>(rows[i].first));
    }
    drawPlanView(grid, 2, work);
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        EXPECT_EQ(work.pixel(i, 0), rows[i].second) << rows[i].first;
    }
}

TEST_F(Views, PlanViewShowsTheSouthEastCellOfEachBlock) {
    // Block (0, 0): only the south-east cell differs; block (1, 0): every other cell differs.
    grid.store(3, 3, 1, 9888);
    for (int x = 4; x < 8; ++x) {
        for (int y = 0; y < 4; ++y) {
            if (x != 7 || y != 3) {
                grid.store(x, y, 1, 9888);
            }
        }
    }
    // (2047, 2047) is the south-east cell of the last block, shown at pixel (511, 511). Its layer
    // 1 value is level 0 and draws 0, and its layer 2 value draws 16777215.
    grid.store(2047, 2047, 1, -9567);
    grid.store(2047, 2047, 2, 9888);
    drawPlanView(grid, 1, work);
    EXPECT_EQ(work.pixel(0, 0), 16777215);
    // Block (1, 0) changed every cell except (7, 3), and that untouched cell alone decides the
    // pixel.
    EXPECT_EQ(work.pixel(1, 0), 125 * 65793);
    EXPECT_EQ(work.pixel(511, 511), 0);
    // Pixel (0, 1) reads cell (3, 7), which was never written.
    EXPECT_EQ(work.pixel(0, 1), 125 * 65793);
    drawPlanView(grid, 2, work);
    EXPECT_EQ(work.pixel(511, 511), 16777215);
    // Layer 2 was written only at (2047, 2047), so block (0, 0) shows layer 2's untouched cell,
    // unaffected by layer 1.
    EXPECT_EQ(work.pixel(0, 0), 125 * 65793);
}

// The plan view fills pixels 0 to 511 each way, one per 4 by 4 block of the 2048 by 2048 grid.
// Marks inside that square are overwritten, and marks at 512 and beyond stay.
TEST_F(Views, PlanViewRedrawsTheVisibleSquareAndNothingElse) {
    work.setPixel(100, 100, 255);
    work.setPixel(512, 0, 255);
    work.setPixel(0, 512, 255);
    work.setPixel(1023, 1023, 255);
    grid.store(403, 403, 3, -32768);
    drawPlanView(grid, 3, work);
    // Cell (403, 403) is the south-east cell of block (100, 100). -32768 is below level 0, so the
    // pixel becomes 0.
    EXPECT_EQ(work.pixel(100, 100), 0);
    EXPECT_EQ(work.pixel(101, 100), 125 * 65793);
    EXPECT_EQ(work.pixel(512, 0), 255);
    EXPECT_EQ(work.pixel(0, 512), 255);
    EXPECT_EQ(work.pixel(1023, 1023), 255);
    EXPECT_EQ(work.pixel(511, 1), 125 * 65793);
}

// Every layer of this grid has shade 125, so every point lies on row 512 - 2 * 125 = 262 in
// columns 0 to 512. Layer 9 covers the others: 255 north to south, 65280 west to east.
TEST_F(Views, ProfileOfAnEmptyGridIsOneLineOnRow262InTheColourOfLayerNine) {
    for (auto [direction, colour] :
         {std::pair{LineDirection::NorthSouth, 255}, {LineDirection::WestEast, 65280}}) {
        Picture picture(WorkSize, WorkSize);
        drawProfile(grid, direction, 1, picture);
        for (int x = 0; x < 1024; ++x) {
            for (int y = 0; y < 512; ++y) {
                const std::int32_t expected = y == 262 && x <= 512 ? colour : 0;
                ASSERT_EQ(picture.pixel(x, y), expected) << x << "," << y;
            }
            // Row 600 is in the lower half, which drawProfile leaves at the new picture's fill of
            // 16777215.
            ASSERT_EQ(picture.pixel(x, 600), 16777215);
        }
    }
}

TEST_F(Views, ProfilePlacesEachCellByPositionAndShade) {
    // Line 5 north to south is x = 4. Layer 1 at chosen positions, every other layer empty.
    for (int layer = 1; layer <= 9; ++layer) {
        for (int y = 0; y < 2048; ++y) {
            // -32768 is level -305, row 1122, beyond the picture, so only the table's values can
            // appear.
            grid.store(4, y, layer, -32768);
        }
    }
    struct Row {
        int position; // 0-based along the line
        int value;
        int column;
        int row; // -1: not drawn
    };
    // Column is (position + 1) / 4 and row is 512 - 2 * Shade(value). 9964 is level 256, so row 0.
    // 9965 is level 257, row -2, and -29023 is level -256, row 1024: both are dropped. -9492 at
    // level 0 lands on row 512, in the lower half.
    const Row rows[] = {
        {0, 9964, 0, 0},           {1, 0, 0, 262},          {2, -9491, 0, 510},
        {3, -9492, 1, 512},        {6, 9965, 1, -1},        {100, -9643, 25, 514},
        {2043, 8, 511, 262},       {2046, 9888, 511, 2},    {2047, 9889, 512, 0},
        {1000, -29022, 250, 1022}, {1004, -29023, 251, -1},
    };
    for (const Row& row : rows) {
        grid.store(4, row.position, 1, static_cast<std::int16_t>(row.value));
    }
    drawProfile(grid, LineDirection::NorthSouth, 5, work);
    for (const Row& row : rows) {
        if (row.row >= 0) {
            EXPECT_EQ(work.pixel(row.column, row.row), 16777215) << row.position;
        }
    }
    // Only positions 0, 1, 2, 2043, 2046 and 2047 land above row 512. Three of them share column
    // 0, so one column can hold several points.
    int drawn = 0;
    for (int y = 0; y < 1024; ++y) {
        for (int x = 0; x < 1024; ++x) {
            drawn += work.pixel(x, y) == 16777215 && y < 512 ? 1 : 0;
        }
    }
    EXPECT_EQ(drawn, 6);
    // The same cells along row y = 4 west to east give the same picture.
    CellGrid turned;
    // Copies line x = 4 into line y = 4 of a second grid, cell by cell and layer by layer.
    for (int layer = 1; layer <= 9; ++layer) {
        for (int x = 0; x < 2048; ++x) {
            turned.store(x, 4, layer, grid.read(4, x, layer));
        }
    }
    Picture other(WorkSize, WorkSize);
    drawProfile(turned, LineDirection::WestEast, 5, other);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 1024; ++x) {
            ASSERT_EQ(other.pixel(x, y), work.pixel(x, y)) << x << "," << y;
        }
    }
}

TEST_F(Views, ProfileLayersCoverInOrderWithTheirColours) {
    // Layer L of cell y = L - 1 along x = 2047 lands alone; cell 20 has every layer at one value.
    for (int layer = 1; layer <= 9; ++layer) {
        for (int y = 0; y < 2048; ++y) {
            grid.store(2047, y, layer, -32768);
        }
        // Layer L holds 0 (row 262) only at position 4L, which is column (4L + 1) / 4 = L. So each
        // of columns 1 to 9 shows exactly one layer's colour.
        grid.store(2047, 4 * layer, layer, 0);
    }
    // Position 80 is column 20, and layers 2 and 5 share one row there. The pixel takes layer 5's
    // colour, 32768, so a higher layer covers a lower one.
    grid.store(2047, 80, 2, 500);
    grid.store(2047, 80, 5, 500);
    const std::int32_t ns[] = {16777215, 16711680, 255,      65535, 32768,
                               16776960, 8388736,  16711935, 255};
    drawProfile(grid, LineDirection::NorthSouth, 2048, work);
    for (int layer = 1; layer <= 9; ++layer) {
        EXPECT_EQ(work.pixel((4 * layer + 1) / 4, 262), ns[layer - 1]) << layer;
        // West to east, the colours are the same except for layer 9's.
        EXPECT_EQ(profileColour(LineDirection::WestEast, layer),
                  layer == 9 ? 65280 : ns[layer - 1]);
    }
    EXPECT_EQ(work.pixel(20, 512 - 2 * Shade(500)), 32768);
}

TEST_F(Views, ProfileClearsTheUpperHalfAndLeavesTheLowerHalf) {
    // The upper half is cleared across all 1024 columns, even past column 512 where no position
    // lands. The lower half keeps its fill except where a point is drawn.
    work.fill(0, 0, 1024, 1024, 65535);
    grid.store(0, 0, 1, -9643); // row 514
    drawProfile(grid, LineDirection::WestEast, 1, work);
    EXPECT_EQ(work.pixel(1023, 0), 0);
    EXPECT_EQ(work.pixel(513, 511), 0);
    EXPECT_EQ(work.pixel(600, 512), 65535);
    EXPECT_EQ(work.pixel(0, 514), 16777215);
    EXPECT_EQ(work.pixel(1, 514), 65535);
    EXPECT_EQ(work.pixel(1023, 1023), 65535);
}

// --- Which point of a profile is drawn last in a column ---

struct ColumnCase {
    // Printed by PrintTo as the case's name in failure output.
    const char* what;
    // Values written into the column's positions (0-based offsets from its first position)
    // before the search: {offset, layer, value}.
    std::vector<std::array<int, 3>> writes;
    // Column c holds the 1-based positions 4c to 4c + 3, and column 0 holds only 1 to 3.
    int column;
    // The expected position is 1-based.
    int expected; // position along the line
};

// Lets gtest print a case by its description instead of its raw bytes.
void PrintTo(const ColumnCase& c, std::ostream* out) {
    *out << c.what;
}

class ProfileColumn : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ProfileColumn, PicksThePointDrawnLast) {
    const ColumnCase& c = GetParam();
    CellGrid grid;
    // The expected answers hold only if cells left unwritten after reset stay off the picture.
    // Otherwise layer 9 would have a point at every position.
    grid.reset();
    const int line = 5;
    const int first = std::max(1, 4 * c.column);
    for (const auto& [offset, layer, value] : c.writes) {
        grid.store(line - 1, first + offset - 1, layer, static_cast<std::int16_t>(value));
    }
    EXPECT_EQ(profilePositionUnder(grid, LineDirection::NorthSouth, line, c.column), c.expected)
        << c.what;
    // Whatever point is picked, the profile view's pixel there shows the picked layer's colour.
    Picture work(WorkSize, WorkSize);
    drawProfile(grid, LineDirection::NorthSouth, line, work);
    // Going down from layer 9, the first layer whose row at the picked position is inside the
    // picture is the one drawn on top there.
    for (int layer = 9; layer >= 1; --layer) {
        const int row = 512 - 2 * Shade(grid.read(line - 1, c.expected - 1, layer));
        if (row >= 0 && row < WorkSize) {
            EXPECT_EQ(work.pixel(c.column, row), profileColour(LineDirection::NorthSouth, layer))
                << c.what;
            break;
        }
    }
}

// The rule these cases pin: the highest layer with any point inside the picture wins, then that
// layer's last such position in the column. A point counts even below row 511 (row 1022 is drawn),
// but not at row -2 or 1024. With no point at all, the column's last position is picked.
INSTANTIATE_TEST_SUITE_P(
    ProfileView, ProfileColumn,
    ::testing::Values(
        ColumnCase{"nothing drawn: the column's last position", {}, 10, 43},
        ColumnCase{
            "layer 9 on every position", {{0, 9, 0}, {1, 9, 0}, {2, 9, 0}, {3, 9, 0}}, 10, 43},
        ColumnCase{"layer 9 only on the first", {{0, 9, 100}, {3, 8, 100}}, 10, 40},
        ColumnCase{"a lower layer when layer 9 has no point", {{1, 8, 5}, {2, 1, 5}}, 10, 41},
        ColumnCase{"too high for the picture: not drawn", {{3, 9, 9965}, {2, 9, 9964}}, 10, 42},
        ColumnCase{"below the visible rows still drawn", {{3, 9, -9600}, {0, 9, 0}}, 10, 43},
        ColumnCase{"below the picture: not drawn", {{3, 9, -29023}, {1, 9, -29022}}, 10, 41},
        ColumnCase{"column 0 holds positions 1 to 3", {{0, 9, 0}, {1, 2, 0}}, 0, 1},
        ColumnCase{"column 0, nothing drawn", {}, 0, 3},
        ColumnCase{"column 511 ends at position 2047", {{0, 3, 7}}, 511, 2044}));

TEST(ViewNumbers, OutOfRangeNumbersAreRefusedWithTheRange) {
    CellGrid grid;
    Picture work(WorkSize, WorkSize);
    EXPECT_THROW(drawPlanView(grid, 0, work), Error);
    EXPECT_THROW(drawPlanView(grid, 16, work), Error);
    EXPECT_THROW(drawProfile(grid, LineDirection::NorthSouth, 0, work), Error);
    EXPECT_THROW(drawProfile(grid, LineDirection::WestEast, 2049, work), Error);
    EXPECT_EQ(work.pixel(0, 0), 16777215);
    EXPECT_NO_THROW(checkLayerNumber(15));
    EXPECT_NO_THROW(checkLineNumber(2048));
}

// Source pixel (x, y) fills the 2 by 2 square at (2x, 2y) inside the work picture's top-left 512
// by 512. Only the source's first 256 by 256 pixels are used. Pixels the source lacks, as in 10 by
// 3, become 0, and marks outside that square survive.
TEST(PictureImport, DoublesTheTopLeftSquareAndBlackensWhatASmallPictureLacks) {
    for (auto [w, h] : {std::pair{256, 256}, {300, 270}, {10, 3}}) {
        Picture source(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                source.setPixel(x, y, (x * 7 + y * 13) & 0xFFFFFF);
            }
        }
        Picture work(WorkSize, WorkSize);
        work.setPixel(512, 3, 42);
        work.setPixel(3, 700, 43);
        importDoubled(source, work);
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < 512; ++x) {
                const bool inside = x / 2 < w && y / 2 < h;
                const std::int32_t expected = inside ? ((x / 2) * 7 + (y / 2) * 13) & 0xFFFFFF : 0;
                ASSERT_EQ(work.pixel(x, y), expected) << w << "x" << h << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(work.pixel(512, 3), 42);
        EXPECT_EQ(work.pixel(3, 700), 43);
    }
}

// Each coordinate is halved with truncation toward zero, so -1 gives 0 and -3 gives -1. Positions
// off the picture, such as 1024 or negative ones, read colour 0. The rows pin the colour shown for
// each stored value.
TEST(PixelProbe, ReadoutForPositionsInsideAndOutside) {
    Picture work(WorkSize, WorkSize);
    work.setPixel(101, 51, 128 * 65793);
    work.setPixel(10, 10, 255);
    work.setPixel(11, 10, 16711680);
    work.setPixel(700, 900, 0);
    const std::pair<std::pair<int, int>, std::string> rows[] = {
        {{101, 51}, "X= 50 Y= 25 Color : 128"},
        {{0, 0}, "X= 0 Y= 0 Color : 255"},
        {{510, 511}, "X= 255 Y= 255 Color : 255"},
        {{10, 10}, "X= 5 Y= 5 Color : 0"},
        {{11, 10}, "X= 5 Y= 5 Color : 254"},
        {{-1, -2}, "X= 0 Y= -1 Color : 0"},
        {{-3, 5}, "X= -1 Y= 2 Color : 0"},
        {{700, 900}, "X= 350 Y= 450 Color : 0"},
        {{701, 900}, "X= 350 Y= 450 Color : 255"},
        {{1024, 0}, "X= 512 Y= 0 Color : 0"},
        {{5000, -5000}, "X= 2500 Y= -2500 Color : 0"},
    };
    for (const auto& [position, text] : rows) {
        EXPECT_EQ(probeText(work, position.first, position.second), text);
    }
}

// A new picture is filled with 16777215. Reads off the picture give -1, writes off it change
// nothing, and writing -1 stores 0.
TEST(PictureContract, ReadsOutsideGiveMinusOneAndWritingItPaintsBlack) {
    Picture p(4, 3);
    EXPECT_EQ(p.pixel(0, 0), 16777215);
    EXPECT_EQ(p.pixel(4, 0), -1);
    EXPECT_EQ(p.pixel(0, -1), -1);
    p.setPixel(4, 0, 5);
    p.setPixel(-1, 0, 5);
    p.setPixel(1, 1, -1);
    EXPECT_EQ(p.pixel(1, 1), 0);
}

} // namespace
} // namespace morvelin
