// Numbers out of a loaded tile: statistics, cell and line values, JSON, and batches of files.

#include "base/Error.h"
#include "dat/DatWriter.h"
#include "dat/SampleTile.h"
#include "reports/Batch.h"
#include "reports/CellValues.h"
#include "reports/LayerList.h"
#include "reports/Reports.h"
#include "reports/Statistics.h"
#include "reports/TileLoader.h"
#include "tests/Loading.h"
#include "tests/ReferenceDecoder.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

namespace morvelin {
namespace {

using Folder = test::TempFolder;
using Json = nlohmann::ordered_json;

using test::TempFile;

// The value a cell holds in a layer where it has no data; the statistics count such cells as
// nodata and leave them out of min, max, mean and stddev.
constexpr std::int16_t NoData = CellGrid::NoDataValue;
// Cells in the whole grid, as a 64-bit count so it compares directly with the statistics' counts;
// the JSON test below shows it is 4194304.
constexpr std::int64_t Cells = static_cast<std::int64_t>(CellGrid::CellCount);

// One loader for the tests that need no fresh one, as a worker keeps its own for many files.
TileLoader& sharedLoader() {
    // A function-local static, built on the first call and then shared by every test that calls
    // this, so each load through it replaces the grid the previous one left.
    static TileLoader loader;
    return loader;
}

// Writes the bytes to a temporary file and loads that file. The returned grid belongs to the
// loader, not to the file, so it outlives the file but shows whatever that loader loaded last.
const CellGrid& loadBytes(const DatWriter& dat, TileLoader& loader = sharedLoader()) {
    TempFile file(dat.bytes);
    loader.load(file.path());
    return loader.grid();
}

// The word list of a cell that holds a value in layer 1 only.
std::vector<std::uint16_t> oneValue(std::uint16_t word) {
    return {word};
}

// Words that a full or var block halves into `value`.
std::uint16_t twice(int value) {
    // The cast wraps negative values modulo 65536: twice(-7) is -14, stored as the word 65522,
    // which a full or var block halves back to -7.
    return static_cast<std::uint16_t>(2 * value);
}

// ---- statistics ----

struct Expected {
    // One-based layer number, checked against the layer field of the statistics found at index
    // layer - 1.
    int layer;
    // Count of cells that are not nodata; min, max, mean and stddev are checked only when it is
    // above zero.
    std::int64_t valid;
    std::int16_t min;
    std::int16_t max;
    double mean;
    // Population standard deviation, dividing by valid: for 0 to 63 the variance is (64 * 64 - 1)
    // / 12 = 341.25.
    double stddev;
};

struct StatsRow {
    // Shown by SCOPED_TRACE so a failing expectation names its row.
    const char* name;
    DatWriter dat;
    std::vector<Expected> layers;
};

// Each row is checked against both the one-pass statistics and the plain ones, so both must match
// the hand-computed numbers.
TEST(LayerStatistics, CraftedTilesGiveTheHandComputedNumbers) {
    // Full-block cell i holds i, giving values 0 to 63 over the block's 64 cells.
    const auto indexValues = [](int i) { return twice(i); };
    // Only cell 0 of the var block has a word; the others have an empty list and read as nodata in
    // layer 1.
    const auto firstCellOnly = [](int i) {
        return i == 0 ? oneValue(twice(-7)) : std::vector<std::uint16_t>{};
    };
    // 127 cells of 16383 and one of 16382: mean 16383 - 1/128, variance 127/16384. A variance
    // taken as E[v^2] - E[v]^2 in doubles loses it to cancellation in the ninth digit.
    const auto almostFlat = [](int i) { return twice(i == 5 ? 16382 : 16383); };
    // Every cell at the extremes: sums far past 32 bits.
    DatWriter wholeTile;
    // Ground blocks take the layer 1 value first and the layer 10 value second, as the
    // one-ground-block row shows.
    wholeTile.header();
    // Enough ground blocks to cover every cell. Layer 1 then sums to 4194304 * 32767, about
    // 1.4e11, while layer 10 alternates -32767 with nodata and keeps half the cells.
    for (int n = 0; n < dat::TileBlockCount; ++n) {
        // Even blocks give layer 10 a value and odd ones give it nodata, so layer 10 ends with
        // Cells / 2 valid cells.
        wholeTile.ground(32767, n % 2 == 0 ? -32767 : NoData);
    }
    // With only a header, layers 1 to 10 are nodata everywhere while layers 11 to 15 read 0 in
    // every cell. In the extremes row, layer 1 holds 64 cells each of 32767 and -32767 plus 64
    // nodata cells, so mean 0 and stddev 32767. The nodata word written into a full block halves
    // to a valid -16384, which gives mean -0.5 and stddev 16383.5.
    const StatsRow rows[] = {
        {"a whole tile at the extremes",
         wholeTile,
         {{1, Cells, 32767, 32767, 32767, 0}, {10, Cells / 2, -32767, -32767, -32767, 0}}},
        {"only a header: no valid value in layers 1 to 10, zeros above",
         DatWriter().header(),
         {{1, 0, 0, 0, 0, 0},
          {10, 0, 0, 0, 0, 0},
          {11, Cells, 0, 0, 0, 0},
          {15, Cells, 0, 0, 0, 0}}},
        {"one ground block",
         DatWriter().header().ground(100, -1),
         {{1, 64, 100, 100, 100, 0}, {2, 0, 0, 0, 0, 0}, {10, 64, -1, -1, -1, 0}}},
        {"a full block of 0 to 63",
         DatWriter().header().full(indexValues),
         {{1, 64, 0, 63, 31.5, std::sqrt(341.25)}, {2, 0, 0, 0, 0, 0}}},
        {"a single valid cell",
         DatWriter().header().var(1, firstCellOnly),
         {{1, 1, -7, -7, -7, 0}, {2, 0, 0, 0, 0, 0}}},
        {"ground blocks at the 16-bit extremes, NoData among them",
         DatWriter().header().ground(32767, -32767).ground(-32767, 32767).ground(NoData, NoData),
         {{1, 128, -32767, 32767, 0, 32767}, {10, 128, -32767, 32767, 0, 32767}}},
        {"full blocks at the extremes of halved words",
         DatWriter().header().fullOf(32767).fullOf(NoData),
         {{1, 128, -16384, 16383, -0.5, 16383.5}}},
        {"almost flat, far from zero",
         DatWriter().header().full(almostFlat).fullOf(32766),
         {{1, 128, 16382, 16383, 16383.0 - 1.0 / 128, std::sqrt(127.0) / 128}}},
    };
    for (const StatsRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row goes through the shared loader, so each row's grid replaces the previous
        // row's.
        const CellGrid& grid = loadBytes(row.dat);
        // The one-pass statistics and the plain computation must both give the expected numbers.
        for (const auto& stats : {layerStatistics(grid), layerStatisticsPlainly(grid)}) {
            for (const Expected& e : row.layers) {
                SCOPED_TRACE("layer " + std::to_string(e.layer));
                const LayerStatistics& s = stats[static_cast<std::size_t>(e.layer - 1)];
                EXPECT_EQ(s.layer, e.layer);
                EXPECT_EQ(s.valid, e.valid);
                // Each cell is either valid or nodata, so the two counts always add up to Cells.
                EXPECT_EQ(s.nodata, Cells - e.valid);
                // With no valid cell, mean and stddev are empty optionals and min and max are not
                // compared.
                if (e.valid == 0) {
                    EXPECT_FALSE(s.mean().has_value());
                    EXPECT_FALSE(s.stddev().has_value());
                    continue;
                }
                EXPECT_EQ(s.min, e.min);
                EXPECT_EQ(s.max, e.max);
                ASSERT_TRUE(s.mean() && s.stddev());
                // The tolerance is relative to the mean, but never below an absolute 1e-9.
                EXPECT_NEAR(*s.mean(), e.mean, 1e-9 * std::max(1.0, std::abs(e.mean)));
                // With an expected stddev of 0 the tolerance falls to 1e-18, so a flat layer must
                // give practically exactly zero.
                EXPECT_NEAR(*s.stddev(), e.stddev, 1e-9 * std::max(1e-9, e.stddev));
            }
        }
    }
}

// A tile of every kind of block, cells of 0 to 20 values included, and what the word-by-word
// reading of the tests gives for it, starting from a fresh grid.
struct MixedTile {
    DatWriter dat;
    // One value per cell and layer, all zero, which is what a fresh grid holds before a load.
    std::vector<std::int16_t> expected = std::vector<std::int16_t>(CellGrid::ValueCount, 0);

