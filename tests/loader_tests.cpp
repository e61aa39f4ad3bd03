#include "DatBytes.h"
#include "DatReader.h"
#include "Error.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvelin {
namespace {

using test::DatBytes;
using test::TempFile;
using Lines = std::vector<std::string>;

constexpr std::int16_t NoData = CellGrid::NoDataValue;

// One grid for the whole suite, as in the program: every load overwrites it in place.
CellGrid& sharedGrid() {
    static CellGrid grid;
    return grid;
}

// Loads the bytes and gives the report without its "File Name: " line.
Lines load(const DatBytes& dat, TDatHeader* header = nullptr) {
    TempFile file(dat.bytes);
    TDatHeader local;
    Lines lines = loadDat(file.path(), sharedGrid(), header ? *header : local);
    EXPECT_EQ(lines.at(0), "File Name: " + file.path());
    lines.erase(lines.begin());
    return lines;
}

Lines summary(int maxIndicator, int maxSub, int var, int fixed, int ground) {
    return {"Reading and Parsing Done.",
            "Maximum indictor: " + std::to_string(maxIndicator),
            "Maximum subindictor: " + std::to_string(maxSub),
            "Count of var data: " + std::to_string(var),
            "Count of fixed blocks: " + std::to_string(fixed),
            "Count of ground blocks: " + std::to_string(ground)};
}

Lines tail(const Lines& lines, std::size_t from) {
    return Lines(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
}

TEST(DatReport, HeaderLinesShowEveryFieldWithItsSign) {
    const Lines lines = load(DatBytes().header(45, 7, 65535, 513, -1, 2147483647, -2147483647 - 1));
    const Lines expected{"Reading Header ...",
                         "Map Name: 45_7",
                         "Head1 data: 65535",
                         "Head2 data: 513",
                         "Count of var data: -1",
                         "Count of fixed blocks: 2147483647",
                         "Count of ground blocks: -2147483648",
                         "Header Done.",
                         "Reading data ..."};
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 9), expected);
    EXPECT_EQ(tail(lines, 9), summary(0, 0, 0, 0, 0));
}

struct SummaryRow {
    const char* name;
    DatBytes body;
    Lines summary;
};

TEST(DatReport, SummaryCountsEachKindOfBlock) {
    const auto none = [](int) { return std::vector<std::uint16_t>{}; };
    const auto three = [](int i) {
        return std::vector<std::uint16_t>{static_cast<std::uint16_t>(i), 2, 3};
    };
    const auto twelveInOne = [](int i) {
        return i == 5 ? std::vector<std::uint16_t>(12, 8) : std::vector<std::uint16_t>{};
    };
    const SummaryRow rows[] = {
        {"one ground block", DatBytes().ground(100, -1), summary(0, 0, 0, 1, 1)},
        {"one full block", DatBytes().full([](int i) { return i; }), summary(64, 0, 64, 1, 0)},
        {"var block of empty cells", DatBytes().var(1, none), summary(1, 0, 0, 0, 0)},
        {"indicator 65535", DatBytes().var(65535, twelveInOne), summary(65535, 12, 12, 0, 0)},
        {"mixed", DatBytes().ground(1, 2).fullOf(3).var(7, three).ground(4, 5),
         summary(64, 3, 64 + 192, 3, 2)},
        {"indicator 63 and 65", DatBytes().var(63, none).var(65, three), summary(65, 3, 192, 0, 0)},
    };
    for (const SummaryRow& row : rows) {
        DatBytes dat;
        dat.header();
        dat.bytes.insert(dat.bytes.end(), row.body.bytes.begin(), row.body.bytes.end());
        const Lines lines = load(dat);
        EXPECT_EQ(lines.size(), 15u) << row.name;
        EXPECT_EQ(tail(lines, 9), row.summary) << row.name;
    }
}

TEST(DatDecode, GroundBlockStoresBothWordsUnhalvedAndResetsTheRest) {
    CellGrid& grid = sharedGrid();
    load(DatBytes().header().ground(100, -1));
    for (int x : {0, 3, 7}) {
        for (int y : {0, 5, 7}) {
            EXPECT_EQ(grid.read(x, y, 1), 100);
            EXPECT_EQ(grid.read(x, y, 10), -1);
            for (int layer = 2; layer <= 9; ++layer) {
                EXPECT_EQ(grid.read(x, y, layer), NoData);
            }
        }
    }
    for (auto [x, y] : {std::pair{8, 0}, {0, 8}, {2047, 2047}, {1024, 3}}) {
        for (int layer = 1; layer <= 10; ++layer) {
            EXPECT_EQ(grid.read(x, y, layer), NoData) << x << "," << y << " layer " << layer;
        }
    }
    load(DatBytes().header().ground(-32768, 32767));
    EXPECT_EQ(grid.read(4, 4, 1), NoData);
    EXPECT_EQ(grid.read(4, 4, 10), 32767);
}

