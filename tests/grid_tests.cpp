#include "base/Error.h"
#include "base/Text.h"
#include "grid/CellGrid.h"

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

TEST(Text, ALongRejectedTextIsQuotedShortWithItsLength) {
    const std::pair<std::string, std::string> rows[] = {
        {std::string(32, '9') + "x", "'" + std::string(32, '9') + "...' (33 characters)"},
        {std::string(10'000'000, '1'), "'" + std::string(32, '1') + "...' (10000000 characters)"},
        // Characters, not bytes: the cut never splits one.
        {"-" + std::string(40, '\xc3') + std::string(40, '\xa9'), ""},
    };
    for (const auto& [text, quoted] : rows) {
        try {
            parseInteger(text);
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            const std::string message = error.what();
            EXPECT_LT(message.size(), 120u);
            if (!quoted.empty()) {
                EXPECT_EQ(message, quoted + " is not a valid integer value");
            }
        }
    }
    std::string accented = "-";
    for (int i = 0; i < 40; ++i) {
        accented += "\xc3\xa9";
    }
    try {
        parseInteger(accented);
        ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "'" + accented.substr(0, 1 + 31 * 2) +
                                                 "...' (41 characters) is not a valid "
                                                 "integer value");
    }
}

TEST(Text, DisplayPathEscapesControlCharactersAndBytesThatAreNoText) {
    const std::pair<std::string, std::string> rows[] = {
        {"/tmp/plain tile.dat", "/tmp/plain tile.dat"},
        {"a\nWarning: b", "a\\nWarning: b"},
        {"tab\there\rcr", "tab\\there\\rcr"},
        {std::string("nul\0end", 7) + "\x1b[2J\x7f", "nul\\x00end\\x1b[2J\\x7f"},
        {"raw\xff.bmp", "raw\\xff.bmp"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x97\xba", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x97\xba"},
        {"c1 \xc2\x9b cut \xe2\x82", "c1 \\xc2\\x9b cut \\xe2\\x82"},
        {"surrogate \xed\xa0\x80 overlong \xc0\xaf",
         "surrogate \\xed\\xa0\\x80 overlong \\xc0\\xaf"},
    };
    for (const auto& [path, shown] : rows) {
        EXPECT_EQ(displayPath(path), shown);
    }
}

} // namespace
} // namespace morvelin
