// GeoTIFF out and any raster in. Rasters are made and read back with GDAL's own tools
// (gdal_translate, gdalinfo), so these tests hold our files against GDAL rather than against
// our own reading of them.

#include "base/Error.h"
#include "base/OutputFile.h"
#include "dat/DatReader.h"
#include "dat/DatWriter.h"
#include "dat/SampleTile.h"
#include "geo/Geo.h"
#include "tests/TempFile.h"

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

using Folder = test::TempFolder;

namespace fs = std::filesystem;
using test::TempFile;

// Tests the import and export functions and the morvelin-cli commands, checking their files with
// GDAL's gdal_translate and gdalinfo. run sends each command line through the shell and captures
// its status, standard output and standard error in a temporary folder. Test rasters start as raw
// ENVI files that putValue fills and makeGeoTiff turns into GeoTIFF, and readBands turns any
// raster back into Int16 planes. grid() is one grid for the whole process; loadBytes clears part
// of it before each load, so every check reads it right after its own load. The tests cover round
// trips over four sample types, offsets, fitting, NumPy input, export layout and georeferencing,
// several tiles and workers, the helper program, and the errors each command reports.
constexpr int Size = CellGrid::Size;
constexpr std::int16_t NoData = CellGrid::NoDataValue;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Wraps text in single quotes for the POSIX shell; each ' inside becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s', and spaces or $ pass through literally.
std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// status is the exit code, or -1 when the shell ended by a signal; out and err hold the two
// streams in full.
struct Ran {
    int status;
    std::string out;
    std::string err;
};

// Runs a command line through the shell and gives its status and both outputs.
Ran run(const std::string& command) {
    const Folder folder;
    const std::string out = folder / "out";
    const std::string err = folder / "err";
    // std::system gives back only a wait status, so both streams go to files; the command itself
    // is pasted unquoted, so callers quote its parts.
    const int raw = std::system((command + " >" + quote(out) + " 2>" + quote(err)).c_str());
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // The wait status is decoded with WIFEXITED and WEXITSTATUS, and both files are read inside
    // the return expression, before folder goes out of scope.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

Ran cli(const std::string& arguments) {
    // Only the program path is quoted here; the arguments arrive as one string the caller has
    // already quoted.
    return run(quote(MORVELIN_CLI) + " " + arguments);
}

std::vector<std::uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sample types of a raster made for a test, with the ENVI number GDAL knows them by.
enum class Type { Int16, UInt16, Int32, Float32 };

// envi is the data type code written into the ENVI header, size the bytes per sample, and name the
// GDAL type name, also used for test names.
struct TypeInfo {
    int envi;
    int size;
    const char* name;
};

TypeInfo infoOf(Type type) {
    switch (type) {
    case Type::Int16:
        return {2, 2, "Int16"};
    case Type::UInt16:
        return {12, 2, "UInt16"};
    case Type::Int32:
        return {3, 4, "Int32"};
    case Type::Float32:
        return {4, 4, "Float32"};
    }
    return {};
}

void putValue(std::vector<std::uint8_t>& out, Type type, double v) {
    // Converts v to the type and appends its bytes in host order, which the header declares
    // little-endian with byte order = 0; only the first size bytes of the 4-byte buffer are
    // appended.
    std::uint8_t bytes[4] = {};
    switch (type) {
    case Type::Int16: {
        const auto s = static_cast<std::int16_t>(v);
        std::memcpy(bytes, &s, 2);
        break;
    }
    case Type::UInt16: {
        const auto s = static_cast<std::uint16_t>(v);
        std::memcpy(bytes, &s, 2);
        break;
    }
    case Type::Int32: {
        const auto s = static_cast<std::int32_t>(v);
        std::memcpy(bytes, &s, 4);
        break;
    }
    case Type::Float32: {
        const auto s = static_cast<float>(v);
        std::memcpy(bytes, &s, 4);
        break;
    }
    }
    out.insert(out.end(), bytes, bytes + infoOf(type).size);
}

using Values = std::function<double(int band, int x, int y)>;

// A GeoTIFF made by GDAL from raw values: band b's pixel (x, y) holds values(b, x, y).
std::string makeGeoTiff(const Folder& folder, const std::string& name, int width, int height,
                        int bands, Type type, const Values& values,
                        const std::string& noData = "") {
    // Samples go band by band, then row by row, then x, the band-sequential order that interleave
    // = bsq states in the header.
    std::vector<std::uint8_t> raw;
    for (int b = 1; b <= bands; ++b) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                putValue(raw, type, values(b, x, y));
            }
        }
    }
    const std::string rawPath = folder / (name + ".bin");
    std::ofstream(rawPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    // The .hdr beside the .bin is what lets GDAL's ENVI driver read the raw file.
    std::ofstream(folder / (name + ".hdr"))
        << "ENVI\nsamples = " << width << "\nlines = " << height << "\nbands = " << bands
        << "\nheader offset = 0\nfile type = ENVI Standard\ndata type = " << infoOf(type).envi
        << "\ninterleave = bsq\nbyte order = 0\n";
    const std::string tif = folder / (name + ".tif");
    // -a_nodata is added only when noData is given; a failed translation is reported through
    // EXPECT, and the path is returned anyway.
    const Ran made = run("gdal_translate -q -of GTiff" +
                         (noData.empty() ? std::string() : " -a_nodata " + noData) + " " +
                         quote(rawPath) + " " + quote(tif));
    EXPECT_EQ(made.status, 0) << made.err;
    return tif;
}

