// GeoTIFF out and any raster in, held against GDAL's own tools (tests/geo/GeoTools.h).

#include "base/Error.h"
#include "base/OutputFile.h"
#include "dat/DatReader.h"
#include "dat/SampleTile.h"
#include "geo/Geo.h"
#include "tests/TempFile.h"
#include "tests/geo/GeoTools.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace morvelin {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Imports rasters with importRaster, loads the resulting tile bytes into the shared grid, and
// exports the grid again, comparing every value with what GDAL's own tools make and read. The
// parameterized round trip runs four sample types over a 24 x 16 raster laid out in 8 x 8 blocks.
// In it, first and tenth give each block's layer-1 and layer-10 values, and expectedHeight and
// clamps predict rounding, NoData and clamping. Other tests cover offsets, fitting, NumPy arrays
// good and bad, a real elevation model, and exporting a sample and a damaged tile. grid() is one
// grid for all tests, so each check reads it right after its own loadBytes.
constexpr int Size = CellGrid::Size;
constexpr std::int16_t NoData = CellGrid::NoDataValue;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The height a raster value becomes: NoData for the raster's NoData and NaN, else rounded half
// away from zero and clamped to what a tile holds.
std::int16_t expectedHeight(double v, double noData) {
    // NaN is tested on its own because it compares unequal to everything, the raster's NoData
    // included; for Float32 both NaN and -9999 end as NoData.
    if (std::isnan(v) || v == noData) {
        return NoData;
    }
    // std::round takes halves away from zero, so 2.5 gives 3, -2.5 gives -3, 2.4 gives 2 and -0.6
    // gives -1; clamping before the cast keeps the value in int16 range, so 1e6 becomes 16383 and
    // -16385 becomes -16384.
    return static_cast<std::int16_t>(std::clamp(std::round(v), -16384.0, 16383.0));
}

bool clamps(double v, double noData) {
    // True exactly when expectedHeight would change a rounded value by clamping: 16383 and -16384
    // are kept, 16384 and -16385 clamp, and NaN or the NoData value never count.
    return !std::isnan(v) && v != noData && (std::round(v) < -16384 || std::round(v) > 16383);
}

// exportGrid writes to the temporary path, and commit runs only after it returns, so an export
// that throws never reaches the commit.
void exportTo(const std::string& path, const ExportOptions& options = {}) {
    PendingOutput output(path);
    exportGrid(grid(), output.temporaryPath(), path, options);
    output.commit();
}

// Each type with values at its edges and past the heights a tile holds, and its NoData.
struct TypeCase {
    Type type;
    double noData;
    std::vector<double> specials;
};

// gtest calls this overload when it prints a parameter, so a failing case shows its type name
// instead of raw bytes.
void PrintTo(const TypeCase& c, std::ostream* out) {
    *out << infoOf(c.type).name;
}

class RoundTrip : public ::testing::TestWithParam<TypeCase> {};

