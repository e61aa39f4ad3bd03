// Opens arbitrary bytes through the MORVELIN driver, as GDAL's programs do: from GDAL's memory
// (/vsimem/), with the prefix that takes any file, so that damaged input reaches the decode.
// It asks for the metadata (a pass that counts without storing, or the decode's counts when a
// cell was read first, as the input picks), then reads the cells the input can reach, and some
// beyond them, which the driver fills as reset without looking (a whole tile is read whole): two
// bands over all of them, all 15 bands at once over a block's height of rows, which must agree,
// band 1 again into floating-point values, and the smallest overview of the two bands, whose pixels
// must be the averages of the valid cells read at full size.
//
// Another tile stays open for the whole run, so that the grid of each input's dataset is the
// one the dataset before gave back, cleared: the path a program takes that keeps some tiles
// open while it opens and closes others, and the one that costs neither a fresh mapping of
// 126 MB nor a page fault for each page its blocks touch.
//
// The two bands are layer 1 and one other that the input picks, so that a run compares every
// layer and both kinds (layers 1 to 10, where an unreached cell is NoData, and 11 to 15, where
// it is a valid 0). Every layer goes through the same code, in the decode and in the reads: an
// input that read and averaged all 15 layers over the whole window cost five times as much and
// reached no more of it.

#include "dat/DatFormat.h"
#include "gdal/Driver.h"
#include "grid/CellGrid.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

constexpr int Size = morvelin::CellGrid::Size;
constexpr int Layers = morvelin::CellGrid::Layers;
constexpr int Side = morvelin::CellGrid::BlockSide;
constexpr int BlocksPerStrip = morvelin::CellGrid::BlocksPerStrip;
constexpr std::int16_t NoData = morvelin::CellGrid::NoDataValue;
constexpr const char* Path = "/vsimem/fuzz.dat";
constexpr const char* PrefixedPath = "MORVELIN:/vsimem/fuzz.dat";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_gdal: %s\n", what);
    std::abort();
}

// The cells the input can reach, and more, as two windows from the tile's north edge: the
// strips whose blocks may all be in the file, at full height, then the strip the blocks may end
// in and one strip more, as deep as that strip's blocks can reach and two blocks more. Ground
// blocks take 6 bytes and the others 130 at least, so the load's counts bound the blocks the
// file holds. A window of all the strips at full height read twice the cells for an input that
// reaches into a second strip, most of them past the reach of any block.
struct Window {
    int x;
    int columns;
    int rows;
};

// At most two windows; one of no columns is none.
using Windows = std::array<Window, 2>;

Windows windowsFor(GDALDataset& dataset, std::size_t size) {
    const auto count = [&](const char* name) {
        const char* value = dataset.GetMetadataItem(name);
        return value != nullptr ? std::strtoll(value, nullptr, 10) : 0;
    };
    const long long ground = count("GROUND_BLOCKS");
    const long long full = count("FIXED_BLOCKS") - ground;
    const long long left = static_cast<long long>(size) - 18 - 6 * ground - 130 * full;
    const long long blocks = ground + full + std::max(0LL, left) / 130 + 1;
    const long long wholeStrips = std::min<long long>(blocks / BlocksPerStrip, Size / Side);
    // Whole pixels of the smallest overview, 8 x 8 cells.
    const auto pixels = [](long long cells) {
        return static_cast<int>(std::min<long long>(Size, (cells + 7) / 8 * 8));
    };
    Windows windows{};
    windows[0] = {0, pixels(Side * wholeStrips), Size};
    const int x = static_cast<int>(Side * wholeStrips);
    if (x < Size) {
        windows[1] = {x, std::min(Size - x, pixels(2 * Side)),
                      pixels(Side * (blocks % BlocksPerStrip + 2))};
    }
    return windows;
}

std::vector<std::int16_t> cells;
std::vector<std::int16_t> all;
std::vector<std::int16_t> overview;
std::vector<float> floats;

// A tile of a header alone, open for the whole run, as a program that draws a world keeps its
// other tiles open: each input's dataset then decodes into the grid that the dataset of the
// input before gave back as it closed, as QGIS's datasets do when it closes and opens tiles.
constexpr const char* HeldPath = "/vsimem/held.dat";
const std::uint8_t heldBytes[morvelin::dat::HeaderSize] = {};
GDALDataset* held = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Room for the largest window at once: a buffer that grew during an input would look like
    // a leak to the fuzzer, which then runs that input again under the leak checker. Pages
    // that are never written cost nothing.
    cells.reserve(static_cast<std::size_t>(Size) * Size * 2);
    all.reserve(static_cast<std::size_t>(Size) * Side * (Layers + 2));
    overview.reserve(static_cast<std::size_t>(Size / 8) * (Size / 8));
    floats.reserve(61 * 37);
    // No side files to look for or write; only this driver, which the prefix asks for anyway.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetErrorHandler(CPLQuietErrorHandler);
    morvelin::driver::registerDriver();
    VSIFCloseL(
        VSIFileFromMemBuffer(HeldPath, const_cast<GByte*>(heldBytes), sizeof heldBytes, FALSE));
    held = GDALDataset::Open((std::string("MORVELIN:") + HeldPath).c_str(),
                             GDAL_OF_RASTER | GDAL_OF_READONLY);
    if (held == nullptr) {
        fail("the tile kept open did not open");
    }
    return 0;
}

