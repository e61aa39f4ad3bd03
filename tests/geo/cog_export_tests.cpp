// The COG export's own writer: GDAL reads what it writes as GDAL's COG driver would have written
// it, overviews to the bit; GDAL's validator calls it cloud optimized; a full disk gives the
// system's reason and leaves nothing; GDAL's worker threads print nothing.

#include "base/OutputFile.h"
#include "dat/DatReader.h"
#include "dat/SampleTile.h"
#include "geo/CubicOverview.h"
#include "geo/GdalSupport.h"
#include "geo/Geo.h"
#include "tests/TempFile.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace morvelin {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

constexpr int Size = CellGrid::Size;
constexpr std::int16_t NoData = CellGrid::NoDataValue;

// The same shell quoting as the shared helper: the text goes in single quotes, and each inner
// quote is written as '\''.
std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

struct Ran {
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the command through sh with both streams sent to files in a temporary folder. A command
// ended by a signal gives status -1.
Ran run(const std::string& command) {
    const TempFolder folder;
    const int raw = std::system(
        (command + " >" + quote(folder / "out") + " 2>" + quote(folder / "err")).c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(folder / "out"), slurp(folder / "err")};
}

// MORVELIN_CLI is quoted so that a path containing spaces or quotes survives the shell.
std::string cli() {
    return quote(MORVELIN_CLI);
}

// Lets the unique_ptr close the dataset with GDALClose when it goes out of scope. A failed open
// gives a null Dataset.
struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

Dataset open(const std::string& path) {
    // Registering the drivers before every open lets this work whichever test runs first.
    GDALAllRegister();
    return Dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
}

// Reads the whole band in one RasterIO call, converted to Int16. Zero spacings mean packed rows,
// so pixel (x, y) is at y * width + x.
std::vector<std::int16_t> valuesOf(GDALRasterBand* band) {
    std::vector<std::int16_t> values(static_cast<std::size_t>(band->GetXSize()) *
                                     static_cast<std::size_t>(band->GetYSize()));
    EXPECT_EQ(band->RasterIO(GF_Read, 0, 0, band->GetXSize(), band->GetYSize(), values.data(),
                             band->GetXSize(), band->GetYSize(), GDT_Int16, 0, 0, nullptr),
              CE_None);
    return values;
}

// --- The overviews' arithmetic ---

// The taps of overview column x among `width` source columns, as the export takes them.
struct Taps {
    int first;
    int offset;
    int count;
};

// The taps are the eight source columns 2x - 3 to 2x + 4, clipped to [0, width); offset counts the
// columns cut off on the left. With width 24: x = 0 gives first 0, end 5, offset 3, count 5; x = 5
// gives columns 7 to 14, offset 0, count 8; x = 11 gives columns 19 to 23, count 5.
Taps tapsOf(int x, int width) {
    const int first = std::max(0, 2 * x - 3);
    const int end = std::min(width, 2 * x + 5);
    return {first, first - (2 * x - 3), end - first};
}

// Both halvers must write identical output for every overview column and for both row ranges,
// given the same random pixels.
TEST(CubicHalver, VectorAndPlainArithmeticGiveTheSamePixels) {
    struct Row {
        const char* name;
        int bands;
        double noData; // the share of NoData pixels
        int low;
        int high;
        bool scattered; // bands in no particular order, apart
    };
    const Row rows[] = {
        {"16 bands of any value, a few NoData", 16, 0.05, -32767, 32767, false},
        {"15 bands side by side, half NoData", 15, 0.5, -2000, 9000, false},
        {"one band, scattered pixels", 1, 0.85, -100, 100, false},
        {"5 bands out of order, a third NoData", 5, 0.3, -32767, -32000, true},
        {"15 bands out of order, no NoData", 15, 0.0, -32767, 32767, true},
    };
    constexpr int Width = 24;
    constexpr int Height = 64;
    // A fixed seed gives the same pixels on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Three spare samples per pixel, so the bands never fill the stride and the offsets can
        // skip slots.
        const int stride = row.bands + 3;
        std::vector<std::ptrdiff_t> offsets;
        for (int b = 0; b < row.bands; ++b) {
            // Scattered offsets are (7b + 2) mod stride. For 5 bands and stride 8 they are 2, 1,
            // 0, 7, 6. They stay distinct because 7 shares no factor with either stride used here,
            // 8 or 18.
            offsets.push_back(row.scattered ? (b * 7 + 2) % stride : b);
        }
        // Each source column is Height pixels of stride samples each, with columns stored one
        // after another, so column c starts at c * Height * stride.
        std::vector<std::int16_t> raster(static_cast<std::size_t>(Width * Height * stride));
        std::uniform_int_distribution<int> value(row.low, row.high);
        std::bernoulli_distribution missing(row.noData);
        for (std::int16_t& v : raster) {
            v = missing(random) ? NoData : static_cast<std::int16_t>(value(random));
        }
        // Each halver is reused for every column and range, so whatever it keeps between calls is
        // exercised the same way in both.
        CubicHalver vector;
        CubicHalver plain;
        for (int x = 0; x < Width / 2; ++x) {
            const Taps taps = tapsOf(x, Width);
            // Eight pointers are enough, since tapsOf never gives more than eight taps.
            const std::int16_t* columns[8];
            for (int t = 0; t < taps.count; ++t) {
                columns[t] = raster.data() + (taps.first + t) * Height * stride;
            }
            const ColumnSource source{columns, stride, offsets.data(), row.bands, Height};
            // The full half-height range, plus a partial one starting at row 5, to cover a range
            // that does not begin at the top.
            for (const auto& [first, end] : {std::pair{0, Height / 2}, std::pair{5, 20}}) {
                const std::size_t count = static_cast<std::size_t>((end - first) * row.bands);
                // The two output buffers start with different fillers, 1 and 2, so a pixel that
                // either version leaves unwritten makes them differ.
                std::vector<std::int16_t> a(count, 1);
                std::vector<std::int16_t> b(count, 2);
                vector.halveColumn(source, taps.offset, taps.count, first, end, NoData, a.data(),
                                   row.bands);
                plain.halveColumnPlainly(source, taps.offset, taps.count, first, end, NoData,
                                         b.data(), row.bands);
                ASSERT_EQ(a, b) << "column " << x << ", rows " << first << " to " << end;
            }
        }
    }
}