// A 24 x 16 raster, three blocks across and two down, band 2 going to layer 10:
//   (0, 0) layer 1 uniform, layer 10 empty     -> ground
//   (1, 0) the type's special values, NoData   -> var, k = 0 or 1
//   (2, 0) layer 1 varied, layer 10 empty      -> full
//   (0, 1) both uniform                        -> ground
//   (1, 1) both varied                         -> var, k = 10
//   (2, 1) layer 1 varied with one NoData cell, layer 10 uniform -> var, k = 10
// and the rest of the tile, beyond the raster, NoData -> ground.
TEST_P(RoundTrip, ImportLoadsWithoutWarningAndExportGivesTheValuesBack) {
    const TypeCase& c = GetParam();
    // Layer-1 value of pixel (x, y): bx and by pick the 8 x 8 block and i numbers the cell inside
    // it column by column, so (9, 3) is in block (1, 0) with i = 8 * 1 + 3 = 11.
    const auto first = [&](int x, int y) -> double {
        const int bx = x / 8;
        const int by = y / 8;
        const int i = 8 * (x % 8) + y % 8;
        if (by == 0 && bx == 0) {
            return 100;
        }
        if (by == 0 && bx == 1) {
            // The 64 cells of block (1, 0) cycle through the specials by i modulo their count, so
            // each special, NaN and the NoData value among them, appears several times.
            return c.specials[static_cast<std::size_t>(i) % c.specials.size()];
        }
        if (by == 1 && bx == 0) {
            return 7;
        }
        // Cell i = 5 of block (2, 1) is pixel (16, 13): the only cell with a layer-10 value but no
        // layer-1 value, which is the source of the one-cell warning below.
        if (by == 1 && bx == 2 && i == 5) {
            return c.noData;
        }
        // Varied heights from 11 * bx up to 3 * 63 + 22 = 211, all inside the range a tile holds.
        return 3 * i + 11 * bx;
    };
    // Layer-10 value: NoData across the top row of blocks, uniform 0 in block (0, 1), uniform 5 in
    // block (2, 1), varied in block (1, 1).
    const auto tenth = [&](int x, int y) -> double {
        const int bx = x / 8;
        const int by = y / 8;
        const int i = 8 * (x % 8) + y % 8;
        if (by == 0) {
            return c.noData;
        }
        if (bx == 0) {
            return 0;
        }
        if (bx == 2) {
            return 5;
        }
        // Past the top of the range in some cells, in layer 10 alone or in both layers.
        return i == 9 ? 16384 : i == 10 ? 30000 : 2 * i + 1;
    };
    const Folder folder;
    // NoData reaches GDAL as an integer string; every case's NoData is a whole number, so the cast
    // loses nothing.
    const std::string tif = makeGeoTiff(
        folder, "raster", 24, 16, 2, c.type,
        [&](int b, int x, int y) { return b == 1 ? first(x, y) : tenth(x, y); },
        std::to_string(static_cast<long long>(c.noData)));
    ImportOptions options;
    options.layer10Band = 2;
    const ImportedTile tile = importRaster(tif, options);

    // A cell is counted once even if both of its layers clamp; in block (1, 0) only layer 1 can
    // clamp, since layer 10 is NoData there.
    std::int64_t clamped = 0;
    for (int x = 0; x < 24; ++x) {
        for (int y = 0; y < 16; ++y) {
            clamped += clamps(first(x, y), c.noData) || clamps(tenth(x, y), c.noData) ? 1 : 0;
        }
    }
    std::vector<std::string> expectedWarnings;
    if (clamped > 0) {
        expectedWarnings.push_back("Warning: " + std::to_string(clamped) +
                                   " cells were clamped to -16384..16383, the heights a tile "
                                   "can hold.");
    }
    // The NaN and NoData specials sit in block (1, 0), where layer 10 is empty too, so (16, 13)
    // stays the single such cell for every type.
    expectedWarnings.push_back("Warning: 1 cell has a layer-10 value but no layer-1 value; a "
                               "tile cannot leave layer 1 empty below a value in layer 10 "
                               "there, so layer 1 holds -16384.");
    EXPECT_EQ(tile.warnings, expectedWarnings);

    // loadBytes returns the loader's report lines; none may be a warning, and the last two hold
    // the block counts.
    const std::vector<std::string> lines = loadBytes(tile.bytes);
    EXPECT_EQ(warningsOf(lines), std::vector<std::string>{});
    // Four blocks need more than a ground block: one full and three var blocks.
    EXPECT_EQ(lines.at(lines.size() - 2), "Count of fixed blocks: 65533");
    // With 2048 / 8 = 256 blocks each way there are 65536 blocks: the three var blocks leave 65533
    // fixed blocks, and the four non-ground blocks leave 65532 ground blocks.
    EXPECT_EQ(lines.at(lines.size() - 1), "Count of ground blocks: 65532");

    // Predicts any cell's value in any layer; beyond the 24 x 16 raster, every layer is NoData.
    const auto expectedCell = [&](int x, int y, int layer) -> std::int16_t {
        if (x >= 24 || y >= 16) {
            return NoData;
        }
        const std::int16_t l1 = expectedHeight(first(x, y), c.noData);
        const std::int16_t l10 = expectedHeight(tenth(x, y), c.noData);
        // A var cell with a layer-10 value writes layers 1 to 10; the lowest height stands in
        // where it has none. Only block (0, 1) of those is a ground block.
        const bool tenLayers = l10 != NoData && !(x < 8 && y >= 8);
        if (layer == 1) {
            // Only (16, 13) takes this branch: its missing layer-1 height becomes -16384, as the
            // import warning says.
            return l1 == NoData && tenLayers ? -16384 : l1;
        }
        if (layer == 10) {
            return l10;
        }
        // Layers 2 to 9 never come from the raster: they read -16384 beneath a written layer-10
        // value and NoData elsewhere; block (1, 1) cell i = 9, for example, has layer 1 = 38,
        // layers 2 to 9 at -16384 and layer 10 clamped to 16383.
        return tenLayers ? -16384 : NoData;
    };
    // The 32 x 24 sweep covers the raster plus one block of margin past its east and south edges.
    for (int x = 0; x < 32; ++x) {
        for (int y = 0; y < 24; ++y) {
            for (int layer = 1; layer <= 10; ++layer) {
                ASSERT_EQ(grid().read(x, y, layer), expectedCell(x, y, layer))
                    << "cell " << x << "," << y << " layer " << layer;
            }
        }
    }
    // Spot checks far from the raster; only points outside 24 x 16 are tested, so (0, 0) is
    // skipped.
    for (int x : {0, 100, 2047}) {
        for (int y : {0, 700, 2047}) {
            if (x >= 24 || y >= 16) {
                EXPECT_EQ(grid().read(x, y, 1), NoData);
                EXPECT_EQ(grid().read(x, y, 10), NoData);
            }
        }
    }

    const std::string exported = folder / "export.tif";
    ExportOptions layers;
    layers.layers = {1, 10};
    // Layer 1 becomes band 1 and layer 10 band 2; readBands gets both back through GDAL as Int16,
    // and the whole tile is compared.
    exportTo(exported, layers);
    const Bands bands = readBands(exported);
    ASSERT_EQ(bands.values.size(), 2u);
    for (int x = 0; x < Size; ++x) {
        for (int y = 0; y < Size; ++y) {
            ASSERT_EQ(bands.at(1, x, y), grid().read(x, y, 1)) << x << "," << y;
            ASSERT_EQ(bands.at(2, x, y), grid().read(x, y, 10)) << x << "," << y;
        }
    }
}