// Every band of a raster as GDAL reads it, as Int16: band b's pixel (x, y) is at
// [b - 1][y * width + x].
struct Bands {
    // width and height come from gdalinfo; values holds one plane per band.
    int width = 0;
    int height = 0;
    std::vector<std::vector<std::int16_t>> values;
    // Checked indexing: a band or pixel out of range throws std::out_of_range.
    std::int16_t at(int band, int x, int y) const {
        return values.at(static_cast<std::size_t>(band - 1))
            .at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x));
    }
};

Bands readBands(const std::string& raster) {
    const Folder folder;
    const std::string raw = folder / "bands.bin";
    // Every raster is converted to Int16, so it compares with grid cells directly; BSQ keeps each
    // band in one contiguous plane.
    const Ran translated = run("gdal_translate -q -of ENVI -ot Int16 -co INTERLEAVE=BSQ " +
                               quote(raster) + " " + quote(raw));
    EXPECT_EQ(translated.status, 0) << translated.err;
    // gdalinfo -json gives size as [width, height] and one entry per band.
    const nlohmann::json info = nlohmann::json::parse(run("gdalinfo -json " + quote(raster)).out);
    Bands bands;
    bands.width = info.at("size").at(0).get<int>();
    bands.height = info.at("size").at(1).get<int>();
    const std::vector<std::uint8_t> bytes = bytesOf(raw);
    const std::size_t plane =
        static_cast<std::size_t>(bands.width) * static_cast<std::size_t>(bands.height);
    const std::size_t count = info.at("bands").size();
    // Two bytes per Int16 sample; a 2048 x 2048 export with 2 bands must be 2 * 2048 * 2048 * 2 =
    // 16 MiB.
    EXPECT_EQ(bytes.size(), 2 * plane * count);
    // The size condition keeps memcpy inside the buffer when the byte count was wrong; values then
    // stays empty.
    for (std::size_t b = 0; b < count && bytes.size() >= 2 * plane * count; ++b) {
        std::vector<std::int16_t> values(plane);
        // Band b's plane starts at byte 2 * plane * b, and its bytes are copied as host-order
        // int16.
        std::memcpy(values.data(), bytes.data() + 2 * plane * b, 2 * plane);
        bands.values.push_back(std::move(values));
    }
    return bands;
}

// One grid for the whole test process, built on first use; tests share it and overwrite it by
// loading.
CellGrid& grid() {
    static CellGrid cells;
    return cells;
}

std::vector<std::string> warningsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> warnings;
    for (const std::string& line : lines) {
        // rfind from position 0 only tests whether the line starts with the prefix.
        if (line.rfind("Warning: ", 0) == 0) {
            warnings.push_back(line);
        }
    }
    return warnings;
}

// Loads a tile's bytes into the grid, as a fresh process would; gives the report.
std::vector<std::string> loadBytes(const std::vector<std::uint8_t>& bytes) {
    // Sets entries 10 to 14 of every cell to 0 before loading, so values an earlier test left
    // there in the shared grid cannot show up in this load.
    for (int x = 0; x < Size; ++x) {
        for (int y = 0; y < Size; ++y) {
            std::fill(grid().cell(x, y) + 10, grid().cell(x, y) + 15, std::int16_t{0});
        }
    }
    // loadDat reads from a path, so the bytes go through a temporary file; the report lines
    // loadDat returns are handed back.
    TempFile file(bytes);
    TDatHeader header;
    return loadDat(file.path(), grid(), header);
}

// The height a raster value becomes: NoData for the raster's NoData and NaN, else rounded half
// away from zero and clamped to what a tile holds.
std::int16_t expectedHeight(double v, double noData) {
    // NaN never equals the NoData value, so isnan catches it before that comparison.
    if (std::isnan(v) || v == noData) {
        return NoData;
    }
    // For example, 16384.4 rounds to 16384 and clamps to 16383, while -0.6 rounds to -1, not 0.
    return static_cast<std::int16_t>(std::clamp(std::round(v), -16384.0, 16383.0));
}

bool clamps(double v, double noData) {
    // A value counts as clamped only when its rounded form leaves -16384..16383; NaN and the
    // raster's NoData are left out, as expectedHeight leaves them out.
    return !std::isnan(v) && v != noData && (std::round(v) < -16384 || std::round(v) > 16383);
}

