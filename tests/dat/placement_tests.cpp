// Where a tile lies by its map name, and whether a file's size is the one its header promises:
// held against the tiles the one writer makes, and against headers no tile can have.

#include "dat/DatWriter.h"
#include "dat/SampleTile.h"
#include "dat/TileEncoder.h"
#include "dat/TilePlacement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvelin {
namespace {

// Reads the header from the vector's first bytes, so the vector must hold at least a whole header;
// every tile in these tests starts with one.
TDatHeader headerOf(const std::vector<std::uint8_t>& bytes) {
    return headerFromBytes(bytes.data());
}

// A whole tile of the three kinds of block in turn, var cells holding 0 to 20 values.
std::vector<std::uint8_t> wholeMixedTile() {
    DatWriter dat;
    // The header is written first and finished only after the last block, so finishHeader sees the
    // whole body it describes.
    dat.header();
    for (int n = 0; n < dat::TileBlockCount; ++n) {
        // Block kinds cycle ground, full, var by n modulo 3.
        if (n % 3 == 0) {
            dat.ground(static_cast<std::int16_t>(n), static_cast<std::int16_t>(-n));
        } else if (n % 3 == 1) {
            dat.full([n](int i) { return static_cast<std::uint16_t>(n + i); });
        } else {
            // The indicator runs from 1 to 60, and cell i holds (n + i) % 21 copies of i: for n =
            // 2 and i = 19 that is 21 % 21, an empty cell.
            dat.var(static_cast<std::uint16_t>(1 + n % 60), [n](int i) {
                return std::vector<std::uint16_t>(static_cast<std::size_t>((n + i) % 21),
                                                  static_cast<std::uint16_t>(i));
            });
        }
    }
    dat.finishHeader();
    return dat.bytes;
}

TEST(TilePlacement, TheWritersTilesHaveExactlyTheSizeTheirHeadersPromise) {
    std::vector<std::vector<std::uint8_t>> tiles{makeSampleTile(1), makeSampleTile(7),
                                                 wholeMixedTile()};
    TileHeights flat;
    flat.layer1.assign(CellGrid::CellCount, 12);
    tiles.push_back(encodeTile(flat).bytes);
    TileHeights varied;
    for (std::size_t i = 0; i < CellGrid::CellCount; ++i) {
        // Every seventh cell has no data and the rest take i % 901, so layer 1 mixes gaps with
        // values from 0 to 900.
        varied.layer1.push_back(static_cast<std::int16_t>(i % 7 == 0 ? CellGrid::NoDataValue
                                                                     : static_cast<int>(i % 901)));
        // Layer 10 holds 3 on every fifth cell and no data elsewhere.
        varied.layer10.push_back(static_cast<std::int16_t>(i % 5 == 0 ? 3 : CellGrid::NoDataValue));
    }
    tiles.push_back(encodeTile(varied).bytes);
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        const std::vector<std::uint8_t>& bytes = tiles[t];
        const TDatHeader header = headerOf(bytes);
        // ASSERT rather than EXPECT, because the next line dereferences the optional.
        ASSERT_TRUE(wholeTileSize(header).has_value()) << t;
        EXPECT_EQ(*wholeTileSize(header), bytes.size()) << t;
        EXPECT_TRUE(sizeMatchesHeader(header, bytes.size())) << t;
        // Sizes one byte short or long must both fail, so the match is exact equality, not a lower
        // bound.
        EXPECT_FALSE(sizeMatchesHeader(header, bytes.size() - 1)) << t;
        EXPECT_FALSE(sizeMatchesHeader(header, bytes.size() + 1)) << t;
    }
}

TEST(TilePlacement, HeadersNoTileCanHave) {
    struct Row {
        const char* what;
        std::int32_t var;
        std::int32_t fixed;
        std::int32_t ground;
        std::optional<std::uint64_t> size;
    };
    // 65,536 blocks: ground blocks take 6 bytes, full and var blocks 130, var words 2 each.
    const Row rows[] = {
        {"all ground", 0, 65536, 65536, 18 + 6 * 65536},
        {"all full", 64 * 65536, 65536, 0, 18 + std::uint64_t{130} * 65536},
        {"all var, no values", 0, 0, 0, 18 + std::uint64_t{130} * 65536},
        {"all var, 10 values", 10, 0, 0, 18 + std::uint64_t{130} * 65536 + 20},
        {"one of each", 64 + 5, 2, 1, 18 + 6 + 130 + std::uint64_t{130} * 65534 + 10},
        {"negative ground", 0, 0, -1, std::nullopt},
        {"negative fixed", 0, -1, 0, std::nullopt},
        {"negative var", -1, 0, 0, std::nullopt},
        {"more ground than fixed", 0, 3, 4, std::nullopt},
        {"more fixed than a tile has", 64, 65537, 65536, std::nullopt},
        {"less var data than the full blocks hold", 63, 1, 0, std::nullopt},
        {"var values with no var block", 64 * 65536 + 1, 65536, 0, std::nullopt},
        {"the largest counts", 2147483647, 65535, 0,
         18 + std::uint64_t{130} * 65536 + 2 * (2147483647ULL - 64 * 65535)},
    };
    // The var count includes the 64 words of each full block: in "one of each", 69 - 64 leaves 5
    // var words, giving 18 + 6 + 130 + 130 * 65534 + 10.
    for (const Row& row : rows) {
        // Only the three counts are set; a header that cannot occur must give nullopt, not a size.
        TDatHeader header;
        header.varDataCount = row.var;
        header.fixedBlockCount = row.fixed;
        header.groundBlockCount = row.ground;
        EXPECT_EQ(wholeTileSize(header), row.size) << row.what;
    }
}

TEST(TilePlacement, TilesMeetEdgeToEdgeByTheirMapNames) {
    TDatHeader header;
    header.mapName1 = 3;
    header.mapName2 = 5;
    EXPECT_EQ(mapPosition(header).column, 3);
    EXPECT_EQ(mapPosition(header).row, 5);
    const Placement one = placeByMapName(header);
    // Map name 3_5 puts the west edge at 3 * 2048 = 6144 and the north edge at -5 * 2048 = -10240,
    // one unit per cell, y stepping south.
    EXPECT_EQ(one.geoTransform(), (std::array<double, 6>{6144, 1, 0, -10240, 0, -1}));
    // Halving the cell size halves both the edges and the steps: 3072 and -5120.
    const Placement half = placeByMapName(header, 0.5);
    EXPECT_EQ(half.geoTransform(), (std::array<double, 6>{3072, 0.5, 0, -5120, 0, -0.5}));

    // The east edge of X_Y is the west edge of (X+1)_Y, its south edge the north of X_(Y+1).
    TDatHeader east = header;
    east.mapName1 = 4;
    TDatHeader south = header;
    south.mapName2 = 6;
    // Each size times 2048 is exact in a double, so the exact comparisons below hold.
    for (double size : {1.0, 2.5, 30.0}) {
        const Placement here = placeByMapName(header, size);
        EXPECT_EQ(here.west + 2048 * size, placeByMapName(east, size).west);
        EXPECT_EQ(here.north - 2048 * size, placeByMapName(south, size).north);
    }
    // Tile 0_0 starts at 0 on both axes, not at -0.
    const Placement origin = placeByMapName(TDatHeader{});
    // -0 compares equal to 0, so only signbit can tell that the north edge is not negative zero.
    EXPECT_FALSE(std::signbit(origin.north));
    EXPECT_EQ(origin.geoTransform(), (std::array<double, 6>{0, 1, 0, 0, 0, -1}));
}

} // namespace
} // namespace morvelin
