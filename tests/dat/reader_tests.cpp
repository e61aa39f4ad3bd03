#include "base/Error.h"
#include "dat/DatReader.h"
#include "tests/Loading.h"
#include "tests/ReferenceDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace morvelin {
namespace {

using namespace test;

constexpr std::int16_t NoData = CellGrid::NoDataValue;

TEST(DatReport, HeaderLinesShowEveryFieldWithItsSign) {
    const Lines lines =
        load(DatWriter().header(45, 7, 65535, 513, -1, 2147483647, -2147483647 - 1));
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
    DatWriter body;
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
        {"one ground block", DatWriter().ground(100, -1), summary(0, 0, 0, 1, 1)},
        {"one full block", DatWriter().full([](int i) { return i; }), summary(64, 0, 64, 1, 0)},
        {"var block of empty cells", DatWriter().var(1, none), summary(1, 0, 0, 0, 0)},
        {"indicator 65535", DatWriter().var(65535, twelveInOne), summary(65535, 12, 12, 0, 0)},
        {"mixed", DatWriter().ground(1, 2).fullOf(3).var(7, three).ground(4, 5),
         summary(64, 3, 64 + 192, 3, 2)},
        {"indicator 63 and 65", DatWriter().var(63, none).var(65, three),
         summary(65, 3, 192, 0, 0)},
    };
    for (const SummaryRow& row : rows) {
        DatWriter dat;
        dat.header();
        dat.bytes.insert(dat.bytes.end(), row.body.bytes.begin(), row.body.bytes.end());
        const Lines lines = load(dat);
        EXPECT_EQ(lines.size(), 15u) << row.name;
        EXPECT_EQ(tail(lines, 9), row.summary) << row.name;
    }
}

TEST(DatDecode, GroundBlockStoresBothWordsUnhalvedAndResetsTheRest) {
    CellGrid& grid = sharedGrid();
    load(DatWriter().header().ground(100, -1));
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
    load(DatWriter().header().ground(-32768, 32767));
    EXPECT_EQ(grid.read(4, 4, 1), NoData);
    EXPECT_EQ(grid.read(4, 4, 10), 32767);
}

TEST(DatDecode, FullBlockValuesGoXByXNorthToSouthHalved) {
    CellGrid& grid = sharedGrid();
    load(DatWriter().header().full([](int i) { return i; }));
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
    DatWriter dat;
    dat.header().full([&rows](int i) { return i < 8 ? rows[i].first : 0; });
    load(dat);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(sharedGrid().read(0, i, 1), rows[i].second) << "word " << rows[i].first;
    }
}