void exportTo(const std::string& path, const ExportOptions& options = {}) {
    // The grid goes to the temporary path first; commit follows only a successful exportGrid.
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

// Lets gtest show a TypeCase by its type name.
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
    // Band 1 by 8 x 8 block: 100 in (0, 0), the specials in (1, 0), 7 in (0, 1), and 3 * i + 11 *
    // bx elsewhere. Cell (17, 2) of block (2, 0), for example, has i = 8 * 1 + 2 = 10 and height
    // 52.
    const auto first = [&](int x, int y) -> double {
        const int bx = x / 8;
        const int by = y / 8;
        const int i = 8 * (x % 8) + y % 8;
        if (by == 0 && bx == 0) {
            return 100;
        }
        if (by == 0 && bx == 1) {
            // i modulo the count cycles the specials over the block's 64 cells.
            return c.specials[static_cast<std::size_t>(i) % c.specials.size()];
        }
        if (by == 1 && bx == 0) {
            return 7;
        }
        if (by == 1 && bx == 2 && i == 5) {
            // The one hole in layer 1 under a layer-10 value, at pixel (16, 13).
            return c.noData;
        }
        return 3 * i + 11 * bx;
    };
    // Band 2: NoData across the top blocks, 0 in block (0, 1), 5 in block (2, 1). Block (1, 1)
    // holds 2 * i + 1, except 16384 at i = 9 and 30000 at i = 10, which both clamp to 16383.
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
    const std::string tif = makeGeoTiff(
        folder, "raster", 24, 16, 2, c.type,
        [&](int b, int x, int y) { return b == 1 ? first(x, y) : tenth(x, y); },
        std::to_string(static_cast<long long>(c.noData)));
    ImportOptions options;
    // Band 2 of the raster is read into layer 10.
    options.layer10Band = 2;
    const ImportedTile tile = importRaster(tif, options);

    std::int64_t clamped = 0;
    // Counts cells, not values: a cell counts once however many of its layers clamp. For Int16,
    // -16385, 16384, 32767 and -32767 in block (1, 0) each clamp wherever they land.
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
    // Expected for every type, after the clamp warning when there is one.
    expectedWarnings.push_back("Warning: 1 cell has a layer-10 value but no layer-1 value; a "
                               "tile cannot leave layer 1 empty below a value in layer 10 "
                               "there, so layer 1 holds -16384.");
    EXPECT_EQ(tile.warnings, expectedWarnings);

    // The tile must load without warnings, and its report ends with the fixed-block and
    // ground-block counts.
    const std::vector<std::string> lines = loadBytes(tile.bytes);
    EXPECT_EQ(warningsOf(lines), std::vector<std::string>{});
    // Four blocks need more than a ground block: one full and three var blocks.
    EXPECT_EQ(lines.at(lines.size() - 2), "Count of fixed blocks: 65533");
    // 256 x 256 blocks of 8 x 8 cells make 65536; minus the 3 var blocks that is 65533 fixed,
    // minus all 4 non-ground blocks 65532 ground.
    EXPECT_EQ(lines.at(lines.size() - 1), "Count of ground blocks: 65532");

    // Expected value of each cell and layer, derived only from first, tenth and the block rules.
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
            // (16, 13) alone has tenLayers and no layer-1 value, and reads -16384.
            return l1 == NoData && tenLayers ? -16384 : l1;
        }
        if (layer == 10) {
            return l10;
        }
        // Layers 2 to 9 are -16384 beneath a layer-10 value outside block (0, 1), and NoData
        // otherwise.
        return tenLayers ? -16384 : NoData;
    };
    // The sweep reaches one block beyond the raster on the east and south.
    for (int x = 0; x < 32; ++x) {
        for (int y = 0; y < 24; ++y) {
            for (int layer = 1; layer <= 10; ++layer) {
                ASSERT_EQ(grid().read(x, y, layer), expectedCell(x, y, layer))
                    << "cell " << x << "," << y << " layer " << layer;
            }
        }
    }
    // Far cells must be NoData in both layers.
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
    // Only layers 1 and 10 are exported, in that order, as bands 1 and 2.
    exportTo(exported, layers);
    const Bands bands = readBands(exported);
    ASSERT_EQ(bands.values.size(), 2u);
    // All 2048 x 2048 cells are compared through GDAL's Int16 reading of the export.
    for (int x = 0; x < Size; ++x) {
        for (int y = 0; y < Size; ++y) {
            ASSERT_EQ(bands.at(1, x, y), grid().read(x, y, 1)) << x << "," << y;
            ASSERT_EQ(bands.at(2, x, y), grid().read(x, y, 10)) << x << "," << y;
        }
    }
}

// Float32 adds NaN and ties such as 2.5 to test rounding; Int16 and Int32 carry their own NoData
// among the specials; UInt16 stops at 65534 because 65535 is its NoData.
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
        // The instance name suffix, so a failure shows which type failed.
        return std::string(infoOf(param.param.type).name);
    });

TEST(Import, OffsetPlacesThePixelsAndLeavesTheRestNoData) {
    const Folder folder;
    // 3000 x 20 pixels of x % 1000 + y, at most 1018, so each value is recognizable and none
    // clamps.
    const std::string tif = makeGeoTiff(folder, "ramp", 3000, 20, 1, Type::Int16,
                                        [](int, int x, int y) { return x % 1000 + y; });
    struct Row {
        std::int64_t column;
        std::int64_t row;
    };
    // No offset, an inner one, a negative one, and one reaching past the raster's east edge.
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
                // With offset (1000, 5), cell (11, 3) reads pixel (1011, 8) = 11 + 8 = 19, while
                // cell (1999, 17) maps to pixel row 22 and is NoData.
                const bool inside = px >= 0 && px < 3000 && py >= 0 && py < 20;
                EXPECT_EQ(grid().read(x, y, 1), inside ? px % 1000 + py : NoData)
                    << "offset " << r.column << "," << r.row << " cell " << x << "," << y;
            }
        }
    }

    ImportOptions outside;
    outside.column = 5000;
    const ImportedTile empty = importRaster(tif, outside);
    // No pixel lands at column 5000 of a 3000-wide raster; the import warns rather than fails.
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
    ImportOptions options;
    // Fit resamples the whole raster onto the tile instead of placing pixels one to one.
    options.fit = true;
    const ImportedTile tile = importRaster(tif, options);
    EXPECT_EQ(tile.warnings, std::vector<std::string>{});
    loadBytes(tile.bytes);
    // Cell 0 lies west of the first pixel center and takes its 0; cell 2047 lies east of the
    // second and takes 100.
    EXPECT_EQ(grid().read(0, 0, 1), 0);
    EXPECT_EQ(grid().read(2047, 0, 1), 100);
    // Cell 1024's center is at pixel x = 1024.5 * 2 / 2048, about 1.0005, a little past half way
    // between the centers 0.5 and 1.5; that gives 50.05, which rounds to 50.
    EXPECT_EQ(grid().read(1024, 0, 1), 50);
    for (int x = 1; x < Size; ++x) {
        ASSERT_GE(grid().read(x, 100, 1), grid().read(x - 1, 100, 1)) << x;
    }
    // The south third is the NoData row.
    EXPECT_EQ(grid().read(1024, 2047, 1), NoData);
    // y = 1000 falls in the middle pixel row, away from the NoData row.
    EXPECT_NE(grid().read(1024, 1000, 1), NoData);
}