TEST(DatDecode, FullBlockValuesGoXByXNorthToSouthHalved) {
    CellGrid& grid = sharedGrid();
    load(DatBytes().header().full([](int i) { return i; }));
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
            EXPECT_EQ(grid.read(x, y, 1), (8 * x + y) / 2) << x << "," << y;
            EXPECT_EQ(grid.read(x, y, 2), NoData);
            EXPECT_EQ(grid.read(x, y, 10), NoData);
        }
    }
}

TEST(DatDecode, HalvingTruncatesTowardZero) {
    const std::pair<std::uint16_t, std::int16_t> rows[] = {
        {7, 3},         {65529, -3},     {1, 0}, {65535, 0},
        {32767, 16383}, {32768, -16384}, {0, 0}, {65534, -1},
    };
    DatBytes dat;
    dat.header().full([&rows](int i) { return i < 8 ? rows[i].first : 0; });
    load(dat);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(sharedGrid().read(0, i, 1), rows[i].second) << "word " << rows[i].first;
    }
}

TEST(DatDecode, BlocksTileStripsNorthToSouthThenWestToEast) {
    CellGrid& grid = sharedGrid();
    DatBytes dat;
    dat.header();
    for (int n = 0; n < 258; ++n) {
        dat.ground(static_cast<std::int16_t>(n), 0);
    }
    load(dat);
    EXPECT_EQ(grid.read(0, 0, 1), 0);
    EXPECT_EQ(grid.read(7, 15, 1), 1);
    EXPECT_EQ(grid.read(0, 2047, 1), 255);
    // Block 256 opens the second strip: x 8 to 15, y 0 to 7.
    EXPECT_EQ(grid.read(8, 0, 1), 256);
    EXPECT_EQ(grid.read(15, 7, 1), 256);
    EXPECT_EQ(grid.read(8, 8, 1), 257);
    EXPECT_EQ(grid.read(8, 16, 1), NoData);
    EXPECT_EQ(grid.read(16, 0, 1), NoData);
}

TEST(DatDecode, VarBlockFillsLayersInOrderAndKeepsHigherOnes) {
    CellGrid& grid = sharedGrid();
    for (int layer = 11; layer <= 15; ++layer) {
        grid.store(0, 1, layer, 1111);
        grid.store(0, 2, layer, 2222);
    }
    load(DatBytes().header().var(9, [](int i) {
        if (i == 1) {
            std::vector<std::uint16_t> v;
            for (std::uint16_t k = 1; k <= 12; ++k) {
                v.push_back(static_cast<std::uint16_t>(10 * k));
            }
            return v;
        }
        if (i == 2) {
            return std::vector<std::uint16_t>{65535, 65533};
        }
        return std::vector<std::uint16_t>{};
    }));
    for (int layer = 1; layer <= 12; ++layer) {
        EXPECT_EQ(grid.read(0, 1, layer), 5 * layer) << layer;
    }
    for (int layer = 13; layer <= 15; ++layer) {
        EXPECT_EQ(grid.read(0, 1, layer), 1111);
    }
    EXPECT_EQ(grid.read(0, 2, 1), 0);
    EXPECT_EQ(grid.read(0, 2, 2), -1);
    for (int layer = 3; layer <= 10; ++layer) {
        EXPECT_EQ(grid.read(0, 2, layer), NoData);
    }
    EXPECT_EQ(grid.read(0, 2, 11), 2222);
    EXPECT_EQ(grid.read(0, 0, 1), NoData);
}

TEST(DatDecode, SecondSmallerFileClearsLayersOneToTenButNotHigherLayers) {
    CellGrid& grid = sharedGrid();
    const auto wide = [](int) {
        std::vector<std::uint16_t> v(13, 40);
        return v;
    };
    DatBytes first;
    first.header();
    for (int n = 0; n < 3; ++n) {
        first.var(5, wide);
    }
    load(first);
    ASSERT_EQ(grid.read(0, 20, 12), 20);
    ASSERT_EQ(grid.read(0, 20, 1), 20);
    load(DatBytes().header().ground(1, 2));
    EXPECT_EQ(grid.read(0, 0, 1), 1);
    EXPECT_EQ(grid.read(0, 0, 12), 20);
    for (int layer = 1; layer <= 10; ++layer) {
        EXPECT_EQ(grid.read(0, 20, layer), NoData);
    }
    EXPECT_EQ(grid.read(0, 20, 12), 20);
    EXPECT_EQ(grid.read(0, 20, 13), 20);
}