TEST(DatDecode, BlocksTileStripsNorthToSouthThenWestToEast) {
    CellGrid& grid = sharedGrid();
    DatWriter dat;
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
    load(DatWriter().header().var(9, [](int i) {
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
    DatWriter first;
    first.header();
    for (int n = 0; n < 3; ++n) {
        first.var(5, wide);
    }
    load(first);
    ASSERT_EQ(grid.read(0, 20, 12), 20);
    ASSERT_EQ(grid.read(0, 20, 1), 20);
    load(DatWriter().header().ground(1, 2));
    EXPECT_EQ(grid.read(0, 0, 1), 1);
    EXPECT_EQ(grid.read(0, 0, 12), 20);
    for (int layer = 1; layer <= 10; ++layer) {
        EXPECT_EQ(grid.read(0, 20, layer), NoData);
    }
    EXPECT_EQ(grid.read(0, 20, 12), 20);
    EXPECT_EQ(grid.read(0, 20, 13), 20);
}

} // namespace
} // namespace morvelin

namespace morvelin {
namespace {

// A flat copy of the grid, kept the slow way: every load resets layers 1 to 10 of every cell
// and then stores what the word-by-word reading of the file gives.
class FullResetGrid {
public:
    explicit FullResetGrid(const CellGrid& from) : cells_(CellGrid::ValueCount) {
        for (int x = 0; x < CellGrid::Size; ++x) {
            for (int y = 0; y < CellGrid::Size; ++y) {
                for (int layer = 1; layer <= CellGrid::Layers; ++layer) {
                    cells_[CellGrid::index(x, y, layer)] = from.read(x, y, layer);
                }
            }
        }
    }

    test::ReferenceLoad load(const std::vector<std::uint8_t>& bytes) {
        for (std::size_t c = 0; c < CellGrid::CellCount; ++c) {
            for (int layer = 0; layer < CellGrid::ResetLayers; ++layer) {
                cells_[c * CellGrid::Layers + static_cast<std::size_t>(layer)] =
                    CellGrid::NoDataValue;
            }
        }
        return test::referenceLoad(bytes, [this](int block, int i, int layer, std::int16_t v) {
            const dat::BlockOrigin o = dat::blockOrigin(block);
            cells_[CellGrid::index(o.x0 + dat::cellDx(i), o.y0 + dat::cellDy(i), layer)] = v;
        });
    }

    // Every value of the grid against the copy; names the first few that differ.
    void expectSame(const CellGrid& grid, const std::string& what) const {
        std::size_t differences = 0;
        for (int x = 0; x < CellGrid::Size; ++x) {
            for (int y = 0; y < CellGrid::Size; ++y) {
                for (int layer = 1; layer <= CellGrid::Layers; ++layer) {
                    const std::int16_t expected = cells_[CellGrid::index(x, y, layer)];
                    if (grid.read(x, y, layer) != expected && differences++ < 5) {
                        ADD_FAILURE()
                            << what << ": cell " << x << "," << y << " layer " << layer << ": "
                            << grid.read(x, y, layer) << " instead of " << expected;
                    }
                }
            }
        }
        EXPECT_EQ(differences, 0u) << what;
    }

private:
    std::vector<std::int16_t> cells_;
};

TEST(DatDecode, LargeFilesDecodeAsTheWordByWordReading) {
    // About 15 MB. Single words never straddle the buffer's edge here: from a regular file every
    // word starts at an even offset, and the buffer's size is even; the damaged-file tests feed
    // the reader in odd pieces.
    const std::vector<std::uint8_t> bytes = mixedTile(30000, 12345);
    CellGrid& grid = sharedGrid();
    // Layers 11 to 15 hold something before the load; the reset must leave them.
    for (int x = 0; x < 2048; x += 3) {
        for (int y = 0; y < 2048; y += 5) {
            grid.store(x, y, 13, static_cast<std::int16_t>(x * 7 - y));
        }
    }
    FullResetGrid expected(grid);
    const test::ReferenceLoad reference = expected.load(bytes);
    EXPECT_EQ(load(bytes), reference.lines);
    expected.expectSame(grid, "one load");
}

TEST(DatDecode, EachLoadLeavesTheGridAsAFullResetWould) {
    // Loads that reach less far than the one before them reset only the blocks in between;
    // the grid must still equal the one that resetting every cell at every load gives.
    std::vector<std::uint8_t> cut = mixedTile(5000, 99);
    cut.resize(cut.size() / 2 + 1);
    const std::pair<const char*, std::vector<std::uint8_t>> loads[] = {
        {"big", mixedTile(40000, 7)},     {"small", mixedTile(12, 8)},        {"cut", cut},
        {"header only", mixedTile(0, 1)}, {"big again", mixedTile(40000, 9)},
    };
    CellGrid& grid = sharedGrid();
    FullResetGrid expected(grid);
    for (const auto& [name, bytes] : loads) {
        const test::ReferenceLoad reference = expected.load(bytes);
        EXPECT_EQ(load(bytes), reference.lines) << name;
        EXPECT_EQ(grid.extent(), reference.blocks) << name;
        expected.expectSame(grid, name);
    }
}

TEST(DatDecode, TheFirstLoadResetsWhatItDoesNotReachThoughTheGridStartsAtZero) {
    CellGrid fresh;
    TDatHeader header;
    test::TempFile file(DatWriter().header().ground(3, 4).fullOf(8).bytes);
    loadDat(file.path(), fresh, header);
    EXPECT_EQ(fresh.extent(), 2);
    for (int x = 0; x < CellGrid::Size; ++x) {
        for (int y = x < 8 ? 16 : 0; y < CellGrid::Size; ++y) {
            for (int layer = 1; layer <= 10; ++layer) {
                ASSERT_EQ(fresh.read(x, y, layer), NoData) << x << "," << y << " layer " << layer;
            }
            ASSERT_EQ(fresh.read(x, y, 11), 0) << x << "," << y;
        }
    }
}

// A grid that starts unreached is written only where the load's blocks reach; the rest keeps its
// zeros for the reader to take as reset, and the load's blocks hold what they hold in a grid
// that starts at zero.
TEST(DatDecode, AnUnreachedGridIsWrittenOnlyWhereTheBlocksReach) {
    CellGrid fresh(CellGrid::Pages::Huge, CellGrid::Start::Unreached);
    EXPECT_EQ(fresh.extent(), 0);
    TDatHeader header;
    test::TempFile file(DatWriter().header().ground(3, 4).fullOf(8).bytes);
    loadDat(file.path(), fresh, header);
    EXPECT_EQ(fresh.extent(), 2);
    CellGrid zero;
    loadDat(file.path(), zero, header);
    for (int x = 0; x < CellGrid::Size; ++x) {
        for (int y = 0; y < CellGrid::Size; ++y) {
            const bool reached = x < 8 && y < 16;
            for (int layer = 1; layer <= 15; ++layer) {
                ASSERT_EQ(fresh.read(x, y, layer), reached ? zero.read(x, y, layer) : 0)
                    << x << "," << y << " layer " << layer;
            }
        }
    }
}

// A decode that reports its strips reports each one whole, in order, once its last block is
// written and never again: a pass over the strip at that moment sees the values of the finished
// load. The strip a file ends inside, cut block or not, is never reported.
TEST(DatDecode, EachStripIsReportedOnceWholeAndNotTheOneTheFileEndsIn) {
    const std::vector<std::uint8_t> whole = test::mixedTile(2 * CellGrid::BlocksPerStrip + 44, 9);
    std::vector<std::uint8_t> cut = test::mixedTile(CellGrid::BlocksPerStrip, 9);
    cut.resize(cut.size() - 3);
    struct Case {
        const std::vector<std::uint8_t>& bytes;
        std::vector<int> strips;
    };
    for (const Case& c : {Case{whole, {0, 1}}, Case{cut, {}}}) {
        const test::TempFile file(c.bytes);
        CellGrid reference(CellGrid::Pages::Small, CellGrid::Start::Unreached);
        TDatHeader header;
        loadDat(file.path(), reference, header);
        CellGrid grid(CellGrid::Pages::Small, CellGrid::Start::Unreached);
        DatFile dat;
        dat.open(file.path());
        readHeader(dat, header);
        std::vector<int> reported;
        int differing = 0;
        decodeBlocks(dat, grid, [&](int strip) {
            reported.push_back(strip);
            for (int x = strip * CellGrid::BlockSide; x < (strip + 1) * CellGrid::BlockSide; ++x) {
                differing += std::memcmp(grid.cell(x, 0), reference.cell(x, 0),
                                         CellGrid::Size * CellGrid::Layers * 2) != 0;
            }
        });
        EXPECT_EQ(reported, c.strips) << c.bytes.size() << " bytes";
        EXPECT_EQ(differing, 0) << c.bytes.size() << " bytes";
        EXPECT_EQ(grid.extent(), reference.extent());
    }
}

// What `render` draws from: one layer loaded alone, from a file, against that layer of a new grid
// after the whole load, for every layer, with the same report. The tile covers over half the
// grid with blocks of every kind, var cells of up to 20 values among them.
TEST(DatDecode, OneLayerAloneIsThatLayerOfANewGridAfterTheLoad) {
    test::TempFile file(mixedTile(40000, 321, 7));
    auto grid = std::make_unique<CellGrid>();
    TDatHeader header;
    const Lines whole = loadDat(file.path(), *grid, header);
    std::vector<std::int16_t> cells(CellGrid::CellCount);
    for (int layer = 1; layer <= CellGrid::Layers; ++layer) {
        TDatHeader layerHeader;
        EXPECT_EQ(loadDatLayer(file.path(), layer, cells.data(), layerHeader), whole) << layer;
        EXPECT_EQ(layerHeader.varDataCount, header.varDataCount);
        std::size_t wrong = 0;
        for (int y = 0; y < CellGrid::Size; ++y) {
            for (int x = 0; x < CellGrid::Size; ++x) {
                const std::int16_t value = cells[static_cast<std::size_t>(y) * CellGrid::Size +
                                                 static_cast<std::size_t>(x)];
                if (value != grid->read(x, y, layer) && wrong++ < 3) {
                    ADD_FAILURE() << "layer " << layer << " cell " << x << "," << y << ": " << value
                                  << ", not " << grid->read(x, y, layer);
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << "layer " << layer;
    }
}

} // namespace
} // namespace morvelin