    MixedTile() {
        dat.bytes = test::mixedTile(1500, 777, 7);
        // Decodes the bytes word by word into expected, as the reference for what a correct load
        // stores.
        test::referenceDecode(dat.bytes, expected);
    }

    // Copies a cell's values starting at its layer 1 entry. This relies on the layers of one cell
    // lying next to each other in the grid's layout.
    CellValues at(int x, int y) const {
        CellValues values;
        std::memcpy(values.data(), expected.data() + CellGrid::index(x, y, 1), sizeof values);
        return values;
    }
};

TEST(LayerStatistics, TheOnePassAgreesWithPlainPassesOverEveryLayer) {
    DatWriter sample;
    // Uses sample tile 3.
    sample.bytes = makeSampleTile(3);
    // The sample fills layers 1 to 10 over the whole tile, the mixed tile every layer of a part.
    for (const DatWriter& dat : {sample, MixedTile().dat}) {
        const CellGrid& grid = loadBytes(dat);
        const auto stats = layerStatistics(grid);
        const auto plainly = layerStatisticsPlainly(grid);
        for (int layer = 1; layer <= CellGrid::Layers; ++layer) {
            SCOPED_TRACE("layer " + std::to_string(layer));
            const LayerStatistics& p = plainly[static_cast<std::size_t>(layer - 1)];
            const LayerStatistics& f = stats[static_cast<std::size_t>(layer - 1)];
            // All integer fields, sum and sumOfSquares included, must match exactly between the
            // two computations.
            EXPECT_EQ(std::tie(f.layer, f.valid, f.nodata, f.min, f.max, f.sum, f.sumOfSquares),
                      std::tie(p.layer, p.valid, p.nodata, p.min, p.max, p.sum, p.sumOfSquares));
            std::int64_t valid = 0;
            long double sum = 0;
            // The starting min and max lie at opposite ends, so the first valid value replaces
            // both.
            int min = 32767;
            int max = -32768;
            for (int x = 0; x < CellGrid::Size; ++x) {
                for (int y = 0; y < CellGrid::Size; ++y) {
                    const int v = grid.read(x, y, layer);
                    if (v != NoData) {
                        ++valid;
                        sum += v;
                        min = std::min(min, v);
                        max = std::max(max, v);
                    }
                }
            }
            const LayerStatistics& s = stats[static_cast<std::size_t>(layer - 1)];
            ASSERT_EQ(s.valid, valid);
            // Every layer of both tiles has at least one valid cell; the mean below divides by
            // this count.
            ASSERT_GT(valid, 0);
            const long double mean = sum / static_cast<long double>(valid);
            // A second pass sums squared distances from the mean instead of using E[v^2] - E[v]^2,
            // so the reference avoids the cancellation the almost-flat row targets.
            long double squares = 0;
            for (int x = 0; x < CellGrid::Size; ++x) {
                for (int y = 0; y < CellGrid::Size; ++y) {
                    const int v = grid.read(x, y, layer);
                    if (v != NoData) {
                        squares += (v - mean) * (v - mean);
                    }
                }
            }
            // Population deviation, dividing by valid like the statistics under test.
            const auto stddev =
                static_cast<double>(std::sqrt(squares / static_cast<long double>(valid)));
            EXPECT_EQ(s.min, min);
            EXPECT_EQ(s.max, max);
            EXPECT_NEAR(*s.mean(), static_cast<double>(mean),
                        1e-9 * std::max(1.0, std::abs(static_cast<double>(mean))));
            EXPECT_NEAR(*s.stddev(), stddev, 1e-9 * std::max(1e-9, stddev));
        }
    }
}

struct HistogramRow {
    const char* name;
    DatWriter dat;
    int layer;
    int bins;
    std::int16_t min;
    std::int16_t max;
    // One count per bin, lowest bin first.
    std::vector<std::uint64_t> counts;
};

TEST(LayerHistogram, BinEdgesFallIntoTheUpperBinAndTheLastBinIsClosed) {
    // Cells 0 to 10 hold 0 to 10 in layer 1; the others hold nothing.
    const auto zeroToTen = [](int i) {
        // Cells 0 to 10 hold their own index; all other cells are empty and read as nodata.
        return i <= 10 ? oneValue(twice(i)) : std::vector<std::uint16_t>{};
    };
    // Ground blocks store their words as read, over the whole 16-bit range.
    const DatWriter extremes =
        DatWriter().header().ground(-32767, 32767).ground(-1, 1).ground(0, 0).ground(32767, -32767);
    // With 20 bins over 0 to 10 the width is 0.5, so value v lands in bin 2v. That would put 10 in
    // bin 20, so it stays in the closed last bin 19 next to 9, in bin 18. When min equals max,
    // every cell goes to the last bin.
    const HistogramRow rows[] = {
        // Width 2.5: [0, 2.5) [2.5, 5) [5, 7.5) [7.5, 10].
        {"0 to 10 in four bins", DatWriter().header().var(1, zeroToTen), 1, 4, 0, 10, {3, 2, 3, 3}},
        // Width 2: 2, 4, 6 and 8 open the next bin; 10 stays in the last.
        {"0 to 10 in five bins",
         DatWriter().header().var(1, zeroToTen),
         1,
         5,
         0,
         10,
         {2, 2, 2, 2, 3}},
        {"one bin", DatWriter().header().var(1, zeroToTen), 1, 1, 0, 10, {11}},
        {"more bins than values",
         DatWriter().header().var(1, zeroToTen),
         1,
         20,
         0,
         10,
         {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1}},
        // 0 is the edge between the two halves of [-32767, 32767].
        {"the 16-bit extremes", extremes, 1, 2, -32767, 32767, {128, 128}},
        {"the extremes in layer 10", extremes, 10, 2, -32767, 32767, {64, 192}},
        {"a single value goes to the last bin",
         DatWriter().header().ground(7, 7),
         1,
         3,
         7,
         7,
         {0, 0, 64}},
        {"no valid value", DatWriter().header(), 2, 3, 0, 0, {0, 0, 0}},
    };
    for (const HistogramRow& row : rows) {
        SCOPED_TRACE(row.name);
        const CellGrid& grid = loadBytes(row.dat);
        // The bins span the min and max of the layer's statistics; the result has one histogram
        // per listed layer.
        const auto h = histograms(grid, layerStatistics(grid), {row.layer}, row.bins);
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].min, row.min);
        EXPECT_EQ(h[0].max, row.max);
        EXPECT_EQ(h[0].counts, row.counts);
    }
}