TEST(DatDamage, ShortHeaderReadsMissingBytesAsZeroNotAsTheLastHeader) {
    TDatHeader header;
    load(DatBytes().header(9, 9, 9, 9, 9, 9, 9), &header);
    for (std::size_t length = 0; length < DatHeaderSize; ++length) {
        DatBytes dat;
        dat.header(45, 7, 0x0102, 0x0304, 0x05060708, 0x0A0B0C0D, 0x01020304);
        dat.bytes.resize(length);
        const Lines lines = load(dat, &header);
        ASSERT_EQ(lines.size(), 16u) << length;
        EXPECT_EQ(lines[1], length >= 2   ? "Map Name: 45_7"
                            : length == 1 ? "Map Name: 45_0"
                                          : "Map Name: 0_0");
        EXPECT_EQ(lines[2], length >= 4   ? "Head1 data: 258"
                            : length == 3 ? "Head1 data: 2"
                                          : "Head1 data: 0");
        // The last field lacks its high byte: 0x01020304 cut to 0x020304.
        EXPECT_EQ(lines[6], length == 17   ? "Count of ground blocks: 131844"
                            : length == 16 ? "Count of ground blocks: 772"
                            : length == 15 ? "Count of ground blocks: 4"
                                           : "Count of ground blocks: 0")
            << length;
        EXPECT_EQ(Lines(lines.begin() + 9, lines.begin() + 15), summary(0, 0, 0, 0, 0));
        EXPECT_EQ(lines[15], "Warning: the header is incomplete: the file holds " +
                                 std::to_string(length) +
                                 " of its 18 bytes, and the missing "
                                 "bytes read as 0.");
    }
}

TEST(DatDamage, FileEndingInsideABlockKeepsEveryCompleteWord) {
    CellGrid& grid = sharedGrid();
    // Two whole ground blocks, then a full block cut after ten values and half a word.
    DatBytes dat;
    dat.header().ground(5, 6).ground(7, 8).word(64);
    for (int i = 0; i < 10; ++i) {
        dat.word(static_cast<std::uint16_t>(2 * (i + 1)));
    }
    dat.byte(0x7F);
    const Lines lines = load(dat);
    Lines expected = summary(64, 0, 64, 3, 2);
    expected.push_back("Warning: the file ends inside block 2 (counting from 0), which starts at "
                       "byte offset 30; decoding stopped there.");
    EXPECT_EQ(tail(lines, 9), expected);
    EXPECT_EQ(grid.read(0, 15, 1), 7);
    EXPECT_EQ(grid.read(0, 16, 1), 1);
    EXPECT_EQ(grid.read(1, 17, 1), 10);
    EXPECT_EQ(grid.read(1, 18, 1), NoData);
    EXPECT_EQ(grid.read(7, 23, 1), NoData);
    EXPECT_EQ(grid.read(0, 24, 1), NoData);
}

TEST(DatDamage, CutGroundAndVarBlocksAndALoneTrailingByte) {
    struct Row {
        const char* name;
        DatBytes dat;
        std::string warning;
    };
    const Row rows[] = {
        {"ground block without B", DatBytes().header().word(0).word(33),
         "Warning: the file ends inside block 0 (counting from 0), which starts at byte offset "
         "18; decoding stopped there."},
        {"var block cut in a value", DatBytes().header().word(3).word(2).word(80),
         "Warning: the file ends inside block 0 (counting from 0), which starts at byte offset "
         "18; decoding stopped there."},
        {"one byte after a whole block", DatBytes().header().fullOf(4).byte(1),
         "Warning: the file ends inside block 1 (counting from 0), which starts at byte offset "
         "148; decoding stopped there."},
    };
    for (const Row& row : rows) {
        const Lines lines = load(row.dat);
        ASSERT_EQ(lines.size(), 16u) << row.name;
        EXPECT_EQ(lines[15], row.warning) << row.name;
    }
    CellGrid& grid = sharedGrid();
    load(rows[0].dat);
    EXPECT_EQ(grid.read(7, 7, 1), 33);
    EXPECT_EQ(grid.read(7, 7, 10), NoData);
    load(rows[1].dat);
    EXPECT_EQ(grid.read(0, 0, 1), 40);
    EXPECT_EQ(grid.read(0, 0, 2), NoData);
    load(rows[2].dat);
    EXPECT_EQ(grid.read(0, 0, 1), 2);
    EXPECT_EQ(grid.read(0, 8, 1), NoData);
}