// Each case runs the same test, and the last lambda puts the type's name on each instance. UInt16
// holds no negatives, so its specials test only the top: 16384 and 65534 clamp to 16383, and 65535
// is its NoData.
INSTANTIATE_TEST_SUITE_P(
    EveryReadPath, RoundTrip,
    ::testing::Values(
        TypeCase{Type::Float32,
                 -9999,
                 {-16384, 16383, -16385, 16384, 1e6, -1e6, 2.5, -2.5, 2.4, -0.6, NaN, -9999}},
        TypeCase{Type::Int16, -32768, {-16384, 16383, -16385, 16384, 32767, -32767, 0, -32768}},
        TypeCase{Type::Int32, -99999, {-16384, 16383, -16385, 16384, 100000, -100000, -99999}},
        TypeCase{Type::UInt16, 65535, {0, 16383, 16384, 65534, 1, 65535}}),
    [](const ::testing::TestParamInfo<TypeCase>& param) {
        return std::string(infoOf(param.param.type).name);
    });

// The ramp holds x % 1000 + y, at most 999 + 19 = 1018, so no value clamps and each pixel is
// recognizable by its column and row.
TEST(Import, OffsetPlacesThePixelsAndLeavesTheRestNoData) {
    const Folder folder;
    const std::string tif = makeGeoTiff(folder, "ramp", 3000, 20, 1, Type::Int16,
                                        [](int, int x, int y) { return x % 1000 + y; });
    struct Row {
        std::int64_t column;
        std::int64_t row;
    };
    // The offsets cover none, inside, negative, and near the east edge; with (2990, 0), tile
    // columns 0 to 9 read pixels 2990 to 2999, and column 10 onward is NoData.
    for (const Row& r : {Row{0, 0}, Row{1000, 5}, Row{-10, -3}, Row{2990, 0}}) {
        ImportOptions options;
        options.column = r.column;
        options.row = r.row;
        const ImportedTile tile = importRaster(tif, options);
        EXPECT_EQ(tile.warnings, std::vector<std::string>{});
        loadBytes(tile.bytes);
        for (int x : {0, 9, 10, 11, 1999, 2047}) {
            for (int y : {0, 2, 3, 16, 17, 30}) {
                const std::int64_t px = r.column + x;
                const std::int64_t py = r.row + y;
                // Tile cell (x, y) shows pixel (column + x, row + y); with (-10, -3), cell (9, 2)
                // maps to pixel (-1, -1) and is NoData, while cell (10, 3) reads pixel (0, 0),
                // which is 0.
                const bool inside = px >= 0 && px < 3000 && py >= 0 && py < 20;
                EXPECT_EQ(grid().read(x, y, 1), inside ? px % 1000 + py : NoData)
                    << "offset " << r.column << "," << r.row << " cell " << x << "," << y;
            }
        }
    }

    ImportOptions outside;
    outside.column = 5000;
    const ImportedTile empty = importRaster(tif, outside);
    // Column 5000 lies past the raster's 3000 pixels, so nothing lands in the tile; the import
    // warns rather than throwing.
    EXPECT_EQ(empty.warnings, std::vector<std::string>{"Warning: no pixel of the raster falls "
                                                       "inside the tile at that offset; every "
                                                       "cell is NoData."});
    EXPECT_EQ(empty.bytes.size(), 18u + 6u * 65536u);
}