// A .npy file: the header, padded as NumPy pads it, then the values.
std::vector<std::uint8_t> npy(const std::string& descr, bool fortran, const std::string& shape,
                              const std::vector<std::uint8_t>& data) {
    // Built as NumPy writes the dict, with descr, order flag and shape inserted as given so bad
    // headers can be made.
    std::string text = "{'descr': '" + descr +
                       "', 'fortran_order': " + (fortran ? "True" : "False") +
                       ", 'shape': " + shape + ", }";
    // Padding makes prelude, text and newline fill a multiple of 64 bytes; a 66-character dict
    // gets 51 spaces, 10 + 117 + 1 = 128.
    while ((10 + text.size() + 1) % 64 != 0) {
        text += ' ';
    }
    text += '\n';
    // Magic and version 1.0, which stores a two-byte header length, low byte first.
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
    // C order stores each row in turn, the Fortran loop below each column in turn; both hold 10 *
    // r + c.
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            putValue(cOrder, Type::Int16, 10 * r + c);
            const float f = static_cast<float>(10 * r + c);
            std::uint8_t b[4];
            std::memcpy(b, &f, 4);
            // Reversing the host bytes of each float gives big-endian order on a little-endian
            // host, matching the '>f4' descr.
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
        TempFile file(bytes, ".npy");
        // Default options mean no offset and no fit, so array column c lands at x = c and row r at
        // y = r.
        loadBytes(importRaster(file.path(), {}).bytes);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(grid().read(c, r, 1), 10 * r + c) << c << "," << r;
            }
        }
        // Cells just beyond column 2 and row 1 must stay NoData.
        EXPECT_EQ(grid().read(3, 0, 1), NoData);
        EXPECT_EQ(grid().read(0, 2, 1), NoData);
    }

    struct Bad {
        std::vector<std::uint8_t> bytes;
        std::string reason;
    };
    // A complex type, one dimension, a 20 x 30 Int16 shape needing 1200 bytes against the 12
    // written, and bytes without the NumPy magic.
    const Bad bad[] = {
        {npy("<c8", false, "(2, 3)", cOrder), "it holds NumPy values of type '<c8'"},
        {npy("<i2", false, "(6,)", cOrder), "the NumPy array has 1 dimensions"},
        {npy("<i2", false, "(20, 30)", cOrder), "the file is shorter than its NumPy header says"},
        {{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}, "it is no NumPy .npy array"},
    };
    for (const Bad& b : bad) {
        TempFile file(b.bytes, ".npy");
        // Every bad file must throw; reaching ADD_FAILURE means importRaster accepted it.
        try {
            importRaster(file.path(), {});
            ADD_FAILURE() << b.reason;
        } catch (const Error& error) {
            // The message must both name the file in the 'Cannot read' form and contain the
            // specific reason.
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
    // Needs matplotlib's installed sample data and is skipped without it.
    if (!fs::exists(archive)) {
        GTEST_SKIP() << archive << " is not installed";
    }
    ImportOptions options;
    options.fit = true;
    // /vsizip/{archive}/member is GDAL's path for one member of a zip archive, which an .npz is.
    const ImportedTile tile = importRaster("/vsizip/{" + archive + "}/elevation.npy", options);
    EXPECT_EQ(tile.warnings, std::vector<std::string>{});
    EXPECT_EQ(warningsOf(loadBytes(tile.bytes)), std::vector<std::string>{});
    std::int16_t lowest = 32767;
    std::int16_t highest = -32768;
    // Every seventh cell each way keeps the scan to about 293 x 293 cells.
    for (int x = 0; x < Size; x += 7) {
        for (int y = 0; y < Size; y += 7) {
            lowest = std::min(lowest, grid().read(x, y, 1));
            highest = std::max(highest, grid().read(x, y, 1));
        }
    }
    // The model's heights run from 236 m to 1076 m.
    EXPECT_GE(lowest, 236);
    EXPECT_LE(highest, 1076);
    // A spread above 500 shows the fit kept the relief.
    EXPECT_GT(highest - lowest, 500);
}

// Every band of an export holds the grid's layer, cell for cell.
void expectBandsHoldTheGrid(const std::string& exported, const std::vector<int>& layers) {
    // Size and band count are asserted first, then band b + 1 must equal layers[b] cell for cell;
    // an ASSERT failure here returns from this helper only.
    const Bands bands = readBands(exported);
    ASSERT_EQ(bands.width, Size);
    ASSERT_EQ(bands.height, Size);
    ASSERT_EQ(bands.values.size(), layers.size());
    for (std::size_t b = 0; b < layers.size(); ++b) {
        for (int x = 0; x < Size; ++x) {
            for (int y = 0; y < Size; ++y) {
                ASSERT_EQ(bands.at(static_cast<int>(b) + 1, x, y), grid().read(x, y, layers[b]))
                    << "layer " << layers[b] << " cell " << x << "," << y;
            }
        }
    }
}

TEST(Export, TheSampleTileBandByBandCellByCell) {
    const Folder folder;
    // The export default holds all fifteen layers, compared in layer order.
    loadBytes(makeSampleTile(3));
    exportTo(folder / "sample.tif");
    expectBandsHoldTheGrid(folder / "sample.tif",
                           {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
}

TEST(Export, ADamagedTileInChosenLayersAsTiledGeoTiff) {
    const Folder folder;
    const std::string tile = std::string(MORVELIN_DAMAGED_DIR) + "/subindicator-16.dat";
    // Going through loadBytes clears entries 10 to 14 first, so only the damaged tile's own values
    // end up there.
    loadBytes(bytesOf(tile));
    // The damaged tile writes layers 11 to 15 of its first cell.
    ASSERT_EQ(grid().read(0, 0, 12), 5);
    ExportOptions options;
    options.format = GeoFormat::GTiff;
    // Bands come out in the listed order, not sorted.
    options.layers = {12, 1, 10};
    exportTo(folder / "damaged.tif", options);
    expectBandsHoldTheGrid(folder / "damaged.tif", options.layers);
}

nlohmann::json gdalinfo(const std::string& path) {
    // A nonzero gdalinfo status fails the test, and nlohmann::json::parse throws on output that is
    // not JSON.
    const Ran info = run("gdalinfo -json " + quote(path));
    EXPECT_EQ(info.status, 0) << info.err;
    return nlohmann::json::parse(info.out);
}

TEST(ExportCommand, GdalinfoShowsBandsNoDataGeoreferencingAndLayout) {
    const Folder folder;
    // The sample command writes the tile the export reads.
    ASSERT_EQ(cli("sample " + quote(folder / "tile.dat")).status, 0);

    const Ran cog =
        cli("export " + quote(folder / "tile.dat") + " -o " + quote(folder / "tile.tif") +
            " --crs EPSG:25832 --origin 500000 5700000 --cell-size 2");
    ASSERT_EQ(cog.status, 0) << cog.err;
    EXPECT_EQ(cog.out, "");
    EXPECT_EQ(cog.err, "");
    const nlohmann::json info = gdalinfo(folder / "tile.tif");
    EXPECT_EQ(info.at("size"), nlohmann::json({2048, 2048}));
    ASSERT_EQ(info.at("bands").size(), 15u);
    for (int b = 0; b < 15; ++b) {
        const nlohmann::json& band = info.at("bands").at(static_cast<std::size_t>(b));
        EXPECT_EQ(band.at("type"), "Int16");
        // -32768 is the NoData value of every band.
        EXPECT_EQ(band.at("noDataValue"), -32768);
        EXPECT_EQ(band.at("description"), "layer " + std::to_string(b + 1));
        // A COG carries overviews, so each band must list some.
        EXPECT_FALSE(band.at("overviews").empty());
    }
    // GDAL's geotransform order is top-left x, pixel width, rotation, top-left y, rotation, pixel
    // height; a negative height puts 5700000 at the north edge, with 2-unit cells.
    EXPECT_EQ(info.at("geoTransform"), nlohmann::json({500000, 2, 0, 5700000, 0, -2}));
    const std::string wkt = info.at("coordinateSystem").at("wkt");
    // The WKT must name EPSG:25832 by its ID node.
    EXPECT_NE(wkt.find("ID[\"EPSG\",25832]"), std::string::npos) << wkt;
    const nlohmann::json& layout = info.at("metadata").at("IMAGE_STRUCTURE");
    // The file must use the COG layout and DEFLATE compression, with predictor 2, horizontal
    // differencing.
    EXPECT_EQ(layout.at("LAYOUT"), "COG");
    EXPECT_EQ(layout.at("COMPRESSION"), "DEFLATE");
    EXPECT_EQ(layout.at("PREDICTOR"), "2");

    // The defaults: no CRS, the tile from 0 to 2048 on both axes; GTiff tiled, no COG layout.
    const Ran tiff = cli("export " + quote(folder / "tile.dat") + " -o " +
                         quote(folder / "plain.tif") + " --format GTiff --layers 1-3,10");
    // --layers 1-3,10 expands to layers 1, 2, 3 and 10, so band index 3 is layer 10.
    ASSERT_EQ(tiff.status, 0) << tiff.err;
    const nlohmann::json plain = gdalinfo(folder / "plain.tif");
    EXPECT_EQ(plain.at("bands").size(), 4u);
    EXPECT_EQ(plain.at("bands").at(3).at("description"), "layer 10");
    // Without --origin, the top edge sits at y = 2048 with cell size 1, so the tile spans 0 to
    // 2048 on both axes.
    EXPECT_EQ(plain.at("geoTransform"), nlohmann::json({0, 1, 0, 2048, 0, -1}));
    // No CRS means either no coordinateSystem entry or an empty WKT.
    EXPECT_FALSE(plain.contains("coordinateSystem") &&
                 !plain.at("coordinateSystem").at("wkt").get<std::string>().empty());
    // Plain GTiff is tiled in 256 x 256 blocks.
    EXPECT_EQ(plain.at("bands").at(0).at("block"), nlohmann::json({256, 256}));
    EXPECT_EQ(plain.at("metadata").at("IMAGE_STRUCTURE").at("COMPRESSION"), "DEFLATE");
    EXPECT_FALSE(plain.at("metadata").at("IMAGE_STRUCTURE").contains("LAYOUT"));
    // Only the tile and the two exports remain; no temporary file is left.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"plain.tif", "tile.dat", "tile.tif"}));
}

// Several tiles: each file holds what a fresh process would after loading that tile alone,
// although a worker's grid has held other tiles before. With one worker the damaged tile,
// which writes layer 12, comes right before a tile that does not.
TEST(ExportCommand, SeveralTilesOneOrSeveralWorkersMatchOneTileAtATime) {
    const Folder folder;
    const std::string damaged = std::string(MORVELIN_DAMAGED_DIR) + "/subindicator-16.dat";
    std::vector<std::string> tiles;
    for (const char* name : {"a", "b", "c", "d"}) {
        tiles.push_back(folder / (name + std::string(".dat")));
    }
    // a and c are copies of the damaged tile, while b and d are sample tiles with seeds 4 and 5.
    fs::copy_file(damaged, tiles[0]);
    ASSERT_EQ(cli("sample " + quote(tiles[1]) + " --seed 4").status, 0);
    fs::copy_file(damaged, tiles[2]);
    ASSERT_EQ(cli("sample " + quote(tiles[3]) + " --seed 5").status, 0);
    std::string arguments;
    for (const std::string& tile : tiles) {
        // Quoted tile paths, each followed by a space, in the order a, b, c, d.
        arguments += quote(tile) + " ";
    }
    // The damaged tiles say so, each under its own name, in the order of the tiles.
    const std::string warning =
        ": Warning: 1 cell had more than 15 values; the values past the 15th were dropped.\n";
    // One worker and three workers must give the same files and the same standard error.
    for (const char* jobs : {"1", "3"}) {
        const std::string out = folder / ("out" + std::string(jobs));
        const Ran several =
            cli("export " + arguments + "-o " + quote(out) + " --layers 1,12 --jobs " + jobs);
        ASSERT_EQ(several.status, 0) << several.err;
        // The warnings come in tile order, a then c, even when three workers run at once.
        EXPECT_EQ(several.err, tiles[0] + warning + tiles[2] + warning);
        for (const std::string& tile : tiles) {
            loadBytes(bytesOf(tile));
            // Several inputs give a folder with one .tif per tile, named by the tile's stem; each
            // is compared with that tile loaded alone.
            expectBandsHoldTheGrid(out + "/" + fs::path(tile).stem().string() + ".tif", {1, 12});
        }
    }
}

// --origin map places each tile by its own map name, wherever the option stands among the
// tiles; the cell size scales the place.
TEST(ExportCommand, OriginMapPlacesEachTileByItsMapName) {
    const Folder folder;
    // The header's two numbers set each tile's place in the expected transforms: a at (3, 5), b at
    // (0, 2), c at (7, 0).
    const std::string a = folder.file("a.dat", DatWriter().header(3, 5).fullOf(8).bytes);
    const std::string b = folder.file("b.dat", DatWriter().header(0, 2).fullOf(8).bytes);
    const std::string c = folder.file("c.dat", DatWriter().header(7, 0).fullOf(8).bytes);
    const auto transform = [](double x, double y, double size) {
        // Place (x, y) times 2048 cells times the cell size gives the top-left corner, with y
        // negated; a at (3, 5) with size 2.5 gives x = 15360 and y = -25600.
        return nlohmann::json({x * 2048 * size, size, 0, -y * 2048 * size, 0, -size});
    };
    const Ran one = cli("export " + quote(a) + " --origin map -o " + quote(folder / "a.tif") +
                        " --layers 1 --cell-size 2.5");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(gdalinfo(folder / "a.tif").at("geoTransform"), transform(3, 5, 2.5));

    // The option stands before the tiles, between them, and after them in its = form.
    const std::vector<std::string> orders{
        "--origin map " + quote(a) + " " + quote(b) + " " + quote(c),
        quote(a) + " --origin map " + quote(b) + " " + quote(c),
        quote(a) + " " + quote(b) + " " + quote(c) + " --origin=map"};
    for (std::size_t i = 0; i < orders.size(); ++i) {
        const std::string out = folder / ("out" + std::to_string(i));
        const Ran several = cli("export " + orders[i] + " -o " + quote(out) + " --layers 1");
        ASSERT_EQ(several.status, 0) << orders[i] << several.err;
        // Without --cell-size the size is 1, so a's corner is at (6144, -10240).
        EXPECT_EQ(gdalinfo(out + "/a.tif").at("geoTransform"), transform(3, 5, 1)) << orders[i];
        EXPECT_EQ(gdalinfo(out + "/b.tif").at("geoTransform"), transform(0, 2, 1)) << orders[i];
        EXPECT_EQ(gdalinfo(out + "/c.tif").at("geoTransform"), transform(7, 0, 1)) << orders[i];
    }
}

TEST(ExportCommand, TwoTilesOfOneNameAndAnInputAsOutputAreRefused) {
    const Folder folder;
    fs::create_directories(folder / "x");
    ASSERT_EQ(cli("sample " + quote(folder / "x/t.dat")).status, 0);
    ASSERT_EQ(cli("sample " + quote(folder / "t.dat")).status, 0);
    // Both tiles are named t.dat in different folders, so both would write out/t.tif.
    const Ran same = cli("export " + quote(folder / "x/t.dat") + " " + quote(folder / "t.dat") +
                         " -o " + quote(folder / "out"));
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "Cannot write \"" + folder / "out/t.tif" + "\" for both \"" +
                            folder / "x/t.dat" + "\" and \"" + folder / "t.dat" +
                            "\": the tiles have the same name.\n");
    // The refusal comes before the output folder is made.
    EXPECT_FALSE(fs::exists(folder / "out")) << "a refused export made its folder";

    const std::vector<std::uint8_t> before = bytesOf(folder / "t.dat");
    // Exporting onto its own input is refused, and the input keeps every byte it had.
    const Ran onto = cli("export " + quote(folder / "t.dat") + " -o " + quote(folder / "t.dat"));
    EXPECT_EQ(onto.status, 1);
    EXPECT_EQ(onto.err, "Cannot write \"" + folder / "t.dat" + "\": it is the input file \"" +
                            folder / "t.dat" + "\" itself.\n");
    EXPECT_EQ(bytesOf(folder / "t.dat"), before);
}

TEST(GeoCommands, FailuresGiveStatusOneAndTheReason) {
    const Folder folder;
    ASSERT_EQ(cli("sample " + quote(folder / "tile.dat")).status, 0);
    std::ofstream(folder / "text.tif") << "no raster here\n";
    const std::string tile = quote(folder / "tile.dat");
    struct Row {
        std::string arguments;
        std::string message;
    };
    // Each message is checked as a prefix; where GDAL supplies the rest of the reason, only the
    // leading part is given.
    const Row rows[] = {
        {"import " + quote(folder / "missing.tif") + " -o " + quote(folder / "a.dat"),
         "Cannot read \"" + folder / "missing.tif" + "\": No such file or directory.\n"},
        {"import " + quote(folder / "text.tif") + " -o " + quote(folder / "a.dat"),
         "Cannot read \"" + folder / "text.tif" + "\": "},
        {"import " + quote(folder / "text.tif") + " -o " + quote(folder / "text.tif"),
         "Cannot write \"" + folder / "text.tif" + "\": it is the input file"},
        {"export " + tile + " -o " + quote(folder / "no/such/folder.tif"),
         "Cannot write \"" + folder / "no/such/folder.tif" + "\": No such file or directory.\n"},
        {"export " + tile + " -o " + quote(folder / "x.tif") + " --layers 0",
         "Layer 0 does not exist: layers are numbered 1 to 15.\n"},
        {"export " + tile + " -o " + quote(folder / "x.tif") + " --cell-size 0",
         "The cell size must be a number greater than 0.\n"},
        {"export " + tile + " -o " + quote(folder / "x.tif") + " --cell-size 1x",
         "'1x' is not a valid number\n"},
        {"export " + tile + " -o " + quote(folder / "x.tif") + " --crs EPSG:99999999",
         "The CRS \"EPSG:99999999\" is not one GDAL knows: "},
        {"export " + quote(folder / "missing.dat") + " -o " + quote(folder / "x.tif"),
         "Cannot open \"" + folder / "missing.dat" + "\": No such file or directory.\n"},
    };
    for (const Row& row : rows) {
        const Ran result = cli(row.arguments);
        EXPECT_EQ(result.status, 1) << row.arguments;
        // rfind at position 0 checks that standard error starts with the message.
        EXPECT_EQ(result.err.rfind(row.message, 0), 0u) << row.arguments << "\n" << result.err;
    }
    // Nothing half written is left behind.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"text.tif", "tile.dat"}));

    // One band of 8 x 8 ones, for the band-count check.
    const std::string one =
        makeGeoTiff(folder, "one", 8, 8, 1, Type::Int16, [](int, int, int) { return 1; });
    const Ran band =
        cli("import " + quote(one) + " --layer10-band 2 -o " + quote(folder / "b.dat"));
    EXPECT_EQ(band.status, 1);
    // Band 2 of a one-band raster fails with status 1 and writes no output.
    EXPECT_EQ(band.err, "\"" + one + "\" has 1 band; there is no band 2.\n");
    EXPECT_FALSE(fs::exists(folder / "b.dat"));

    // A FIFO or a device is refused at once instead of holding the open; `timeout` turns a wait
    // into a failure.
    ASSERT_EQ(mkfifo((folder / "fifo.tif").c_str(), 0600), 0);
    // Opening a FIFO for reading waits for a writer, so an open before the check would hang. Both
    // a .tif and a .npy name are tried.
    ASSERT_EQ(mkfifo((folder / "fifo.npy").c_str(), 0600), 0);
    for (const std::string& special :
         {folder / "fifo.tif", folder / "fifo.npy", std::string("/dev/zero")}) {
        // timeout ends a run still going after 60 seconds with its own status, not 1, so a wait
        // cannot pass as a refusal; /dev/zero is a device that never runs out.
        const Ran refused = run("timeout 60 " + quote(MORVELIN_CLI) + " import " + quote(special) +
                                " -o " + quote(folder / "f.dat"));
        EXPECT_EQ(refused.status, 1) << special;
        EXPECT_EQ(refused.err, "Cannot read \"" + special + "\": it is not a regular file.\n");
    }
    // No refused special file leaves output behind.
    EXPECT_FALSE(fs::exists(folder / "f.dat"));
    fs::remove(folder / "fifo.tif");
    fs::remove(folder / "fifo.npy");

    const Ran usage = cli("import " + quote(folder / "tile.dat") + " --fit --offset 1 2 -o " +
                          quote(folder / "b.dat"));
    // Status 2 marks a usage error, distinct from the status 1 of failed work.
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.rfind("morvelin-cli: --offset and --fit exclude each other\n", 0), 0u);
}

// morvelin-cli hands export and import over to morvelin-cli-gdal, which links GDAL. It looks
// beside itself, and in ../libexec/morvelin/ only when it lies in a folder named bin, as when
// installed. Without the helper it still does everything else, and says what is missing.
TEST(GeoCommands, TheCliFindsItsGdalHelperOrNamesWhatIsMissing) {
    const Folder folder;
    // The helper built beside the CLI is copied into the layouts under test.
    const std::string helper = fs::path(MORVELIN_CLI).parent_path() / "morvelin-cli-gdal";
    fs::create_directories(folder / "alone");
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "libexec/morvelin");
    fs::create_directories(folder / "broken");
    // alone holds the CLI without a helper, bin the CLI with the helper in ../libexec/morvelin/,
    // broken a helper without execute permission.
    fs::copy_file(MORVELIN_CLI, folder / "alone/morvelin-cli");
    fs::copy_file(MORVELIN_CLI, folder / "bin/morvelin-cli");
    fs::copy_file(helper, folder / "libexec/morvelin/morvelin-cli-gdal");
    fs::copy_file(MORVELIN_CLI, folder / "broken/morvelin-cli");
    fs::copy_file(helper, folder / "broken/morvelin-cli-gdal");
    // Owner read and write only, so running the helper fails with Permission denied.
    fs::permissions(folder / "broken/morvelin-cli-gdal",
                    fs::perms::owner_read | fs::perms::owner_write);
    const std::string tile = folder / "tile.dat";
    // Commands that need no GDAL still work without the helper.
    ASSERT_EQ(run(quote(folder / "alone/morvelin-cli") + " sample " + quote(tile)).status, 0);
    EXPECT_EQ(run(quote(folder / "alone/morvelin-cli") + " info " + quote(tile)).status, 0);

    // The broken row drops this text's trailing ': ' before the system error follows.
    const std::string part = ", the part of morvelin-cli that reads and writes GIS rasters: ";
    struct Row {
        std::string program;
        std::string arguments;
        int status;
        std::string err;
    };
    const Row rows[] = {
        {"alone", "export " + quote(tile) + " -o " + quote(folder / "t.tif"), 1,
         "Cannot run morvelin-cli-gdal" + part + "it is not in \"" +
             folder / "alone/morvelin-cli-gdal" + "\".\n"},
        {"alone", "import " + quote(tile) + " -o " + quote(folder / "t.dat"), 1,
         "Cannot run morvelin-cli-gdal" + part + "it is not in \"" +
             folder / "alone/morvelin-cli-gdal" + "\".\n"},
        {"broken", "export " + quote(tile) + " -o " + quote(folder / "t.tif"), 1,
         "Cannot run \"" + folder / "broken/morvelin-cli-gdal" + "\"" +
             part.substr(0, part.size() - 2) + ": Permission denied.\n"},
        // A usage error is found before the hand-over.
        {"alone", "export " + quote(tile), 2, "morvelin-cli: -o OUT is required\n"},
        {"bin", "export " + quote(tile) + " -o " + quote(folder / "t.tif") + " --layers 1", 0, ""},
    };
    for (const Row& row : rows) {
        const Ran result =
            run(quote(folder / (row.program + "/morvelin-cli")) + " " + row.arguments);
        EXPECT_EQ(result.status, row.status) << row.program << " " << row.arguments;
        // Only the first row.err.size() characters are compared, so an empty err accepts any
        // output.
        EXPECT_EQ(result.err.substr(0, row.err.size()), row.err)
            << row.program << " " << row.arguments;
    }
    // t.tif comes from the bin row alone; t.dat never appears because the helperless import fails.
    EXPECT_TRUE(fs::exists(folder / "t.tif"));
    EXPECT_FALSE(fs::exists(folder / "t.dat"));
}

TEST(ImportCommand, WritesTheTileAndWarnsOnStandardError) {
    const Folder folder;
    // Columns 0 to 7 hold 20000, past the tile's top; 8 columns by 8 rows make the 64 clamped
    // cells.
    const std::string tif = makeGeoTiff(folder, "high", 16, 8, 1, Type::Int32,
                                        [](int, int x, int) { return x < 8 ? 20000 : 5; });
    const Ran imported = cli("import " + quote(tif) + " -o " + quote(folder / "high.dat"));
    EXPECT_EQ(imported.status, 0);
    EXPECT_EQ(imported.out, "");
    EXPECT_EQ(imported.err,
              "Warning: 64 cells were clamped to -16384..16383, the heights a tile can hold.\n");
    loadBytes(bytesOf(folder / "high.dat"));
    // 20000 clamps to 16383, while column 8 keeps its 5.
    EXPECT_EQ(grid().read(0, 0, 1), 16383);
    EXPECT_EQ(grid().read(8, 0, 1), 5);
}

} // namespace
} // namespace morvelin
