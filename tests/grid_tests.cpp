#include "CellGrid.h"
#include "Error.h"
#include "Text.h"

#include <gtest/gtest.h>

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

TEST(Text, ParseIntegerAcceptsSignsAndLeadingZeros) {
    const std::pair<const char*, std::int32_t> rows[] = {
        {"1", 1},
        {"+5", 5},
        {"007", 7},
        {"-12", -12},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-0", 0},
        {"00000000000000000000001", 1},
    };
    for (const auto& [text, value] : rows) {
        EXPECT_EQ(parseInteger(text), value) << text;
    }
}

TEST(Text, ParseIntegerRejectsWhatIsNoInteger) {
    for (const char* text : {"", "abc", "+", "-", "1.5", "12a", " 1", "2147483648", "-2147483649",
                             "99999999999999999999", "0x10"}) {
        try {
            parseInteger(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

} // namespace
} // namespace morvelin