namespace {

// Reads a window of the two checked bands, and checks them against the other ways of reading
// the same cells. Over the first window only: all 15 bands and the two checked ones again at
// once over a block's height of rows, which must agree, and band 1 again into floating-point
// values. Over every window: the smallest
// overview of the two bands, whose pixels must be the averages of the valid cells read at full
// size.
void checkWindow(GDALDataset& dataset, const Window& window, int* checked, bool first) {
    const auto count = static_cast<std::size_t>(window.columns * window.rows);
    cells.resize(count * 2);
    if (dataset.RasterIO(GF_Read, window.x, 0, window.columns, window.rows, cells.data(),
                         window.columns, window.rows, GDT_Int16, 2, checked, 0, 0, 0,
                         nullptr) != CE_None) {
        fail("reading two bands failed");
    }
    if (first) {
        // All 15 bands at once and the two checked ones again, 17 in all, over a block's height
        // of rows: a list longer than the layers, and layers named twice, go through the same
        // code as two.
        int bands[Layers + 2];
        for (int k = 0; k < Layers; ++k) {
            bands[k] = k + 1;
        }
        bands[Layers] = checked[0];
        bands[Layers + 1] = checked[1];
        const int top = std::min(window.rows, Side);
        const auto topCount = static_cast<std::size_t>(window.columns * top);
        all.resize(topCount * std::size(bands));
        if (dataset.RasterIO(GF_Read, window.x, 0, window.columns, top, all.data(), window.columns,
                             top, GDT_Int16, static_cast<int>(std::size(bands)), bands, 0, 0, 0,
                             nullptr) != CE_None) {
            fail("reading all bands failed");
        }
        const std::size_t planes[][2] = {{static_cast<std::size_t>(checked[0] - 1), Layers},
                                         {static_cast<std::size_t>(checked[1] - 1), Layers + 1}};
        for (std::size_t k = 0; k < 2; ++k) {
            for (const std::size_t p : planes[k]) {
                const std::int16_t* plane = all.data() + p * topCount;
                for (int row = 0; row < top; ++row) {
                    const auto at = static_cast<std::size_t>(row * window.columns);
                    if (!std::equal(plane + at, plane + at + window.columns,
                                    cells.data() + k * count + at)) {
                        fail("a band read with others differs from the same band read with one "
                             "other");
                    }
                }
            }
        }
        const int width = std::min(window.columns, 61);
        const int height = std::min(window.rows, 37);
        floats.resize(static_cast<std::size_t>(width * height));
        if (dataset.GetRasterBand(1)->RasterIO(GF_Read, window.x, 0, width, height, floats.data(),
                                               width, height, GDT_Float32, 0, 0,
                                               nullptr) != CE_None) {
            fail("reading band 1 as floating-point values failed");
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (floats[static_cast<std::size_t>(y * width + x)] !=
                    cells[static_cast<std::size_t>(y * window.columns + x)]) {
                    fail("band 1 read as floats differs from the same cells read as Int16");
                }
            }
        }
    }

    // The smallest overview: each pixel the rounded average of the valid cells under it.
    const int pixels = window.columns / 8;
    const int lines = window.rows / 8;
    overview.resize(static_cast<std::size_t>(pixels * lines));
    for (std::size_t k = 0; k < 2; ++k) {
        GDALRasterBand* band = dataset.GetRasterBand(checked[k])->GetOverview(2);
        if (band == nullptr ||
            band->RasterIO(GF_Read, window.x / 8, 0, pixels, lines, overview.data(), pixels, lines,
                           GDT_Int16, 0, 0, nullptr) != CE_None) {
            fail("reading an overview failed");
        }
        const std::int16_t* plane = cells.data() + k * count;
        for (int py = 0; py < lines; ++py) {
            for (int px = 0; px < pixels; ++px) {
                long sum = 0;
                long valid = 0;
                for (int y = 8 * py; y < 8 * py + 8; ++y) {
                    for (int x = 8 * px; x < 8 * px + 8; ++x) {
                        const std::int16_t v =
                            plane[static_cast<std::size_t>(y * window.columns + x)];
                        sum += v == NoData ? 0 : v;
                        valid += v != NoData;
                    }
                }
                const long expected = valid == 0 ? NoData
                                      : sum >= 0 ? (sum + valid / 2) / valid
                                                 : -((valid / 2 - sum) / valid);
                if (overview[static_cast<std::size_t>(py * pixels + px)] != expected) {
                    fail("an overview pixel is not the average of its cells");
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // GDAL only reads the fuzzer's bytes, and does not take them over.
    VSIFCloseL(VSIFileFromMemBuffer(Path, const_cast<GByte*>(data), size, FALSE));
    GDALDataset* dataset = GDALDataset::Open(PrefixedPath, GDAL_OF_RASTER | GDAL_OF_READONLY);
    if (dataset == nullptr) {
        fail("the prefix did not open the bytes as a tile");
    }
    if (dataset->GetRasterCount() != Layers) {
        fail("a tile without its 15 bands");
    }
    // Inputs whose last byte is odd read a cell first: the decode then gives the metadata its
    // counts. The others ask for the metadata first, which a pass that counts without storing
    // answers before the decode.
    if (size > 0 && data[size - 1] % 2 == 1) {
        std::int16_t cell = 0;
        if (dataset->RasterIO(GF_Read, 0, 0, 1, 1, &cell, 1, 1, GDT_Int16, 1, nullptr, 0, 0, 0,
                              nullptr) != CE_None) {
            fail("reading a cell failed");
        }
    }
    if (dataset->GetMetadataItem("MAP_NAME") == nullptr) {
        fail("a tile without its header");
    }
    CSLCount(dataset->GetMetadata());

    // Layer 1 and one other that the input picks: over a run, every layer.
    int checked[] = {1, 2 + static_cast<int>(size % (Layers - 1))};
    bool first = true;
    for (const Window& window : windowsFor(*dataset, size)) {
        if (window.columns > 0) {
            checkWindow(*dataset, window, checked, first);
            first = false;
        }
    }
    GDALClose(dataset);
    VSIUnlink(Path);
    return 0;
}