// --- The COG against GDAL's own ---

CellGrid& grid() {
    // One grid for the whole process: fillHardCases fills it and the tests read it.
    static CellGrid cells;
    return cells;
}

// Every layer a case for the overviews' arithmetic: extremes that overshoot and clamp, NoData
// at random, scattered, in stripes and around a disc, values that round to NoData.
void fillHardCases() {
    // A fixed seed, so the hard cases are the same on every run.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> any(-32767, 32767);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int x = 0; x < Size; ++x) {
        for (int y = 0; y < Size; ++y) {
            std::int16_t* cell = grid().cell(x, y);
            // r is drawn once per cell and shared by several layers. A cell with r below 10 is
            // NoData in layer 1, layer 2 and layers 6 onward alike. Layer 2 keeps a value only
            // when r is 95 or more, which gives 4500 to 4900.
            const int r = percent(random);
            const bool checker = ((x / 3) + (y / 5)) % 2 == 0;
            // In the 256 by 256 corner, cells 3 wide and 5 tall alternate between 32767 and
            // -32767, the steepest edges a cubic kernel can meet. Elsewhere the layer is a ramp
            // from -2000 to 6999.
            cell[0] = static_cast<std::int16_t>(x < 256 && y < 256 ? (checker ? 32767 : -32767)
                                                                   : (x * 7 + y * 3) % 9000 - 2000);
            cell[1] = r < 40 ? NoData : static_cast<std::int16_t>(any(random));
            cell[2] = r < 95 ? NoData : static_cast<std::int16_t>(r * 100 - 5000);
            // NoData on every seventh column and every fifth row, forming stripes.
            cell[3] = x % 7 == 0 || y % 5 == 0 ? NoData : static_cast<std::int16_t>(x - y);
            const int dx = x - 1000;
            const int dy = y - 900;
            // Values lie only inside a circle of radius 600 around (1000, 900); everything outside
            // it is NoData.
            cell[4] = dx * dx + dy * dy > 600 * 600 ? NoData : static_cast<std::int16_t>(dx + dy);
            // Cycles through -32767, -32766 and -32765 along the diagonals.
            cell[5] = static_cast<std::int16_t>(-32767 + (x + y) % 3);
            for (int layer = 6; layer < CellGrid::Layers; ++layer) {
                cell[layer] = static_cast<std::int16_t>(r < 10 ? NoData : (x ^ y) % 1000);
            }
        }
    }
}

