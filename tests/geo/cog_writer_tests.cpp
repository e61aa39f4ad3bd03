// The COG export's own writer: GDAL reads what it writes as GDAL's COG driver would have written
// it, overviews to the bit; GDAL's worker threads print nothing.

#include "dat/DatReader.h"
#include "geo/CubicOverview.h"
#include "geo/GdalSupport.h"
#include "geo/Geo.h"
#include "tests/TempFile.h"
#include "tests/geo/GeoTools.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <unistd.h>

namespace morvelin {
namespace {

using namespace test;

constexpr int Size = CellGrid::Size;
constexpr std::int16_t NoData = CellGrid::NoDataValue;

using gdal::Dataset;

// Registers GDAL's drivers, then opens the file read-only. The gdal::Dataset is null when the file
// cannot be opened.
Dataset open(const std::string& path) {
    GDALAllRegister();
    return Dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
}

// One RasterIO call over the whole band, converted to Int16 and packed, so pixel (x, y) is at y *
// width + x.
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

// Source columns 2x - 3 through 2x + 4, clipped to the raster. For width 24, x = 0 gives first 0,
// offset 3 (the taps cut off on the left) and count 5; x = 11 gives columns 19 to 23, offset 0,
// count 5.
Taps tapsOf(int x, int width) {
    const int first = std::max(0, 2 * x - 3);
    const int end = std::min(width, 2 * x + 5);
    return {first, first - (2 * x - 3), end - first};
}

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
    // The fixed seed makes every run draw the same pixels.
    std::mt19937 random(7);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // stride leaves three unused samples per pixel, so the band offsets can be spread out.
        const int stride = row.bands + 3;
        std::vector<std::ptrdiff_t> offsets;
        for (int b = 0; b < row.bands; ++b) {
            // With scattered bands the offset is (7b + 2) mod stride, so 15 bands in a stride of
            // 18 land in 15 different slots.
            offsets.push_back(row.scattered ? (b * 7 + 2) % stride : b);
        }
        // Column-major layout: column c is Height pixels starting at c * Height * stride.
        std::vector<std::int16_t> raster(static_cast<std::size_t>(Width * Height * stride));
        std::uniform_int_distribution<int> value(row.low, row.high);
        std::bernoulli_distribution missing(row.noData);
        for (std::int16_t& v : raster) {
            v = missing(random) ? NoData : static_cast<std::int16_t>(value(random));
        }
        CubicHalver vector;
        // Both halvers are kept across all columns and ranges, so any state carried between calls
        // is compared too.
        CubicHalver plain;
        for (int x = 0; x < Width / 2; ++x) {
            const Taps taps = tapsOf(x, Width);
            const std::int16_t* columns[8];
            // There are at most eight taps per overview column, which is the size of columns.
            for (int t = 0; t < taps.count; ++t) {
                columns[t] = raster.data() + (taps.first + t) * Height * stride;
            }
            const ColumnSource source{columns, stride, offsets.data(), row.bands, Height};
            // A full range, and a partial one starting at row 5.
            for (const auto& [first, end] : {std::pair{0, Height / 2}, std::pair{5, 20}}) {
                const std::size_t count = static_cast<std::size_t>((end - first) * row.bands);
                // Distinct fillers, so an output pixel that one version leaves unwritten shows up
                // as a difference.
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

// Every layer a case for the overviews' arithmetic: extremes that overshoot and clamp, NoData
// at random, scattered, in stripes and around a disc, values that round to NoData.
void fillHardCases() {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> any(-32767, 32767);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int x = 0; x < Size; ++x) {
        for (int y = 0; y < Size; ++y) {
            // grid() is the process-wide static from GeoTools, shared with every other test in the
            // same binary.
            std::int16_t* cell = grid().cell(x, y);
            // One draw per cell feeds layers 1, 2 and 6 onward, so their NoData cells overlap
            // wherever r is small.
            const int r = percent(random);
            const bool checker = ((x / 3) + (y / 5)) % 2 == 0;
            // The top-left corner is a checkerboard of 32767 and -32767 with 3 by 5 cells, to
            // cause overshoot and clamping. Elsewhere the layer is a ramp from -2000 to 6999.
            cell[0] = static_cast<std::int16_t>(x < 256 && y < 256 ? (checker ? 32767 : -32767)
                                                                   : (x * 7 + y * 3) % 9000 - 2000);
            cell[1] = r < 40 ? NoData : static_cast<std::int16_t>(any(random));
            cell[2] = r < 95 ? NoData : static_cast<std::int16_t>(r * 100 - 5000);
            cell[3] = x % 7 == 0 || y % 5 == 0 ? NoData : static_cast<std::int16_t>(x - y);
            const int dx = x - 1000;
            const int dy = y - 900;
            // A disc of radius 600 centred at (1000, 900), with NoData outside it.
            cell[4] = dx * dx + dy * dy > 600 * 600 ? NoData : static_cast<std::int16_t>(dx + dy);
            cell[5] = static_cast<std::int16_t>(-32767 + (x + y) % 3);
            for (int layer = 6; layer < CellGrid::Layers; ++layer) {
                cell[layer] = static_cast<std::int16_t>(r < 10 ? NoData : (x ^ y) % 1000);
            }
        }
    }
}

void expectOverviewsAsGdals(const std::string& ours, const std::string& theirs) {
    const Dataset a = open(ours);
    const Dataset b = open(theirs);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->GetRasterCount(), b->GetRasterCount());
    for (int band = 1; band <= a->GetRasterCount(); ++band) {
        GDALRasterBand* x = a->GetRasterBand(band);
        GDALRasterBand* y = b->GetRasterBand(band);
        // Both our export and GDAL's must have exactly two levels.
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
                // Converts the flat index back to a pixel: column i % width, row i / width.
                const auto i = at.first - mine.begin();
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
        // Writes our COG of the chosen layers from the filled grid, overwriting the previous
        // round's file.
        exportGrid(grid(), ours, ours, options);
        // GDAL's COG driver computes the overviews again from our full resolution.
        const std::string theirs = folder / "gdal.tif";
        const Ran translated =
            run("gdal_translate -q -of COG -co OVERVIEWS=IGNORE_EXISTING -co COMPRESS=NONE " +
                quote(ours) + " " + quote(theirs));
        // If GDAL cannot make its COG, there is nothing to compare against, so the test stops
        // here.
        ASSERT_EQ(translated.status, 0) << translated.err;
        expectOverviewsAsGdals(ours, theirs);
        const Dataset exported = open(ours);
        for (std::size_t b = 0; b < layers.size(); ++b) {
            const std::vector<std::int16_t> values =
                valuesOf(exported->GetRasterBand(static_cast<int>(b) + 1));
            for (int y = 0; y < Size; y += 37) {
                for (int x = 0; x < Size; ++x) {
                    // A spot check at full resolution on every 37th row, where band b + 1 must
                    // equal grid layer layers[b].
                    ASSERT_EQ(values[static_cast<std::size_t>(y * Size + x)],
                              grid().read(x, y, layers[b]));
                }
            }
        }
    }
}

TEST(GdalMessages, AWorkerThreadsFailureIsCaughtNotPrinted) {
    gdal::start();
    const TempFolder folder;
    std::fflush(stderr);
    // Descriptor 2 is saved, then replaced by the capture file, so a write to it from any thread
    // lands in the file.
    const int saved = dup(STDERR_FILENO);
    std::FILE* capture = std::fopen((folder / "stderr").c_str(), "w");
    ASSERT_NE(capture, nullptr);
    dup2(fileno(capture), STDERR_FILENO);
    std::string caught;
    {
        // Catching lasts for this scope, which closes before stderr is restored, so output from
        // the catcher's destruction is captured as well.
        gdal::CaughtMessages messages;
        std::thread worker([] { CPLError(CE_Failure, CPLE_AppDefined, "a worker failed"); });
        worker.join();
        caught = messages.lastFailure("nothing");
    }
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::fclose(capture);
    // The capture file must hold no bytes at all.
    EXPECT_TRUE(bytesOf(folder / "stderr").empty());
    EXPECT_EQ(caught, "a worker failed");
}

} // namespace
} // namespace morvelin