TEST(LayerHistogram, BinsOutsideOneTo65536AreRefused) {
    // Takes a long long, so counts beyond int range, like 65537, still reach the check.
    for (const long long bins : {0LL, -3LL, 65537LL}) {
        EXPECT_THROW(checkHistogramBins(bins), Error) << bins;
    }
    EXPECT_NO_THROW(checkHistogramBins(1));
    EXPECT_NO_THROW(checkHistogramBins(65536));
}

TEST(JsonLine, OneLineAndPathsThatAreNotUtf8DoNotStopTheOutput) {
    // The byte 0xff is not valid UTF-8. The expected line shows it replaced by U+FFFD (EF BF BD)
    // and the line ending in a newline.
    const std::string line = errorJsonLine("tiles/bad\xff.dat", "Cannot open it.");
    EXPECT_EQ(line, "{\"file\":\"tiles/bad\xef\xbf\xbd.dat\",\"error\":\"Cannot open it.\"}\n");
}

TEST(StatsReport, JsonHasNullsForAnEmptyLayerAndTheTextTableLinesUp) {
    const auto zeroToTen = [](int i) {
        return i <= 10 ? oneValue(twice(i)) : std::vector<std::uint16_t>{};
    };
    const CellGrid& grid = loadBytes(DatWriter().header().var(1, zeroToTen));
    // Two bins over 0 to 10 give width 5: 0 to 4 go to the first (5 cells), and 5 to 10 to the
    // second (6 cells). The stddev is sqrt(10), the population variance of 0 to 10 being (121 - 1)
    // / 12.
    const std::vector<LayerReport> reports = layerReports(grid, {1, 2}, 2);
    EXPECT_EQ(statsJsonLine("t.dat", reports),
              R"({"file":"t.dat","layers":[)"
              R"({"layer":1,"valid":11,"nodata":4194293,"min":0,"max":10,"mean":5.0,)"
              R"("stddev":3.1622776601683795,"histogram":{"min":0,"max":10,"counts":[5,6]}},)"
              R"({"layer":2,"valid":0,"nodata":4194304,"min":null,"max":null,"mean":null,)"
              R"("stddev":null,"histogram":{"min":null,"max":null,"counts":[0,0]}}]})"
              "\n");

    // Layers 1, 2 and 11 give a heading plus three rows; the expected words show no histogram
    // columns in the text table.
    std::istringstream text(statsText(layerReports(grid, {1, 2, 11}, 0)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) {
        // Columns are padded, so every line of the table has the same length.
        EXPECT_EQ(line.size(), lines[0].size()) << line;
    }
    // Splits on any run of whitespace, so the checks below ignore the padding.
    const auto words = [](const std::string& line) {
        std::istringstream in(line);
        std::vector<std::string> out;
        for (std::string w; in >> w;) {
            out.push_back(w);
        }
        return out;
    };
    using Words = std::vector<std::string>;
    EXPECT_EQ(words(lines[0]), (Words{"layer", "valid", "nodata", "min", "max", "mean", "stddev"}));
    EXPECT_EQ(words(lines[1]), (Words{"1", "11", "4194293", "0", "10", "5.000", "3.162"}));
    // An empty layer shows "-" wherever the JSON has null.
    EXPECT_EQ(words(lines[2]), (Words{"2", "0", "4194304", "-", "-", "-", "-"}));
    EXPECT_EQ(words(lines[3]), (Words{"11", "4194304", "0", "0", "0", "0.000", "0.000"}));
}

// ---- layer lists ----

TEST(LayerList, NamesEachLayerOnceInAscendingOrder) {
    // The result is sorted and free of repeats whatever the order of the items, so "12,3,1-3"
    // gives 1, 2, 3, 12. A leading zero, as in "01", is accepted.
    const std::pair<const char*, std::vector<int>> rows[] = {
        {"1-10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"1,3,5-7", {1, 3, 5, 6, 7}},
        {"15", {15}},
        {"7-7", {7}},
        {"12,3,1-3", {1, 2, 3, 12}},
        {"01,14-15", {1, 14, 15}},
    };
    for (const auto& [text, layers] : rows) {
        EXPECT_EQ(parseLayerList(text), layers) << text;
    }
    EXPECT_EQ(parseLayerList("1-15"), allLayers());
}

TEST(LayerList, RefusesAnythingElseQuotingTheItemAtFault) {
    // Each message quotes the whole list, then the item at fault. A trailing comma or a doubled
    // one leaves an empty item, and a leading space or sign makes an item that is not a layer.
    const std::pair<const char*, const char*> rows[] = {
        {"", "\"\" is empty"},         {"1,,2", "\"\" is empty"},
        {"0", "\"0\" is not a layer"}, {"16", "\"16\" is not a layer"},
        {"1-16", "\"1-16\" is not"},   {"7-5", "\"7-5\" runs backwards"},
        {"a", "\"a\" is not"},         {"1-", "\"1-\" is not"},
        {"-3", "\"-3\" is not"},       {" 1", "\" 1\" is not"},
        {"1-2-3", "\"1-2-3\" is not"}, {"1,", "\"\" is empty"},
    };
    for (const auto& [text, reason] : rows) {
        try {
            parseLayerList(text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const Error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("Layer list \"" + std::string(text) + "\""), std::string::npos)
                << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        }
    }
}

// Export's bands follow the list: the order as written, a repeat left for the export to refuse,
// and a number that is no layer refused as every layer number is.
TEST(LayerList, InOrderKeepsTheListsOrderAndSaysWhichLayerDoesNotExist) {
    // Unlike parseLayerList, the order as written and any repeats are kept.
    const std::pair<const char*, std::vector<int>> rows[] = {
        {"3,1", {3, 1}},
        {"12,1-2,10", {12, 1, 2, 10}},
        {"1,1", {1, 1}},
        {"15-15", {15}},
    };
    for (const auto& [text, layers] : rows) {
        EXPECT_EQ(parseLayerOrder(text), layers) << text;
    }
    // A number outside 1 to 15 gets the layer-specific message, even as the end of a range such as
    // "0-3". Syntax faults keep the list message, and "+1" is refused here although parsePoints
    // accepts a plus sign.
    const std::pair<const char*, const char*> refused[] = {
        {"0", "Layer 0 does not exist: layers are numbered 1 to 15."},
        {"2,16", "Layer 16 does not exist: layers are numbered 1 to 15."},
        {"0-3", "Layer 0 does not exist: layers are numbered 1 to 15."},
        {"7-5", "Layer list \"7-5\": \"7-5\" runs backwards; give layers 1 to 15 as in 1-10 or "
                "1,3,5-7."},
        {"1,,2", "Layer list \"1,,2\": \"\" is empty; give layers 1 to 15 as in 1-10 or 1,3,5-7."},
        {"+1", "Layer list \"+1\": \"+1\" is not a layer or a range of layers; give layers 1 to "
               "15 as in 1-10 or 1,3,5-7."},
    };
    for (const auto& [text, message] : refused) {
        try {
            parseLayerOrder(text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

// ---- points, probes and lines ----

TEST(Points, ParseOnePairALineAndNameTheLineAndPointAtFault) {
    // Five lines give four points: CRLF endings, surrounding spaces and tabs and a leading plus
    // are accepted, and the empty line is skipped.
    const auto points = parsePoints("0 0\n2047 2047\r\n\n  5\t6  \n+7 +8", "standard input");
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[1].x, 2047);
    EXPECT_EQ(points[1].y, 2047);
    EXPECT_EQ(points[2].x, 5);
    EXPECT_EQ(points[2].y, 6);
    EXPECT_EQ(points[3].x, 7);
    EXPECT_EQ(points[3].y, 8);

    const std::pair<const char*, const char*> rows[] = {
        {"1 2\n3", "Line 2 of standard input: \"3\" is not a point"},
        {"1 2 3", "Line 1 of standard input: \"1 2 3\" is not a point"},
        {"x 1", "\"x 1\" is not a point"},
        {"1.5 1", "\"1.5 1\" is not a point"},
        {"+-1 1", "\"+-1 1\" is not a point"},
        {"\n\n2048 0", "Line 3 of standard input: The point (2048, 0) lies outside the tile"},
        {"-1 5", "The point (-1, 5) lies outside the tile"},
        {"3 99999999999999999999999", "The point (3, 99999999999999999999999) lies outside"},
    };
    for (const auto& [text, message] : rows) {
        try {
            parsePoints(text, "standard input");
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
    // Coordinates run from 0 to 2047 on both axes.
    EXPECT_THROW(checkedPoint(0, 2048), Error);
    EXPECT_THROW(checkedPoint(-5, 0), Error);
    EXPECT_EQ(checkedPoint(2047, 0).x, 2047);
}

TEST(CellValues, ProbeAndLinesGiveWhatTheWordByWordReadingStores) {
    const MixedTile tile;
    // A loader of its own, not the shared one.
    TileLoader loader;
    const CellGrid& grid = loadBytes(tile.dat, loader);
    // Lines through the blocks that were written (x below 48) and through the rest.
    for (const int line : {1, 5, 8, 17, 48, 2048}) {
        SCOPED_TRACE("line " + std::to_string(line));
        const auto ns = lineValues(grid, LineDirection::NorthSouth, line);
        const auto we = lineValues(grid, LineDirection::WestEast, line);
        ASSERT_EQ(ns.size(), 2048u);
        ASSERT_EQ(we.size(), 2048u);
        for (int p = 0; p < 2048; ++p) {
            ASSERT_EQ(ns[static_cast<std::size_t>(p)], tile.at(line - 1, p)) << "position " << p;
            ASSERT_EQ(we[static_cast<std::size_t>(p)], tile.at(p, line - 1)) << "position " << p;
        }
    }
    // Enough points for several pieces of output, each line as the single probe line gives it.
    std::vector<Point> points;
    std::string expected;
    // The x values stay below 48 and y cycles through all 2048 rows. The expected text passes 2
    // MiB (2u << 20 = 2097152 bytes), so the writer has to produce it in several pieces.
    for (int i = 0; i < 40000; ++i) {
        points.push_back({(i * 7) % 48, (i * 13) % 2048});
        appendProbeLine(expected, points.back(), tile.at(points.back().x, points.back().y));
    }
    std::ostringstream written;
    writeProbeLines(grid, points, written);
    EXPECT_GT(expected.size(), 2u << 20);
    // Compared as a bool, so a failure does not print both multi-megabyte strings.
    EXPECT_TRUE(written.str() == expected);
    // Corners and points inside and outside the written blocks.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {0, 0}, {3, 1000}, {7, 2047}, {40, 5}, {2047, 2047}, {1000, 3}}) {
        EXPECT_EQ(cellValues(grid, x, y), tile.at(x, y)) << x << "," << y;
    }
}

TEST(CellValues, ProbeLineWritesNoDataAsAWord) {
    // One ground block: layer 1 is 100, layer 10 is -32767, layers 2 to 9 are nodata and layers 11
    // to 15 read 0.
    const CellGrid& grid = loadBytes(DatWriter().header().ground(100, -32767));
    std::string out;
    appendProbeLine(out, {5, 6}, cellValues(grid, 5, 6));
    // Cell (8, 0) reads nodata in layer 1 while (5, 6) reads 100, so it lies outside the one
    // written block.
    appendProbeLine(out, {8, 0}, cellValues(grid, 8, 0));
    EXPECT_EQ(out,
              "5 6 100 nodata nodata nodata nodata nodata nodata nodata nodata -32767 0 0 0 0 0\n"
              "8 0 nodata nodata nodata nodata nodata nodata nodata nodata nodata nodata 0 0 0 "
              "0 0\n");
    // The JSON form writes nodata as null where the text form writes the word nodata.
    EXPECT_EQ(probeJsonLine({5, 6}, cellValues(grid, 5, 6)),
              R"({"x":5,"y":6,"layers":[100,null,null,null,null,null,null,null,null,-32767,)"
              R"(0,0,0,0,0]})"
              "\n");
}

// Splits CSV text into records and fields; the records must end in CRLF.
std::vector<std::vector<std::string>> csvRecords(const std::string& csv) {
    // No quoting is handled: each comma splits a field, and a trailing comma leaves an empty last
    // field.
    std::vector<std::vector<std::string>> records;
    std::size_t start = 0;
    while (start < csv.size()) {
        const std::size_t end = csv.find("\r\n", start);
        // A record missing its CRLF adds a failure and stops the split, keeping the records found
        // before it.
        EXPECT_NE(end, std::string::npos) << "a record without CRLF";
        if (end == std::string::npos) {
            break;
        }
        // A bare LF inside a record is a failure.
        EXPECT_EQ(csv.substr(start, end - start).find('\n'), std::string::npos);
        std::vector<std::string> fields;
        std::size_t from = start;
        for (;;) {
            const std::size_t comma = csv.find(',', from);
            if (comma == std::string::npos || comma > end) {
                fields.push_back(csv.substr(from, end - from));
                break;
            }
            fields.push_back(csv.substr(from, comma - from));
            from = comma + 1;
        }
        records.push_back(fields);
        // Skips the two bytes of CRLF.
        start = end + 2;
    }
    return records;
}

TEST(ProfileCsv, RowsFollowTheLineWithNoDataAsEmptyFields) {
    const MixedTile tile;
    TileLoader loader;
    const CellGrid& grid = loadBytes(tile.dat, loader);
    for (const auto direction : {LineDirection::NorthSouth, LineDirection::WestEast}) {
        const bool ns = direction == LineDirection::NorthSouth;
        const int line = ns ? 13 : 6;
        const auto records = csvRecords(profileCsv(grid, direction, line));
        // One heading record plus one record per position along the 2048-cell line.
        ASSERT_EQ(records.size(), 2049u);
        std::vector<std::string> header{"position", "x", "y"};
        for (int layer = 1; layer <= 15; ++layer) {
            header.push_back("layer" + std::to_string(layer));
        }
        EXPECT_EQ(records[0], header);
        for (int position = 1; position <= 2048; ++position) {
            // Positions are 1-based, while x and y are 0-based cell coordinates.
            const int x = ns ? line - 1 : position - 1;
            const int y = ns ? position - 1 : line - 1;
            std::vector<std::string> row{std::to_string(position), std::to_string(x),
                                         std::to_string(y)};
            for (const std::int16_t v : tile.at(x, y)) {
                // Nodata becomes an empty field; every other value is written in decimal.
                row.push_back(v == NoData ? "" : std::to_string(v));
            }
            ASSERT_EQ(records[static_cast<std::size_t>(position)], row);
        }
    }
    // Line numbers must lie between 1 and 2048.
    EXPECT_THROW(profileCsv(grid, LineDirection::WestEast, 0), Error);
    EXPECT_THROW(profileCsv(grid, LineDirection::NorthSouth, 2049), Error);
}

// ---- loads that leave nothing behind ----

// A var block whose cell 3 writes layers 1 to 12, and a ground block after it.
DatWriter writesLayerTwelve() {
    // Cell 3 gets 12 words of -21, so layers 1 to 12 hold -21 there; every other cell holds its
    // index in layer 1. The test below finds cell 3 at x 0, y 3.
    return DatWriter().header().var(2, [](int i) {
        return i == 3 ? std::vector<std::uint16_t>(12, twice(-21)) : oneValue(twice(i));
    });
}

bool sameGrid(const CellGrid& a, const CellGrid& b) {
    // Compares the whole grid as raw bytes from cell (0, 0). This relies on the grid's storage
    // being one contiguous span starting at that cell.
    return std::memcmp(a.cell(0, 0), b.cell(0, 0), CellGrid::ByteCount) == 0;
}

TEST(TileLoader, EachLoadHoldsWhatAFreshProcessHoldsForThatFileAlone) {
    const MixedTile mixed;
    const DatWriter twelve = writesLayerTwelve();
    const DatWriter plain = DatWriter().header().ground(5, 6).fullOf(40);

    TileLoader fresh;
    // The reference: a loader that has loaded only the plain file.
    loadBytes(plain, fresh);
    TileLoader reused;
    loadBytes(twelve, reused);
    EXPECT_EQ(reused.grid().read(0, 3, 12), -21);
    // Layer 13 was not written by cell 3, so it keeps 0.
    EXPECT_EQ(reused.grid().read(0, 3, 13), 0);
    loadBytes(plain, reused);
    // After the plain file, layer 12 of that cell reads 0 again, so the earlier file's value did
    // not survive the load.
    EXPECT_EQ(reused.grid().read(0, 3, 12), 0);
    EXPECT_TRUE(sameGrid(reused.grid(), fresh.grid()));

    // A file that cannot be opened in between changes nothing of that.
    loadBytes(mixed.dat, reused);
    // A failed open between two loads must not change what the next load leaves.
    EXPECT_THROW(reused.load("/nonexistent/morvelin/tile.dat"), Error);
    loadBytes(plain, reused);
    EXPECT_TRUE(sameGrid(reused.grid(), fresh.grid()));

    loadBytes(mixed.dat, reused);
    // Loaded last, after the other files, the mixed tile still matches the reference decode that
    // started from an all-zero grid.
    EXPECT_EQ(std::memcmp(reused.grid().cell(0, 0), mixed.expected.data(), CellGrid::ByteCount), 0);
}

TEST(TileLoader, ReportIsTheLogPanesAndItsNumbersMatchItsLines) {
    CellGrid windowGrid;
    // Target for loadDat, which gives the report lines from its own load.
    TDatHeader windowHeader;
    const struct {
        const char* name;
        DatWriter dat;
    } rows[] = {
        {"sample",
         [] {
             DatWriter d;
             d.bytes = makeSampleTile(1);
             return d;
         }()},
        {"cut inside a var block with a cell of 16 values",
         DatWriter()
             .header(3, 250, 65535, 7, -1, 12, 4)
             .ground(1, 2)
             .var(65535, [](int i) { return std::vector<std::uint16_t>(i == 0 ? 16 : 1, 4); })},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DatWriter dat = row.dat;
        if (std::string(row.name) != "sample") {
            // Removing the last 7 bytes leaves the file ending partway through the final block.
            dat.bytes.resize(dat.bytes.size() - 7);
        }
        TempFile file(dat.bytes);
        const TileLoad load = sharedLoader().load(file.path());
        // The loader's lines must equal those loadDat returns for the same file.
        EXPECT_EQ(load.lines, loadDat(file.path(), windowGrid, windowHeader));

        // Every number of the JSON is on its line of the report.
        const Json json = Json::parse(infoJsonLine(load));
        const auto& lines = load.lines;
        ASSERT_GE(lines.size(), 16u);
        const auto header = json.at("header");
        const auto counts = json.at("counts");
        EXPECT_EQ(json.at("file"), file.path());
        EXPECT_EQ(lines[2], "Map Name: " + std::to_string(header.at("map_name")[0].get<int>()) +
                                "_" + std::to_string(header.at("map_name")[1].get<int>()));
        const std::pair<std::size_t, std::string> numbers[] = {
            {3, header.at("head1").dump()},
            {4, header.at("head2").dump()},
            {5, header.at("var_data_count").dump()},
            {6, header.at("fixed_block_count").dump()},
            {7, header.at("ground_block_count").dump()},
            {11, counts.at("max_indicator").dump()},
            {12, counts.at("max_subindicator").dump()},
            {13, counts.at("var_data").dump()},
            {14, counts.at("fixed_blocks").dump()},
            {15, counts.at("ground_blocks").dump()},
        };
        for (const auto& [index, number] : numbers) {
            const std::string& line = lines[index];
            // Each numeric line ends in its number after the last space, written as the JSON dumps
            // it.
            EXPECT_EQ(line.substr(line.rfind(' ') + 1), number) << line;
        }
        const std::vector<std::string> warnings(lines.begin() + 16, lines.end());
        EXPECT_EQ(json.at("warnings").get<std::vector<std::string>>(), warnings);
        // The JSON must fit on one line.
        EXPECT_EQ(json.dump().find('\n'), std::string::npos);
    }
}

// ---- folders and batches ----

TEST(ExpandTiles, AFolderGivesItsDatFilesSortedByNameAndNothingDeeper) {
    Folder folder;
    folder.file("b.DAT");
    folder.file("a.dat");
    folder.file("c.dat.txt");
    folder.file("notes.txt");
    folder.file("z.Dat");
    folder.file(".dat");
    // A directory whose name ends in .dat must be neither listed nor entered.
    std::filesystem::create_directory(folder.path() + "/sub.dat");
    folder.file("sub.dat/deep.dat");
    Folder empty;
    empty.file("readme.txt");

    // Arguments that are not folders pass through as given without checks, "missing/" included. A
    // folder expands in place into its files with a .dat ending of any case. They are sorted by
    // name in byte order, which puts ".dat" before "a.dat".
    const auto entries = expandTiles({"first.dat", folder.path(), "missing/", empty.path()});
    std::vector<std::string> paths;
    for (const TileEntry& entry : entries) {
        paths.push_back(entry.path);
    }
    EXPECT_EQ(paths,
              (std::vector<std::string>{"first.dat", folder.path() + "/.dat",
                                        folder.path() + "/a.dat", folder.path() + "/b.DAT",
                                        folder.path() + "/z.Dat", "missing/", empty.path()}));
    // Every entry but the last has an empty error.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        EXPECT_EQ(entries[i].error, "") << entries[i].path;
    }
    // A folder with no .dat file still gives one entry, its own path, carrying this error.
    EXPECT_EQ(entries.back().error,
              "The folder \"" + empty.path() + "\" holds no file ending in .dat.");
}

TEST(Batch, OutputIsTheSameInArgumentOrderWhateverTheWorkersAndFailuresStayInPlace) {
    Folder folder;
    const DatWriter twelve = writesLayerTwelve();
    const DatWriter plain = DatWriter().header().ground(5, 6).fullOf(40);
    // Files that write layer 12 followed by files that do not, so that a worker that read one
    // before the other would show it in layer 12 if the loads left it behind.
    const std::vector<std::string> paths{
        folder.file("1.dat", twelve.bytes), folder.file("2.dat", plain.bytes),
        folder.file("3.dat", twelve.bytes), folder.path() + "/missing.dat",
        folder.file("4.dat", plain.bytes),  folder.file("5.dat", plain.bytes),
    };
    // Each call loads the item with the worker's own loader. A failed load that throws comes back
    // as a failed result whose text is the error message, as item 3's output shows.
    const Job stats = [&paths](TileLoader& loader, std::size_t item) {
        const TileLoad load = loader.load(paths[item]);
        return JobResult{
            false, statsJsonLine(load.path, layerReports(loader.grid(), allLayers(), 0)), {}};
    };
    std::vector<std::vector<std::string>> outputs;
    // The same items are run with one, two and three workers, and the three outputs must match.
    for (const int workers : {1, 2, 3}) {
        std::vector<std::string> out;
        std::vector<std::size_t> order;
        std::size_t lastDone = 0;
        runBatch(
            paths.size(), workers, stats,
            [&](std::size_t item, JobResult& result) {
                // Results must arrive in item order, whichever worker finished first.
                order.push_back(item);
                out.push_back((result.failed ? "failed: " : "") + result.text);
            },
            [&](std::size_t done) {
                // The done count only grows and ends at the item total.
                EXPECT_GT(done, lastDone);
                lastDone = done;
            });
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(lastDone, paths.size());
        outputs.push_back(out);
    }
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
    const auto& out = outputs[0];
    EXPECT_EQ(out[3], "failed: Cannot open \"" + paths[3] + "\": No such file or directory.");
    // Two plain files give the same layers whichever worker loaded them or what it loaded before.
    EXPECT_EQ(out[1].substr(out[1].find("\"layers\"")), out[4].substr(out[4].find("\"layers\"")));
    EXPECT_EQ(out[0].substr(out[0].find("\"layers\"")), out[2].substr(out[2].find("\"layers\"")));
    const Json layer12 = Json::parse(out[1]).at("layers")[11];
    // In a plain file every cell of layer 12 is valid and the maximum is 0, so nothing of the
    // files that wrote -21 there remains.
    EXPECT_EQ(layer12.at("valid"), Cells);
    EXPECT_EQ(layer12.at("max"), 0);
}

// Work whose items take long reports how far each is: one item shows its percentage, and parts of
// items fill the bar between whole ones.
TEST(ProgressBar, PartsOfItemsFillTheBar) {
    std::ostringstream one;
    {
        // The inner braces end the bar before the stream is read.
        ProgressBar bar(one, 1, true);
        // Half of one item fills 15 of the 30 bar characters and shows 50%.
        bar.part(0)(0.5);
    }
    EXPECT_NE(one.str().find("[###############...............] 50%"), std::string::npos)
        << one.str();

    std::ostringstream four;
    {
        ProgressBar bar(four, 4, true);
        // A whole item out of four fills a quarter of 30, so 7 characters after rounding down. The
        // done count stays 0/4, since part does not count an item as done.
        bar.part(2)(1.0);
    }
    EXPECT_NE(four.str().find("[#######.......................] 0/4 files"), std::string::npos)
        << four.str();

    ProgressBar hidden(four, 1, false);
    // A hidden bar hands out an empty callback.
    EXPECT_FALSE(hidden.part(0));
}

TEST(ProgressBar, ShowsDoneTotalAndRateOnlyWhenAsked) {
    std::ostringstream shown;
    {
        ProgressBar bar(shown, 10, true);
        bar.update(3);
        // Draws 3/10, clears it, then draws 10/10; no newline is written at any point.
        bar.clear();
        bar.update(10);
    }
    const std::string text = shown.str();
    EXPECT_NE(text.find("3/10 files"), std::string::npos) << text;
    EXPECT_NE(text.find("10/10 files"), std::string::npos) << text;
    EXPECT_NE(text.find(" files/s"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;

    std::ostringstream hidden;
    {
        ProgressBar bar(hidden, 10, false);
        bar.update(10);
    }
    // A hidden bar writes nothing to the stream.
    EXPECT_EQ(hidden.str(), "");
}

} // namespace
} // namespace morvelin