// Both files must have two overview levels on every band, and each level is compared in full. A
// difference reports its first pixel, where index i is column i % width and row i / width.
void expectOverviewsAsGdals(const std::string& ours, const std::string& theirs) {
    const Dataset a = open(ours);
    const Dataset b = open(theirs);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->GetRasterCount(), b->GetRasterCount());
    for (int band = 1; band <= a->GetRasterCount(); ++band) {
        GDALRasterBand* x = a->GetRasterBand(band);
        GDALRasterBand* y = b->GetRasterBand(band);
        ASSERT_EQ(x->GetOverviewCount(), 2);
        ASSERT_EQ(y->GetOverviewCount(), 2);
        for (int level = 0; level < 2; ++level) {
            GDALRasterBand* p = x->GetOverview(level);
            GDALRasterBand* q = y->GetOverview(level);
            ASSERT_EQ(p->GetXSize(), q->GetXSize());
            const std::vector<std::int16_t> mine = valuesOf(p);
            const std::vector<std::int16_t> gdals = valuesOf(q);
            const auto at = std::mismatch(mine.begin(), mine.end(), gdals.begin());
            if (at.first != mine.end()) {
                const auto i = at.first - mine.begin();
                // ADD_FAILURE lets the loops go on, so each band and level that differs reports
                // exactly once.
                ADD_FAILURE() << "band " << band << ", overview " << level << ", pixel ("
                              << i % p->GetXSize() << ", " << i / p->GetXSize()
                              << "): " << *at.first << " where GDAL has " << *at.second;
            }
        }
    }
}

TEST(CogExport, OverviewsAreGdalsCubicOverviewsToTheBit) {
    fillHardCases();
    const TempFolder folder;
    // The bands in an order of their own, and all 15 side by side: both ways through the code.
    for (const std::vector<int>& layers :
         {std::vector<int>{6, 1, 3, 2, 5, 4},
          std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}) {
        ExportOptions options;
        options.layers = layers;
        const std::string ours = folder / "ours.tif";
        // The same path is passed for both path arguments; the file is overwritten in each round.
        exportGrid(grid(), ours, ours, options);
        // GDAL's COG driver computes the overviews again from our full resolution.
        const std::string theirs = folder / "gdal.tif";
        // Without IGNORE_EXISTING the COG driver would copy the overviews already in our file, and
        // the comparison would prove nothing.
        const Ran translated =
            run("gdal_translate -q -of COG -co OVERVIEWS=IGNORE_EXISTING -co COMPRESS=NONE " +
                quote(ours) + " " + quote(theirs));
        ASSERT_EQ(translated.status, 0) << translated.err;
        expectOverviewsAsGdals(ours, theirs);
        const Dataset exported = open(ours);
        for (std::size_t b = 0; b < layers.size(); ++b) {
            const std::vector<std::int16_t> values =
                valuesOf(exported->GetRasterBand(static_cast<int>(b) + 1));
            // Full resolution is checked on every 37th row, across all columns, against the grid
            // layer each band was built from.
            for (int y = 0; y < Size; y += 37) {
                for (int x = 0; x < Size; ++x) {
                    ASSERT_EQ(values[static_cast<std::size_t>(y * Size + x)],
                              grid().read(x, y, layers[b]));
                }
            }
        }
    }
}

