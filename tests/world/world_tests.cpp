// The world's core: the folder scan by headers, the plan by map names, the VRT's text, the
// overview's reduction, and the exact totals of stats --total.

#include "base/Error.h"
#include "base/Text.h"
#include "dat/DatReader.h"
#include "reports/Totals.h"
#include "tests/ReferenceDecoder.h"
#include "tests/TempFile.h"
#include "tests/WorldTiles.h"
#include "world/Overview.h"
#include "world/WorldVrt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace morvelin {
namespace {

using test::TempFolder;
using test::worldTile;

// Runs work and returns the text of the Error it throws, or "no error" when nothing is thrown.
// Other exceptions pass through, and the tests compare whole messages.
std::string message(const std::function<void()>& work) {
    try {
        work();
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

TEST(WorldScan, TakesWholeTilesByTheirHeadersAndSkipsTheRest) {
    const TempFolder folder;
    // b.DAT is written first and has an upper-case extension. It is still taken, and it is listed
    // after a.dat.
    folder.file("b.DAT", worldTile(5, 4, 2));
    folder.file("a.dat", worldTile(3, 4, 1));
    // c.dat is one byte short of what its header's counts need, so it is skipped. The warning
    // gives both sizes.
    std::vector<std::uint8_t> cut = worldTile(4, 4, 3);
    cut.resize(cut.size() - 1);
    folder.file("c.dat", cut);
    // More ground blocks than fixed blocks: no tile has such counts.
    folder.file("d.dat", DatWriter().header(1, 1, 1, 2, 0, 3, 4).ground(1, 1).bytes);
    // e.txt holds a whole tile but lacks the .dat ending, and sub.dat is a folder. Neither is
    // taken or warned about.
    folder.file("e.txt", worldTile(6, 4, 4));
    std::filesystem::create_directory(folder / "sub.dat");

    const WorldScan scan = scanWorld({folder.path()});
    ASSERT_EQ(scan.tiles.size(), 2u);
    EXPECT_EQ(scan.tiles[0].path, folder / "a.dat");
    EXPECT_EQ(scan.tiles[0].at.column, 3);
    EXPECT_EQ(scan.tiles[0].at.row, 4);
    EXPECT_EQ(scan.tiles[1].path, folder / "b.DAT");
    EXPECT_EQ(scan.tiles[1].at.column, 5);
    // One warning per skipped file, in the order c.dat then d.dat.
    const std::vector<std::string> warnings{
        "Warning: skipped \"" + folder / "c.dat" +
            "\": a whole tile with its header's counts takes " +
            decimal(static_cast<std::int64_t>(cut.size()) + 1) + " bytes, the file " +
            decimal(static_cast<std::int64_t>(cut.size())) + ".",
        "Warning: skipped \"" + folder / "d.dat" + "\": its header's counts fit no tile."};
    EXPECT_EQ(scan.warnings, warnings);

    // A missing path throws with the system's reason. A folder with no .dat file throws too,
    // instead of giving an empty scan.
    EXPECT_EQ(message([&] { scanWorld({folder / "missing"}); }),
              "Cannot open \"" + folder / "missing" + "\": No such file or directory.");
    const TempFolder empty;
    EXPECT_EQ(message([&] { scanWorld({empty.path()}); }),
              "The folder \"" + empty.path() + "\" holds no file ending in .dat.");
}

// Builds a tile placed at a map column and row, with a default header. The path shows up only in
// the duplicate message.
WorldTile at(int column, int row, const std::string& path = "t.dat") {
    return {path, TDatHeader{}, {column, row}};
}

TEST(WorldPlan, TheSmallestRectangleOfMapNamesAndOneTileEach) {
    // Tiles 3_4, 5_4 and 4_6 span columns 3 to 5 and rows 4 to 6, so the plan is 3 by 3 from
    // corner (3, 4) and holds just the three tiles given.
    const WorldPlan plan = planWorld({at(5, 4), at(3, 4), at(4, 6)});
    EXPECT_EQ(plan.column, 3);
    EXPECT_EQ(plan.row, 4);
    EXPECT_EQ(plan.columns, 3);
    EXPECT_EQ(plan.rows, 3);
    ASSERT_EQ(plan.tiles.size(), 3u);
    EXPECT_EQ(plan.tiles[0].at.column, 3);
    EXPECT_EQ(plan.tiles[2].at.row, 6);
    // cellX and cellY count whole tiles of 2048 cells from the plan's corner. Tile 4_6 gives (4 -
    // 3) * 2048 = 2048 and (6 - 4) * 2048 = 4096.
    EXPECT_EQ(plan.cellX(plan.tiles[2]), 2048);
    EXPECT_EQ(plan.cellY(plan.tiles[2]), 4096);

    // The plan does not keep the input order: (0, 0) comes back first, so (255, 255) is tiles[1],
    // at 255 * 2048.
    const WorldPlan corner = planWorld({at(255, 255), at(0, 0)});
    EXPECT_EQ(corner.columns, 256);
    EXPECT_EQ(corner.cellX(corner.tiles[1]), 255 * 2048);

    // Two files with the same map name throw, naming both paths, even with another tile given
    // between them.
    EXPECT_EQ(message([] {
                  planWorld({at(1, 2, "x/a.dat"), at(0, 0), at(1, 2, "y/b.dat")});
              }),
              "\"x/a.dat\" and \"y/b.dat\" are both tile 1_2: a world holds one tile of each map "
              "name.");
    EXPECT_EQ(message([] { planWorld({}); }),
              "No tile to place: the files given hold no whole tile.");
}

TEST(WorldVrt, PlacesEveryTileInEveryBandByARelativeEscapedPath) {
    const TempFolder folder;
    // The folder and file names carry &, <, > and ', so every XML escape appears in the written
    // paths.
    std::filesystem::create_directory(folder / "a&b <c>");
    const std::string one = folder.file("a&b <c>/one's.dat", worldTile(2, 1, 1));
    const std::string two = folder.file("a&b <c>/two.dat", worldTile(3, 2, 2));
    const WorldPlan plan = planWorld(scanWorld({folder / "a&b <c>"}).tiles);
    VrtOptions options;
    options.cellSize = 0.5;
    options.crsWkt = "LOCAL_CS[\"a \\\"b\\\" & c\"]";
    const std::string vrt = worldVrt(plan, folder / "world.vrt", options);

    // Tiles 2_1 and 3_2 make a 2 by 2 plan, hence 4096 cells each way.
    EXPECT_EQ(vrt.rfind("<VRTDataset rasterXSize=\"4096\" rasterYSize=\"4096\">\n", 0), 0u);
    EXPECT_NE(vrt.find("<SRS dataAxisToSRSAxisMapping=\"1,2\">LOCAL_CS[&quot;a \\&quot;b\\&quot; "
                       "&amp; c&quot;]</SRS>"),
              std::string::npos);
    // North-west corner of tile 2_1 with cells of 0.5: (2 * 1024, -1 * 1024).
    EXPECT_NE(vrt.find("<GeoTransform>  2.0480000000000000e+03,  5.0000000000000000e-01,  "
                       "0.0000000000000000e+00, -1.0240000000000000e+03,  "
                       "0.0000000000000000e+00, -5.0000000000000000e-01</GeoTransform>"),
              std::string::npos)
        << vrt.substr(0, 600);
    // Each of the 15 layers is a band, and every tile is a source in every band: 2 tiles by 15
    // bands give the 30 SimpleSource elements counted below.
    for (int layer = 1; layer <= 15; ++layer) {
        const std::string band = std::to_string(layer);
        EXPECT_NE(vrt.find("<VRTRasterBand dataType=\"Int16\" band=\"" + band +
                           "\">\n    <Description>layer " + band +
                           "</Description>\n    <NoDataValue>-32768</NoDataValue>\n"),
                  std::string::npos);
        EXPECT_NE(vrt.find("<SourceFilename relativeToVRT=\"1\">a&amp;b &lt;c&gt;/one&apos;s.dat"
                           "</SourceFilename><SourceBand>" +
                           band + "</SourceBand>"),
                  std::string::npos);
    }
    // Tile 3_2 is one tile right of and one tile below the corner 2_1, so it starts at cell 2048,
    // 2048.
    EXPECT_NE(vrt.find("<DstRect xOff=\"2048\" yOff=\"2048\" xSize=\"2048\" ySize=\"2048\"/>"),
              std::string::npos);
    std::size_t sources = 0;
    for (std::size_t at = vrt.find("<SimpleSource>"); at != std::string::npos;
         at = vrt.find("<SimpleSource>", at + 1)) {
        ++sources;
    }
    EXPECT_EQ(sources, 30u);
    EXPECT_NE(vrt.find("<OverviewList resampling=\"average\">2 4 8</OverviewList>\n</VRTDataset>"),
              std::string::npos);

    // From a folder beside the tiles' folder, the path steps up out of it.
    std::filesystem::create_directory(folder / "out");
    // Paths are written relative to the VRT file's folder, so from out/ the tiles' folder is
    // reached through ../.
    EXPECT_NE(worldVrt(plan, folder / "out/w.vrt", {}).find(">../a&amp;b &lt;c&gt;/two.dat<"),
              std::string::npos);

    // A 0x01 byte in a file name refuses the whole VRT. The message shows the byte escaped.
    const std::string odd = folder.file("bad\x01name.dat", worldTile(0, 0, 3));
    const WorldPlan badPlan = planWorld(scanWorld({odd}).tiles);
    EXPECT_EQ(message([&] { worldVrt(badPlan, folder / "world.vrt", {}); }),
              "Cannot write \"" + folder / "world.vrt" +
                  "\": the name \"bad\\x01name.dat\" holds control characters or bytes that are "
                  "not UTF-8, which XML cannot hold.");
    // Zero, a negative size and NaN are each refused with the same message.
    for (const double size : {0.0, -1.0, std::nan("")}) {
        VrtOptions bad;
        bad.cellSize = size;
        EXPECT_EQ(message([&] { worldVrt(plan, folder / "world.vrt", bad); }),
                  "The cell size must be a number greater than 0.");
    }
}

// The average of the valid cells by the plainest arithmetic: in double, rounded half away from
// zero by std::round.
TEST(Overview, ReducesEachTileByAveragingItsValidCells) {
    const TempFolder folder;
    const std::vector<std::uint8_t> bytes = worldTile(1, 1, 7, 2000);
    std::vector<std::int16_t> cells(CellGrid::ValueCount, 0);
    // The reference decoder gives the expected cells. The grid comes from loadDat on the same
    // bytes, so decoding is checked along with the reduction.
    test::referenceDecode(bytes, cells);
    CellGrid grid;
    TDatHeader header;
    loadDat(folder.file("t.dat", bytes), grid, header);
    // k runs from 1, which is no reduction, to 2048, one pixel for the whole tile; side = 2048 / k
    // pixels each way. Layer 10 is checked as well as 1 and 2.
    for (const int k : {1, 2, 8, 64, 2048}) {
        for (const int layer : {1, 2, 10}) {
            SCOPED_TRACE(std::to_string(k) + " cells a pixel, layer " + std::to_string(layer));
            const int side = 2048 / k;
            // Prefilled with 7, so a pixel that reduceLayer never writes keeps 7 and shows up
            // unless 7 is the true average.
            std::vector<std::int16_t> reduced(static_cast<std::size_t>(side * side), 7);
            reduceLayer(grid, layer, k, reduced.data(), static_cast<std::size_t>(side));
            // Steps of side / 37 and side / 41, at least 1, sample the pixels. For k = 2048 only
            // pixel (0, 0) exists.
            for (int py = 0; py < side; py += std::max(1, side / 37)) {
                for (int px = 0; px < side; px += std::max(1, side / 41)) {
                    double sum = 0;
                    int count = 0;
                    for (int x = px * k; x < (px + 1) * k; ++x) {
                        for (int y = py * k; y < (py + 1) * k; ++y) {
                            const std::int16_t v = cells[CellGrid::index(x, y, layer)];
                            if (v != CellGrid::NoDataValue) {
                                sum += v;
                                ++count;
                            }
                        }
                    }
                    // A block with no valid cell reduces to NoDataValue. Otherwise the mean is
                    // rounded half away from zero: cells 3 and 4 give 4, and -3 and -4 give -4.
                    const std::int16_t expected =
                        count == 0 ? CellGrid::NoDataValue
                                   : static_cast<std::int16_t>(std::round(sum / count));
                    ASSERT_EQ(reduced[static_cast<std::size_t>(py * side + px)], expected)
                        << px << " " << py;
                }
            }
        }
    }
    // Only powers of two from 1 to 2048 divide a tile evenly. 4096, larger than a tile, gets the
    // same message.
    EXPECT_EQ(
        message([&] { checkCellsPerPixel(3); }),
        "3 cells a pixel do not divide a tile's 2048 cells: give 1, 2, 4, 8, ... up to 2048.");
    EXPECT_EQ(message([&] { checkCellsPerPixel(4096); }).substr(0, 22), "4096 cells a pixel do ");
}

TEST(Overview, PlacesTilesByMapNameAndLeavesTheRestNoData) {
    // Tiles 4_2 and 6_3 span 3 columns and 2 rows.
    const WorldPlan plan = planWorld({at(4, 2), at(6, 3)});
    // The default reduction grows with the plan: 1 for one tile, 2 here, 128 for a plan 256 tiles
    // wide.
    EXPECT_EQ(defaultCellsPerPixel(plan), 2);
    EXPECT_EQ(defaultCellsPerPixel(planWorld({at(0, 0)})), 1);
    EXPECT_EQ(defaultCellsPerPixel(planWorld({at(0, 0), at(255, 3)})), 128);
    // At 256 cells a pixel each tile is 2048 / 256 = 8 pixels, so the overview is 24 by 16.
    WorldOverview overview(plan, 256);
    ASSERT_EQ(overview.width(), 24);
    ASSERT_EQ(overview.height(), 16);
    CellGrid grid;
    grid.reset();
    for (int x = 0; x < 2048; ++x) {
        for (int y = 0; y < 2048; ++y) {
            // Each 256 by 256 block holds one constant, block column * 10 + block row, so its
            // average is that constant exactly.
            grid.store(x, y, 3, static_cast<std::int16_t>(x / 256 * 10 + y / 256));
        }
    }
    // Only tile 6_3 is placed. As the third column and second row, it covers pixels x 16 to 23 and
    // y 8 to 15, and every other pixel stays NoDataValue.
    overview.place(plan.tiles[1], grid, 3);
    const HeightRaster heights = overview.heights();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            const bool inTile = x >= 16 && y >= 8;
            EXPECT_EQ(heights.values[y * 24 + x],
                      inTile ? (x - 16) * 10 + (y - 8) : CellGrid::NoDataValue)
                << x << " " << y;
        }
    }
    EXPECT_EQ(overview.hillshadeScale(), 256.0);
}

// Runs Python's own float arithmetic and repr() over lines of input and gives its lines.
std::vector<std::string> python(const std::string& script, const std::string& input) {
    const TempFolder folder;
    std::ofstream(folder / "script.py") << script;
    std::ofstream(folder / "in.txt") << input;
    // Runs the script with /usr/bin/python3, reading in.txt and writing out.txt. A nonzero exit
    // fails the test, and whatever out.txt holds is still returned, for the callers' size checks
    // to reject.
    const std::string command = "/usr/bin/python3 '" + folder / "script.py" + "' < '" +
                                folder / "in.txt" + "' > '" + folder / "out.txt" + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream out(folder / "out.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Python prints every float in its shortest form, as the Dask client does; the totals must come
// out in the same bytes.
TEST(Totals, NumbersAreWrittenAsPythonWritesThem) {
    // A fixed seed gives the same values on every run.
    std::mt19937_64 random(22);
    std::vector<double> values{0.0,
                               -0.0,
                               1.0,
                               0.1,
                               1e-4,
                               1e-5,
                               123456789012345.6,
                               1e15,
                               1e16,
                               9999999999999998.0,
                               5e-324,
                               1.7976931348623157e308,
                               -2.5e-7,
                               1036.8917217254639,
                               470.7194060925315};
    while (values.size() < 30000) {
        // Random bit patterns reach every exponent, subnormals included. Infinities and NaNs are
        // skipped.
        std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) {
            values.push_back(value);
        }
        // A signed integer of magnitude up to 2^43 divided by 1 to 2^38 gives ordinary numbers
        // with long decimals.
        values.push_back(static_cast<double>(static_cast<std::int64_t>(random() >> 20) -
                                             (std::int64_t{1} << 43)) /
                         static_cast<double>(1 + random() % (std::uint64_t{1} << 38)));
    }
    std::string input;
    for (const double value : values) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        // Sending the bit pattern as an integer lets Python rebuild exactly the same double, with
        // no decimal step between.
        input += std::to_string(bits) + "\n";
    }
    const std::vector<std::string> expected =
        python("import struct, sys\n"
               "for line in sys.stdin:\n"
               "    print(repr(struct.unpack('<d', struct.pack('<Q', int(line)))[0]))\n",
               input);
    // Each loop pass adds one or two values, so the list ends at 30000 or 30001. The sizes are
    // matched before the lines are compared.
    ASSERT_EQ(expected.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(reprDecimal(values[i]), expected[i]) << i;
    }
}

// The mean and the standard deviation of exact sums, also past 64 bits, as Python computes them
// from its own integers: the same operations in double give the same numbers.
TEST(Totals, MeanAndStddevAreThoseOfPythonFromTheSameSums) {
    std::mt19937_64 random(7);
    std::vector<LayerTotal> totals;
    std::string input;
    for (int i = 0; i < 3000; ++i) {
        // Up to 2^38 values of up to 2^15 in magnitude.
        LayerTotal t;
        // valid reaches up to 2^(8 + i % 31), that is up to 2^38.
        t.valid = static_cast<std::int64_t>(1 + random() % (std::uint64_t{1} << (8 + i % 31)));
        // Every third total has a mean between -3 and 3. The rest range up to 32767 in magnitude.
        const std::int64_t limit = i % 3 == 0 ? 3 : 32767;
        const auto mean =
            static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(2 * limit + 1)) - limit;
        // Adding less than valid keeps sum / valid within [mean, mean + 1).
        t.sum = mean * t.valid +
                static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(t.valid));
        // At least n * (|mean| + 1)^2, which keeps n * sum(v^2) - (sum v)^2 above 0.
        t.sumOfSquares = Uint128(static_cast<std::uint64_t>(std::llabs(mean) + 1 + i % 50)) *
                             static_cast<std::uint64_t>(std::llabs(mean) + 1 + i % 50) *
                             static_cast<std::uint64_t>(t.valid) +
                         random() % 100000;
        totals.push_back(t);
        input += std::to_string(t.valid) + " " + std::to_string(t.sum) + " " +
                 wideDecimal(t.sumOfSquares) + "\n";
    }
    // Python forms n * q - s * s in exact integers and converts once. mean() and stddev() must
    // reach the same doubles from the 128-bit sums.
    const std::vector<std::string> expected =
        python("import math, sys\n"
               "for line in sys.stdin:\n"
               "    n, s, q = map(int, line.split())\n"
               "    print(repr(float(s) / float(n)), repr(math.sqrt(float(n * q - s * s)) / "
               "float(n)))\n",
               input);
    ASSERT_EQ(expected.size(), totals.size());
    std::size_t wide = 0;
    for (std::size_t i = 0; i < totals.size(); ++i) {
        // Counts the totals whose sum of squares needs more than 64 bits. The check below requires
        // over 50 of them.
        wide += totals[i].sumOfSquares >> 64 != 0;
        ASSERT_EQ(reprDecimal(*totals[i].mean()) + " " + reprDecimal(*totals[i].stddev()),
                  expected[i])
            << i;
    }
    EXPECT_GT(wide, 50u);
}