TEST(DatDamage, MoreBlocksThanTheTileHoldsStopsWhenTheTileIsFull) {
    CellGrid& grid = sharedGrid();
    DatBytes dat;
    dat.header();
    for (int n = 0; n < BlockCount - 1; ++n) {
        dat.ground(1, 1);
    }
    dat.ground(2, 3).fullOf(100).ground(9, 9);
    const Lines lines = load(dat);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(tail(lines, 9)[1], "Maximum indictor: 0");
    EXPECT_EQ(tail(lines, 9)[4], "Count of fixed blocks: 65536");
    EXPECT_EQ(tail(lines, 9)[5], "Count of ground blocks: 65536");
    EXPECT_EQ(lines[15], "Warning: the tile is full after 65536 blocks; 136 bytes from byte "
                         "offset 393234 on were left unread.");
    EXPECT_EQ(grid.read(2047, 2047, 1), 2);
    EXPECT_EQ(grid.read(2040, 2040, 10), 3);
    EXPECT_EQ(grid.read(2039, 2047, 1), 1);
}

TEST(DatDamage, MoreThanFifteenValuesInACellAreReadButNotStored) {
    CellGrid& grid = sharedGrid();
    const auto values = [](int i) {
        if (i == 0) {
            std::vector<std::uint16_t> v;
            for (std::uint16_t k = 1; k <= 17; ++k) {
                v.push_back(static_cast<std::uint16_t>(2 * k));
            }
            return v;
        }
        if (i == 1 || i == 9) {
            return std::vector<std::uint16_t>(16, 4);
        }
        return std::vector<std::uint16_t>{14};
    };
    const Lines lines = load(DatBytes().header().var(2, values).ground(-5, -6));
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(tail(lines, 9), Lines({"Reading and Parsing Done.", "Maximum indictor: 2",
                                     "Maximum subindictor: 17", "Count of var data: 110",
                                     "Count of fixed blocks: 1", "Count of ground blocks: 1",
                                     "Warning: 3 cells had more than 15 values; the values past "
                                     "the 15th were dropped."}));
    for (int layer = 1; layer <= 15; ++layer) {
        EXPECT_EQ(grid.read(0, 0, layer), layer);
        EXPECT_EQ(grid.read(0, 1, layer), 2);
    }
    EXPECT_EQ(grid.read(0, 2, 1), 7);
    EXPECT_EQ(grid.read(0, 2, 2), NoData);
    // The next block still starts where it should.
    EXPECT_EQ(grid.read(0, 8, 1), -5);
    EXPECT_EQ(grid.read(0, 8, 10), -6);
}

TEST(DatDamage, AFileThatCannotBeOpenedChangesNothing) {
    CellGrid& grid = sharedGrid();
    TDatHeader header;
    load(DatBytes().header(1, 2).ground(77, 78), &header);
    try {
        loadDat("/nonexistent/tile.dat", grid, header);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open \"/nonexistent/tile.dat\": No such file or directory.");
    }
    EXPECT_EQ(grid.read(0, 0, 1), 77);
    EXPECT_EQ(header.mapName1, 1);
}

TEST(DatDamage, AFailingReadEndsTheLoadWithItsReason) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    TDatHeader header;
    header.mapName1 = 99;
    const Lines lines = loadDat(folder, sharedGrid(), header);
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[2], "Map Name: 0_0");
    EXPECT_EQ(Lines(lines.begin() + 10, lines.begin() + 16), summary(0, 0, 0, 0, 0));
    EXPECT_EQ(lines[16], "Warning: reading stopped at byte offset 0: Is a directory.");
    EXPECT_EQ(sharedGrid().read(0, 0, 1), NoData);
}

} // namespace
} // namespace morvelin