TEST(Import, FitResamplesTheWholeRasterBilinearly) {
    const Folder folder;
    // Two columns, 0 in the west and 100 in the east; one NoData row at the bottom.
    const std::string tif = makeGeoTiff(
        folder, "two", 2, 3, 1, Type::Float32,
        [](int, int x, int y) { return y == 2 ? -1.0 : 100.0 * x; }, "-1");
    // Fit stretches the 2 x 3 raster over the whole tile, so each pixel spans 1024 cells across
    // and about 683 down.
    ImportOptions options;
    options.fit = true;
    const ImportedTile tile = importRaster(tif, options);
    EXPECT_EQ(tile.warnings, std::vector<std::string>{});
    loadBytes(tile.bytes);
    // Cells west of the first pixel's center take its 0, and cells east of the second pixel's
    // center take 100.
    EXPECT_EQ(grid().read(0, 0, 1), 0);
    EXPECT_EQ(grid().read(2047, 0, 1), 100);
    // Cell 1024's center maps to pixel x = 1024.5 * 2 / 2048, about 1.0005, just past half way
    // between the pixel centers 0.5 and 1.5; that gives 50.05, which rounds to 50.
    EXPECT_EQ(grid().read(1024, 0, 1), 50);
    for (int x = 1; x < Size; ++x) {
        ASSERT_GE(grid().read(x, 100, 1), grid().read(x - 1, 100, 1)) << x;
    }
    // The south third is the NoData row.
    EXPECT_EQ(grid().read(1024, 2047, 1), NoData);
    // Row 1000 lies in the middle pixel row, away from the NoData row, so it holds heights.
    EXPECT_NE(grid().read(1024, 1000, 1), NoData);
}

// A .npy file: the header, padded as NumPy pads it, then the values.
std::vector<std::uint8_t> npy(const std::string& descr, bool fortran, const std::string& shape,
                              const std::vector<std::uint8_t>& data) {
    // The dict text is built as NumPy writes it, with descr, order flag and shape inserted as
    // given, so malformed headers can be made too.
    std::string text = "{'descr': '" + descr +
                       "', 'fortran_order': " + (fortran ? "True" : "False") +
                       ", 'shape': " + shape + ", }";
    // Pads with spaces until the 10 prelude bytes, the text and its closing newline fill a
    // multiple of 64; a 66-character dict gets 51 spaces, since 10 + 117 + 1 = 128.
    while ((10 + text.size() + 1) % 64 != 0) {
        text += ' ';
    }
    text += '\n';
    // Magic, then version 1.0, whose header length takes two bytes, low byte first.
    std::vector<std::uint8_t> bytes{0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0};
    bytes.push_back(static_cast<std::uint8_t>(text.size() & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

TEST(Import, NumpyArraysInEitherOrderAndByteOrder) {
    // A 2 x 3 array (rows, columns) holding 10 * row + column.
    std::vector<std::uint8_t> cOrder;
    std::vector<std::uint8_t> fortranOrder;
    std::vector<std::uint8_t> bigEndianFloats;
    // cOrder walks rows then columns, and fortranOrder below walks columns then rows. The
    // big-endian copy reverses each float's host bytes, which gives '>f4' order on a little-endian
    // host.
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            putValue(cOrder, Type::Int16, 10 * r + c);
            const float f = static_cast<float>(10 * r + c);
            std::uint8_t b[4];
            std::memcpy(b, &f, 4);
            bigEndianFloats.insert(bigEndianFloats.end(), {b[3], b[2], b[1], b[0]});
        }
    }
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 2; ++r) {
            putValue(fortranOrder, Type::Int16, 10 * r + c);
        }
    }
    for (const auto& bytes :
         {npy("<i2", false, "(2, 3)", cOrder), npy("<i2", true, "(2, 3)", fortranOrder),
          npy(">f4", false, "(2, 3)", bigEndianFloats)}) {
        // Each array must land with column c at x and row r at y, whatever its storage order or
        // byte order.
        TempFile file(bytes, ".npy");
        loadBytes(importRaster(file.path(), {}).bytes);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(grid().read(c, r, 1), 10 * r + c) << c << "," << r;
            }
        }
        // The cells just past the third column and past the second row stay NoData.
        EXPECT_EQ(grid().read(3, 0, 1), NoData);
        EXPECT_EQ(grid().read(0, 2, 1), NoData);
    }

    struct Bad {
        std::vector<std::uint8_t> bytes;
        std::string reason;
    };
    // The bad cases are: a complex type; a single dimension; a 20 x 30 shape needing 1200 bytes
    // where only 12 follow; and bytes without NumPy's magic.
    const Bad bad[] = {
        {npy("<c8", false, "(2, 3)", cOrder), "it holds NumPy values of type '<c8'"},
        {npy("<i2", false, "(6,)", cOrder), "the NumPy array has 1 dimensions"},
        {npy("<i2", false, "(20, 30)", cOrder), "the file is shorter than its NumPy header says"},
        {{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}, "it is no NumPy .npy array"},
    };
    for (const Bad& b : bad) {
        TempFile file(b.bytes, ".npy");
        // ADD_FAILURE is reached only if importRaster returns; it prints the reason the import
        // should have failed with.
        try {
            importRaster(file.path(), {});
            ADD_FAILURE() << b.reason;
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find("Cannot read \"" + file.path() + "\": "),
                      std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what()).find(b.reason), std::string::npos) << error.what();
        }
    }
}