TEST(Totals, AddUpExactlyInAnyOrder) {
    LayerStatistics a;
    a.layer = 4;
    a.valid = 3;
    a.nodata = 1;
    a.min = -5;
    a.max = 9;
    a.sum = 7;
    // 2^64 - 1 here makes two statistics add to 2^65 - 2 = 36893488147419103230, past 64 bits.
    a.sumOfSquares = ~std::uint64_t{0};
    // none has no valid cell and 4 nodata. It adds only to nodata and leaves min and max alone.
    LayerStatistics none;
    none.layer = 4;
    none.nodata = 4;
    LayerStatistics b = a;
    b.min = -7;
    b.max = 2;
    LayerTotal forward;
    LayerTotal backward;
    // Adding in either order must give identical totals.
    for (const LayerStatistics* s : {&none, &a, &b}) {
        forward.add(*s);
    }
    for (const LayerStatistics* s : {&b, &a, &none}) {
        backward.add(*s);
    }
    for (const LayerTotal* t : {&forward, &backward}) {
        EXPECT_EQ(t->valid, 6);
        EXPECT_EQ(t->nodata, 6);
        EXPECT_EQ(t->min, -7);
        EXPECT_EQ(t->max, 9);
        EXPECT_EQ(t->sum, 14);
        EXPECT_EQ(wideDecimal(t->sumOfSquares), "36893488147419103230");
    }
    LayerTotal merged;
    // Adding an empty total changes nothing, and a total with no valid cell has no mean.
    merged.add(forward);
    merged.add(LayerTotal{});
    EXPECT_EQ(wideDecimal(merged.sumOfSquares), wideDecimal(forward.sumOfSquares));
    EXPECT_EQ(merged.min, -7);
    EXPECT_EQ(wideDecimal(0), "0");
    EXPECT_FALSE(LayerTotal{}.mean().has_value());
}

} // namespace
} // namespace morvelin