TEST(CogExport, GdalsValidatorCallsItCloudOptimized) {
    const TempFolder folder;
    // A sample tile, written into the folder as the command's input.
    const std::string tile = folder.file("tile.dat", makeSampleTile(4));
    struct Row {
        const char* name;
        std::string options;
    };
    const Row rows[] = {
        {"defaults", ""},
        {"a CRS and chosen layers", " --crs EPSG:25832 --layers 10,1 --origin 500000 5700000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string cog = folder / "tile.tif";
        const Ran exported =
            run(cli() + " export " + quote(tile) + " -o " + quote(cog) + row.options);
        ASSERT_EQ(exported.status, 0) << exported.err;
        const Ran validated =
            run("/usr/bin/python3 -m osgeo_utils.samples.validate_cloud_optimized_geotiff " +
                quote(cog));
        // Both the validator's exit status and its success message must show it passed.
        EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
        EXPECT_NE(validated.out.find("is a valid cloud optimized GeoTIFF"), std::string::npos)
            << validated.out << validated.err;
    }
}

// --- Failures ---

// A file system of 1 MiB, mounted for the commands in `script` alone (a mount namespace of
// their own: nothing stays mounted, whatever happens); its folder is $DISK there. Gives the
// script's output, or nothing when no such file system can be made here.
std::optional<Ran> onSmallDisk(const TempFolder& folder, const std::string& script) {
    const std::string disk = folder / "disk";
    fs::create_directories(disk);
    // A failed mount exits with 99, which is the sign of "no small disk here" checked below. The
    // script only runs once the tmpfs is mounted.
    const std::string inside = "mount -t tmpfs -o size=1m morvelin-test " + quote(disk) +
                               " || exit 99; DISK=" + quote(disk) + "; " + script;
    // As root a mount namespace does; otherwise a user namespace gives the rights for one.
    const std::string unshare = geteuid() == 0 ? "unshare -m" : "unshare -Urm";
    const Ran ran = run(unshare + " sh -c " + quote(inside));
    // unshare prefixes its own failures with "unshare:", so either sign means the test cannot run
    // here, not that the export failed.
    if (ran.status == 99 || ran.err.find("unshare:") != std::string::npos) {
        return std::nullopt;
    }
    return ran;
}

TEST(ExportCommand, AFullDiskGivesTheSystemsReasonOnceAndLeavesNothing) {
    const TempFolder folder;
    const std::string a = folder.file("a.dat", makeSampleTile(1));
    const std::string b = folder.file("b.dat", makeSampleTile(2));
    const std::string disk = folder / "disk";
    struct Row {
        const char* name;
        std::string arguments;
        std::string err;
    };
    const std::string full = "No space left on device.\n";
    const Row rows[] = {
        {"COG", quote(a) + " -o \"$DISK/a.tif\"", "Cannot write \"" + disk + "/a.tif\": " + full},
        {"GTiff", quote(a) + " -o \"$DISK/a.tif\" --format GTiff",
         "Cannot write \"" + disk + "/a.tif\": " + full},
        {"two tiles into a folder", quote(a) + " " + quote(b) + " -o \"$DISK/tiles\" --jobs 2",
         "Cannot write \"" + disk + "/tiles/a.tif\": " + full + "Cannot write \"" + disk +
             "/tiles/b.tif\": " + full},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The command's standard error, its status, then what is left on the disk.
        const std::optional<Ran> ran = onSmallDisk(folder, cli() + " export " + row.arguments +
                                                               "; echo status $?; ls -A \"$DISK\"");
        if (!ran) {
            // GTEST_SKIP returns from the test, so the remaining rows are skipped as well.
            GTEST_SKIP() << "no small file system can be mounted here (neither root nor user "
                            "namespaces)";
        }
        // Standard output holding only "status 1" means ls -A listed nothing: no partial file is
        // left and, for two tiles, no folder either.
        EXPECT_EQ(ran->out, "status 1\n");
        // The whole standard error is compared, so each tile's reason must appear exactly once.
        EXPECT_EQ(ran->err, row.err);
    }
}

TEST(ExportCommand, AFolderMadeForTilesOfWhichNoneIsWrittenIsRemoved) {
    const TempFolder folder;
    // Neither input exists, so no tile can be written.
    const std::string missing =
        quote(folder / "missing-a.dat") + " " + quote(folder / "missing-b.dat");
    const Ran made = run(cli() + " export " + missing + " -o " + quote(folder / "out"));
    EXPECT_EQ(made.status, 1);
    // The folder was made for the tiles, and it must be gone, not merely empty.
    EXPECT_FALSE(fs::exists(folder / "out")) << made.err;

    // A folder that was there before stays, empty or not.
    fs::create_directories(folder / "there");
    const Ran there = run(cli() + " export " + missing + " -o " + quote(folder / "there"));
    EXPECT_EQ(there.status, 1);
    EXPECT_TRUE(fs::is_directory(folder / "there"));
}

TEST(GdalMessages, AWorkerThreadsFailureIsCaughtNotPrinted) {
    gdal::start();
    const TempFolder folder;
    // Flushing before the swap keeps earlier buffered output out of the capture file.
    std::fflush(stderr);
    // dup keeps the real stderr so it can be restored. dup2 then points descriptor 2 at the file,
    // catching writes from any thread, not only those through stderr's FILE.
    const int saved = dup(STDERR_FILENO);
    std::FILE* capture = std::fopen((folder / "stderr").c_str(), "w");
    ASSERT_NE(capture, nullptr);
    dup2(fileno(capture), STDERR_FILENO);
    std::string caught;
    {
        // Messages are caught only while this object is in scope. Its closing brace comes before
        // stderr is restored, so anything printed on the way out is captured too.
        gdal::CaughtMessages messages;
        // The failure is raised on another thread and must still end up in this catcher.
        std::thread worker([] { CPLError(CE_Failure, CPLE_AppDefined, "a worker failed"); });
        worker.join();
        caught = messages.lastFailure("nothing");
    }
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::fclose(capture);
    // An empty capture means nothing from the worker's failure reached descriptor 2.
    EXPECT_EQ(slurp(folder / "stderr"), "");
    EXPECT_EQ(caught, "a worker failed");
}

} // namespace
} // namespace morvelin