// The real elevation model the run command turns into samples/terrain.dat.
TEST(Import, TheRealTerrainSampleFitsWithoutWarnings) {
    const std::string archive =
        "/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz";
    // Skipped, not failed, where matplotlib's sample data is absent.
    if (!fs::exists(archive)) {
        GTEST_SKIP() << archive << " is not installed";
    }
    ImportOptions options;
    options.fit = true;
    // GDAL's /vsizip/{archive}/member path reads elevation.npy straight out of the .npz archive.
    const ImportedTile tile = importRaster("/vsizip/{" + archive + "}/elevation.npy", options);
    EXPECT_EQ(tile.warnings, std::vector<std::string>{});
    EXPECT_EQ(warningsOf(loadBytes(tile.bytes)), std::vector<std::string>{});
    std::int16_t lowest = 32767;
    std::int16_t highest = -32768;
    // Sampling every seventh cell each way scans about 293 x 293 cells instead of the whole tile.
    for (int x = 0; x < Size; x += 7) {
        for (int y = 0; y < Size; y += 7) {
            lowest = std::min(lowest, grid().read(x, y, 1));
            highest = std::max(highest, grid().read(x, y, 1));
        }
    }
    // The model's heights run from 236 m to 1076 m.
    EXPECT_GE(lowest, 236);
    // The last check shows the fit kept the relief instead of flattening it.
    EXPECT_LE(highest, 1076);
    EXPECT_GT(highest - lowest, 500);
}

TEST(Export, TheSampleTileBandByBandCellByCell) {
    const Folder folder;
    // The default export must hold all fifteen layers, band n being layer n.
    loadBytes(makeSampleTile(3));
    exportTo(folder / "sample.tif");
    expectBandsHoldTheGrid(folder / "sample.tif",
                           {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
}

TEST(Export, ADamagedTileInChosenLayersAsTiledGeoTiff) {
    const Folder folder;
    const std::string tile = std::string(MORVELIN_DAMAGED_DIR) + "/subindicator-16.dat";
    loadBytes(bytesOf(tile));
    // The damaged tile writes layers 11 to 15 of its first cell.
    ASSERT_EQ(grid().read(0, 0, 12), 5);
    ExportOptions options;
    options.format = GeoFormat::GTiff;
    // Bands follow the listed order, not layer order: band 1 is layer 12, band 2 is layer 1, band
    // 3 is layer 10.
    options.layers = {12, 1, 10};
    exportTo(folder / "damaged.tif", options);
    expectBandsHoldTheGrid(folder / "damaged.tif", options.layers);
}

} // namespace
} // namespace morvelin