namespace morvelin {
namespace {

// The decoding written as plainly as it can be: reset, then every word in stream order, one at a
// time, into a flat copy of the grid. Large files must decode to the very same grid.
void referenceDecode(const std::vector<std::uint8_t>& bytes, std::vector<std::int16_t>& cells) {
    for (std::size_t c = 0; c < CellGrid::CellCount; ++c) {
        for (int layer = 0; layer < 10; ++layer) {
            cells[c * 15 + static_cast<std::size_t>(layer)] = CellGrid::NoDataValue;
        }
    }
    std::size_t at = DatHeaderSize;
    const auto word = [&bytes, &at](std::uint16_t& w) {
        if (at + 2 > bytes.size()) {
            return false;
        }
        w = static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        at += 2;
        return true;
    };
    const auto store = [&cells](int x, int y, int layer, std::int16_t v) {
        cells[CellGrid::index(x, y, layer)] = v;
    };
    std::uint16_t indicator = 0;
    for (int n = 0; n < BlockCount && word(indicator); ++n) {
        const int x0 = 8 * (n / 256);
        const int y0 = 8 * (n % 256);
        std::uint16_t w = 0;
        if (indicator == 0) {
            std::uint16_t a = 0;
            std::uint16_t b = 0;
            word(a);
            word(b);
            for (int i = 0; i < 64; ++i) {
                store(x0 + i / 8, y0 + i % 8, 1, static_cast<std::int16_t>(a));
                store(x0 + i / 8, y0 + i % 8, 10, static_cast<std::int16_t>(b));
            }
        } else if (indicator == 64) {
            for (int i = 0; i < 64; ++i) {
                word(w);
                store(x0 + i / 8, y0 + i % 8, 1,
                      static_cast<std::int16_t>(static_cast<std::int16_t>(w) / 2));
            }
        } else {
            for (int i = 0; i < 64; ++i) {
                std::uint16_t k = 0;
                word(k);
                for (int j = 0; j < k; ++j) {
                    word(w);
                    if (j < 15) {
                        store(x0 + i / 8, y0 + i % 8, j + 1,
                              static_cast<std::int16_t>(static_cast<std::int16_t>(w) / 2));
                    }
                }
            }
        }
    }
}

TEST(DatDecode, LargeFilesDecodeAsTheWordByWordReading) {
    // Blocks of every kind with var cells of 0 to 20 values, so that words and blocks straddle
    // every boundary of the reader's buffer, and some cells hold more than 15 values.
    std::uint32_t state = 12345;
    const auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    DatBytes dat;
    dat.header();
    for (int n = 0; n < 30000; ++n) {
        const std::uint32_t kind = next() % 3;
        if (kind == 0) {
            dat.ground(static_cast<std::int16_t>(next()), static_cast<std::int16_t>(next()));
        } else if (kind == 1) {
            dat.full([&next](int) { return static_cast<std::uint16_t>(next()); });
        } else {
            dat.var(static_cast<std::uint16_t>(1 + next() % 60), [&next](int) {
                std::vector<std::uint16_t> v(next() % 21);
                for (auto& w : v) {
                    w = static_cast<std::uint16_t>(next());
                }
                return v;
            });
        }
    }
    CellGrid& grid = sharedGrid();
    std::vector<std::int16_t> expected(CellGrid::ValueCount);
    // Layers 11 to 15 hold something before the load; the reset must leave them.
    for (int x = 0; x < 2048; x += 3) {
        for (int y = 0; y < 2048; y += 5) {
            const auto v = static_cast<std::int16_t>(x * 7 - y);
            grid.store(x, y, 13, v);
        }
    }
    for (std::size_t c = 0; c < CellGrid::CellCount; ++c) {
        for (int layer = 11; layer <= 15; ++layer) {
            const std::size_t i = c * 15 + static_cast<std::size_t>(layer - 1);
            expected[i] = grid.read(static_cast<int>(c / 2048), static_cast<int>(c % 2048), layer);
        }
    }
    referenceDecode(dat.bytes, expected);
    const Lines lines = load(dat);
    ASSERT_GE(lines.size(), 15u);
    std::size_t differences = 0;
    for (int x = 0; x < 2048; ++x) {
        for (int y = 0; y < 2048; ++y) {
            for (int layer = 1; layer <= 15; ++layer) {
                if (grid.read(x, y, layer) != expected[CellGrid::index(x, y, layer)] &&
                    differences++ < 5) {
                    ADD_FAILURE() << "cell " << x << "," << y << " layer " << layer << ": "
                                  << grid.read(x, y, layer) << " instead of "
                                  << expected[CellGrid::index(x, y, layer)];
                }
            }
        }
    }
    EXPECT_EQ(differences, 0u);
}

} // namespace
} // namespace morvelin
