// The MORVELIN driver, linked into this program and registered before GDAL's own drivers, so
// that these tests run under the sanitizers too. Every value read through GDAL is held against
// the grid that a load of the same file gives in a fresh grid, as the viewer and
// `morvelin-cli export` hold it.

#include "dat/DatWriter.h"
#include "dat/SampleTile.h"
#include "dat/TilePlacement.h"
#include "gdal/CellWindows.h"
#include "gdal/Driver.h"
#include "gdal/ScratchGrids.h"
#include "geo/Geo.h"
#include "grid/CellGrid.h"
#include "reports/Statistics.h"
#include "tests/TempFile.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace morvelin {
namespace {

using test::TempFolder;

constexpr int Size = CellGrid::Size;
constexpr std::int16_t NoData = CellGrid::NoDataValue;

// Ours first, so that a plugin of the same name installed on this machine is not the one
// tested; GDAL's own drivers after it, as a GDAL program has them.
void registerDrivers() {
    // call_once runs the lambda at most once per process, however many tests or threads reach
    // open. The tests that start threads also call registerDrivers on the main thread first, so
    // registration is finished before any worker opens a file.
    static std::once_flag once;
    std::call_once(once, [] {
        driver::registerDriver();
        GDALAllRegister();
    });
}

// A deleter that hands the dataset to GDALClose. unique_ptr skips the deleter when Open returned
// null, so a failed open can go out of scope unchecked, and EXPECT_FALSE(open(...)) tests the
// empty pointer.
struct Closer {
    void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, Closer>;

// Opens through GDAL with our driver registered first. options is a null-terminated list of open
// options such as CELL_SIZE or CRS. Callers put "MORVELIN:" in front of the name to force our
// driver. Without it, GDAL picks the driver itself, and the tile must pass our identify. The
// default flags ask for a read-only raster; passing GDAL_OF_UPDATE instead is how the refusal is
// tested.
Dataset open(const std::string& name, char** options = nullptr,
             unsigned flags = GDAL_OF_RASTER | GDAL_OF_READONLY) {
    registerDrivers();
    return Dataset(GDALDataset::Open(name.c_str(), flags, nullptr, options, nullptr));
}

// GDAL's messages while alive, kept rather than printed.
class Messages {
public:
    // Pushes a handler with this object as its user data, so keep can find it again. Copying is
    // deleted because GDAL holds this address. Handlers form a stack, so nested Messages objects
    // must end in reverse order of creation, which block scope gives.
    Messages() { CPLPushErrorHandlerEx(keep, this); }
    ~Messages() { CPLPopErrorHandler(); }
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    // Returns the texts of one level in the order GDAL raised them. Tests compare the result to
    // whole vectors, so both the count and the order of messages matter.
    std::vector<std::string> of(CPLErr level) const {
        std::vector<std::string> found;
        for (const auto& [l, text] : messages_) {
            if (l == level) {
                found.push_back(text);
            }
        }
        return found;
    }

private:
    // GDAL calls this for each message while the handler is on top of its stack.
    // CPLGetErrorHandlerUserData returns the pointer given to CPLPushErrorHandlerEx, which is this
    // Messages.
    static void CPL_STDCALL keep(CPLErr level, CPLErrorNum, const char* message) {
        auto* self = static_cast<Messages*>(CPLGetErrorHandlerUserData());
        self->messages_.emplace_back(level, message);
    }
    // Every message kept, with its level, in order of arrival.
    std::vector<std::pair<CPLErr, std::string>> messages_;
};

// A file in GDAL's memory, removed when the test ends.
class MemoryFile {
public:
    // VSIFileFromMemBuffer with TRUE takes the buffer as its own, so the bytes are copied into a
    // CPLMalloc block rather than lent from the vector. max(size, 1) allocates at least one byte,
    // so empty.dat still gets a buffer while GDAL is told its size is 0. The handle is closed at
    // once; the file stays in memory until VSIUnlink in the destructor. Tests reuse a name such as
    // "tile.dat" across loop rounds because each round's file is unlinked before the next is made.
    MemoryFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
        : path_("/vsimem/gdal_tests/" + name) {
        auto* copy = static_cast<GByte*>(CPLMalloc(std::max<std::size_t>(bytes.size(), 1)));
        std::copy(bytes.begin(), bytes.end(), copy);
        VSIFCloseL(VSIFileFromMemBuffer(path_.c_str(), copy, bytes.size(), TRUE));
    }
    ~MemoryFile() { VSIUnlink(path_.c_str()); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What a load of the bytes gives in a grid of its own, as in a fresh process.
struct Reference {
    // The grid the load fills, which every band, block and overview read is held against.
    CellGrid grid;
    TDatHeader header;
    // Every line the load reports. warnings() picks from these the lines that start with "Warning:
    // ".
    std::vector<std::string> lines;
    // loadDat takes a path, so the bytes go through a real temporary file, not the /vsimem copy
    // GDAL reads.
    explicit Reference(const std::vector<std::uint8_t>& bytes) {
        const test::TempFile file(bytes);
        lines = loadDat(file.path(), grid, header);
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            // rfind with position 0 only looks for a match starting at the first character, so
            // this is a prefix test.
            if (line.rfind("Warning: ", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
};

// A block of each kind at the start: ground blocks storing their words as read (NoData
// included), full blocks of values halved toward zero, var blocks of 0 to 12 values (so layers
// 11 and 12 are written in places); then ground blocks of varying values, NoData among them,
// for `blocks` blocks in all. Strips are 256 blocks, so 300 blocks end inside the second strip.
std::vector<std::uint8_t> craftedTile(int blocks, std::uint8_t name1 = 3, std::uint8_t name2 = 5) {
    // The map name comes from name1 and name2: the default 3 and 5 is the 3_5 tile whose placement
    // PlacedByItsMapNameOrByTheOpenOptions expects. The other two header arguments stay the same
    // for every crafted tile.
    DatWriter dat;
    dat.header(name1, name2, 7, 2048);
    for (int n = 0; n < blocks; ++n) {
        // Blocks 0 to 5 take cases 0 to 5; every later block falls to the default case. So
        // craftedTile(3) holds just a ground, a full and a var block.
        switch (n < 6 ? n : 6) {
        case 0:
            dat.ground(-7, 9);
            break;
        case 1:
            // Each word is odd, and its sign varies with i. For i = 0 it is -2001, stored as the
            // uint16 63535; for i = 30 it is 219. The halving therefore meets remainders on both
            // sides of zero.
            dat.full([](int i) { return static_cast<std::uint16_t>(2 * (37 * i - 1000) - 1); });
            break;
        case 2:
            // Cell i gets i % 13 words, from none to 12. Word j is 2 * (100 + 3i) + j; for i = 14
            // that is one word, 284. Cells with 11 or 12 words are the ones that write layers 11
            // and 12.
            dat.var(12, [](int i) {
                std::vector<std::uint16_t> words(static_cast<std::size_t>(i % 13));
                for (std::size_t j = 0; j < words.size(); ++j) {
                    words[j] = static_cast<std::uint16_t>(2 * (100 + 3 * i) + static_cast<int>(j));
                }
                return words;
            });
            break;
        case 3:
            // A ground block of NoData alone.
            dat.ground(NoData, NoData);
            break;
        case 4:
            // Even cells get 0xFFFF, the word whose int16 reading is -1; odd cells get 3, so each
            // block holds both an odd negative word and an odd positive one.
            dat.full([](int i) { return static_cast<std::uint16_t>(i % 2 == 0 ? 0xFFFF : 3); });
            break;
        case 5:
            // Every third cell is left without a value. The others get one word, -5i as uint16:
            // for i = 1, 65531.
            dat.var(1, [](int i) {
                return i % 3 == 0 ? std::vector<std::uint16_t>{}
                                  : std::vector<std::uint16_t>{static_cast<std::uint16_t>(-5 * i)};
            });
            break;
        default:
            // The first value is NoData when n is a multiple of 97, else n % 211 - 100, in -100 to
            // 110. The second is NoData when n is a multiple of 3, else n % 5. Block 6 gets -94
            // and NoData; block 7 gets -93 and 2.
            dat.ground(static_cast<std::int16_t>(n % 97 == 0 ? NoData : n % 211 - 100),
                       static_cast<std::int16_t>(n % 3 == 0 ? NoData : n % 5));
        }
    }
    // Called once, after the last block, before the bytes are taken.
    dat.finishHeader();
    return dat.bytes;
}

// Layer `layer` of the grid as GDAL's rows: cell (x, y) at y * 2048 + x.
std::vector<std::int16_t> rowsOf(const CellGrid& grid, int layer) {
    // Turns the grid's read(x, y, layer) into GDAL's row-major order, one layer at a time, so a
    // whole-band RasterIO can be compared as a single vector.
    std::vector<std::int16_t> rows(CellGrid::CellCount);
    for (int x = 0; x < Size; ++x) {
        for (int y = 0; y < Size; ++y) {
            rows[static_cast<std::size_t>(y) * Size + static_cast<std::size_t>(x)] =
                grid.read(x, y, layer);
        }
    }
    return rows;
}

// Where two bands first differ, for the failure message.
std::string firstDifference(const std::vector<std::int16_t>& got,
                            const std::vector<std::int16_t>& expected) {
    // Scans in row-major order, so the cell reported is the first in GDAL's reading order. Index
    // 2049 maps to cell 1,1. Both vectors have CellCount entries wherever this is called.
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != expected[i]) {
            return "cell " + std::to_string(i % Size) + "," + std::to_string(i / Size) + ": " +
                   std::to_string(got[i]) + " instead of " + std::to_string(expected[i]);
        }
    }
    return "none";
}

// Every cell of every layer, read through each band's RasterIO, equals the reference.
void expectBandsEqual(GDALDataset& dataset, const CellGrid& reference, const std::string& what) {
    // Band numbers are the layer numbers 1 to 15, so band k is read against layer k of the
    // reference.
    ASSERT_EQ(dataset.GetRasterCount(), 15) << what;
    std::vector<std::int16_t> values(CellGrid::CellCount);
    for (int layer = 1; layer <= 15; ++layer) {
        // With pixel and line spacing 0, GDAL packs the Int16 values row after row, the layout
        // rowsOf builds.
        ASSERT_EQ(dataset.GetRasterBand(layer)->RasterIO(GF_Read, 0, 0, Size, Size, values.data(),
                                                         Size, Size, GDT_Int16, 0, 0, nullptr),
                  CE_None);
        const std::vector<std::int16_t> expected = rowsOf(reference, layer);
        EXPECT_TRUE(values == expected) << what << ": layer " << layer << " first differs at "
                                        << firstDifference(values, expected);
    }
}

TEST(GdalDriver, EveryBandEqualsTheLoadForTheSampleACraftedTileAndADamagedOne) {
    // prefix tells whether the name needs "MORVELIN:". Only whole tiles whose size matches the
    // header are claimed by name, so the 300-block and cut tiles need it.
    struct Row {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool prefix;
    };
    const Row rows[] = {
        {"sample", makeSampleTile(1), false},
        {"crafted, whole", craftedTile(CellGrid::BlockCount), false},
        {"crafted, 300 blocks", craftedTile(300), true},
        {"crafted, cut inside the var block",
         [] {
             // Three blocks are ground, full and var, so cutting 9 bytes from the end leaves the
             // var block unfinished. The load then reports warnings, which the loop checks GDAL
             // passes on.
             std::vector<std::uint8_t> bytes = craftedTile(3);
             bytes.resize(bytes.size() - 9);
             return bytes;
         }(),
         true},
    };
    for (const Row& row : rows) {
        // Created and removed each round, so the same name serves every row.
        const MemoryFile file("tile.dat", row.bytes);
        const Reference reference(row.bytes);
        // Created before open, so it keeps exactly what the open and the band reads raise.
        // Reference loads outside GDAL and raises nothing here.
        Messages messages;
        Dataset dataset = open((row.prefix ? "MORVELIN:" : "") + file.path());
        ASSERT_TRUE(dataset) << row.what;
        EXPECT_STREQ(dataset->GetDriver()->GetDescription(), "MORVELIN");
        expectBandsEqual(*dataset, reference.grid, row.what);
        // The warnings come as GDAL's, after the file's name, and as metadata items.
        std::vector<std::string> expected;
        for (const std::string& warning : reference.warnings()) {
            // GDAL's text is the file's path, ": ", and the load's warning without its "Warning: "
            // prefix. For every row, the lists must match in count and order.
            expected.push_back(file.path() + ": " + warning.substr(std::strlen("Warning: ")));
        }
        EXPECT_EQ(messages.of(CE_Warning), expected) << row.what;
        EXPECT_TRUE(messages.of(CE_Failure).empty()) << row.what;
        // Metadata items are numbered from WARNING_1. Unlike GDAL's messages, they keep the
        // warning line whole, prefix included.
        for (std::size_t i = 0; i < reference.warnings().size(); ++i) {
            EXPECT_EQ(
                std::string(dataset->GetMetadataItem(("WARNING_" + std::to_string(i + 1)).c_str())),
                reference.warnings()[i]);
        }
    }
}

TEST(GdalDriver, AnyWindowTypeAndSpacingAndEveryBlockGiveTheSameValues) {
    const std::vector<std::uint8_t> bytes = craftedTile(300);
    const MemoryFile file("windows.dat", bytes);
    const Reference reference(bytes);
    Dataset dataset = open("MORVELIN:" + file.path());
    ASSERT_TRUE(dataset);
    // A fixed seed, so each run draws the same 24 windows and a failure can be repeated.
    std::mt19937 random(5);
    const GDALDataType types[] = {GDT_Int16, GDT_Int32, GDT_Float32, GDT_Float64};
    for (int round = 0; round < 24; ++round) {
        // Width and height run from 1 to 300. The start is drawn from Size - width + 1 choices, so
        // the window always fits: a width of 300 leaves starts 0 to 1748.
        const int width = 1 + static_cast<int>(random() % 300);
        const int height = 1 + static_cast<int>(random() % 300);
        const int x0 = static_cast<int>(random() % static_cast<unsigned>(Size - width + 1));
        const int y0 = static_cast<int>(random() % static_cast<unsigned>(Size - height + 1));
        const GDALDataType type = types[round % 4];
        // Only the first count entries are read: round 0 reads layer 12 alone, round 3 reads all
        // four. Naming bands out of order checks that each lands in its own slot of the buffer.
        const int bands[] = {12, 1, 10, 2};
        const int count = 1 + round % 4;
        // Pixel-interleaved on odd rounds, one band after the other on even ones.
        const bool interleaved = round % 2 == 1;
        // 8 bytes per value is the size of Float64, the widest type drawn, so the buffer fits any
        // round.
        std::vector<GByte> buffer(static_cast<std::size_t>(width * height * count) * 8);
        // Pixel-interleaved: one pixel holds every band, and the bands sit one value apart.
        // Band-sequential: each band is a whole plane, line * height apart. Round 3 reads Float64
        // with four bands interleaved: pixel spacing 32, line spacing 32 * width, band spacing 8.
        const GSpacing pixel = GDALGetDataTypeSizeBytes(type) * (interleaved ? count : 1);
        const GSpacing line = pixel * width;
        const GSpacing band =
            interleaved ? GDALGetDataTypeSizeBytes(type) : line * static_cast<GSpacing>(height);
        ASSERT_EQ(dataset->RasterIO(GF_Read, x0, y0, width, height, buffer.data(), width, height,
                                    type, count, const_cast<int*>(bands), pixel, line, band,
                                    nullptr),
                  CE_None);
        for (int k = 0; k < count; ++k) {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    double value = 0;
                    // Converts one value of any type to double, so one comparison covers all four
                    // types. Every Int16 value is exact in each of them.
                    GDALCopyWords(buffer.data() + k * band + y * line + x * pixel, type, 0, &value,
                                  GDT_Float64, 0, 1);
                    ASSERT_EQ(value, reference.grid.read(x0 + x, y0 + y, bands[k]))
                        << "round " << round << " layer " << bands[k] << " at " << x0 + x << ","
                        << y0 + y;
                }
            }
        }
    }
    // Blocks of 256 x 256, read as GDAL's block cache reads them.
    std::vector<std::int16_t> block(256 * 256);
    // Each tuple is a layer and a block column and row. With 256-cell blocks there are 8 per side,
    // so block 7,7 covers cells 1792 to 2047 on both axes. Layer 11 is one the var blocks write
    // only in places.
    for (const auto& [layer, bx, by] : {std::tuple{1, 0, 0}, {11, 0, 0}, {10, 1, 1}, {3, 7, 7}}) {
        GDALRasterBand* band = dataset->GetRasterBand(layer);
        int blockX = 0;
        int blockY = 0;
        band->GetBlockSize(&blockX, &blockY);
        ASSERT_EQ(blockX, 256);
        ASSERT_EQ(blockY, 256);
        // Fills one block row-major in the band's own type, Int16, which is the layout the loop
        // below indexes.
        ASSERT_EQ(band->ReadBlock(bx, by, block.data()), CE_None);
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                ASSERT_EQ(block[static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)],
                          reference.grid.read(bx * 256 + x, by * 256 + y, layer));
            }
        }
    }
}

TEST(GdalDriver, AReadOfMoreBandsThanLayersSomeNamedTwiceGivesEachBandsValues) {
    // 300 blocks: two strips whole, and the third down to row 704, which the window crosses.
    const std::vector<std::uint8_t> bytes = craftedTile(300);
    const MemoryFile file("many.dat", bytes);
    const Reference reference(bytes);
    Dataset dataset = open("MORVELIN:" + file.path());
    ASSERT_TRUE(dataset);
    std::vector<int> bands;
    for (int k = 0; k < 40; ++k) {
        // Since 7 and 15 share no factor, the first 15 entries name each layer once: 1, 8, 15, 7,
        // and so on. Entries 16 to 40 repeat them, so 40 bands name every layer two or three
        // times.
        bands.push_back(1 + (k * 7) % 15);
    }
    // Rows 690 to 739 and columns 20 to 59, so the window crosses row 704 where the decode of 300
    // blocks ends.
    const int x0 = 20;
    const int y0 = 690;
    const int width = 40;
    const int height = 50;
    for (const GDALDataType type : {GDT_Int16, GDT_Float32}) {
        const auto size = static_cast<std::size_t>(GDALGetDataTypeSizeBytes(type));
        std::vector<GByte> buffer(size * width * height * bands.size());
        // Spacings of 0 ask GDAL for its default layout: packed pixels, packed rows, and band k
        // starting at k * width * height values.
        ASSERT_EQ(dataset->RasterIO(GF_Read, x0, y0, width, height, buffer.data(), width, height,
                                    type, static_cast<int>(bands.size()), bands.data(), 0, 0, 0,
                                    nullptr),
                  CE_None);
        for (std::size_t k = 0; k < bands.size(); ++k) {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    double value = 0;
                    GDALCopyWords(buffer.data() + size * (k * width * height +
                                                          static_cast<std::size_t>(y * width + x)),
                                  type, 0, &value, GDT_Float64, 0, 1);
                    ASSERT_EQ(value, reference.grid.read(x0 + x, y0 + y, bands[k]))
                        << "band " << k << " (layer " << bands[k] << ") at " << x0 + x << ","
                        << y0 + y;
                }
            }
        }
    }
}

// The average of the valid cells under an overview pixel, halves away from zero.
std::int16_t expectedAverage(const CellGrid& grid, int layer, int factor, int px, int py) {
    // The cells under pixel px, py are columns px * factor to (px + 1) * factor - 1, and the same
    // for rows. NoData cells are left out of both the sum and the count.
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (int x = px * factor; x < (px + 1) * factor; ++x) {
        for (int y = py * factor; y < (py + 1) * factor; ++y) {
            const std::int16_t v = grid.read(x, y, layer);
            if (v != NoData) {
                sum += v;
                ++count;
            }
        }
    }
    // When every cell under the pixel is NoData, the pixel is NoData too.
    if (count == 0) {
        return NoData;
    }
    // lround rounds halves away from zero. A sum of 3 over 2 cells gives 2, a sum of -3 over 2
    // gives -2, and 5 over 4 gives 1.
    return static_cast<std::int16_t>(
        std::lround(static_cast<double>(sum) / static_cast<double>(count)));
}

TEST(GdalDriver, OverviewsAreTheAveragesOfTheValidCells) {
    // A tile whose decode ends inside a strip, and a whole one.
    for (const int blocks : {300, CellGrid::BlockCount}) {
        const std::vector<std::uint8_t> bytes = craftedTile(blocks);
        const MemoryFile file("overviews.dat", bytes);
        const Reference reference(bytes);
        Dataset dataset = open("MORVELIN:" + file.path());
        ASSERT_TRUE(dataset);
        for (const int layer : {1, 2, 10, 11, 12}) {
            GDALRasterBand* band = dataset->GetRasterBand(layer);
            // Three levels. factor = 2 << level gives 2, 4 and 8, so the sides are 1024, 512 and
            // 256.
            ASSERT_EQ(band->GetOverviewCount(), 3);
            for (int level = 0; level < 3; ++level) {
                const int factor = 2 << level;
                const int side = Size / factor;
                GDALRasterBand* overview = band->GetOverview(level);
                ASSERT_EQ(overview->GetXSize(), side);
                int has = 0;
                EXPECT_EQ(overview->GetNoDataValue(&has), NoData);
                EXPECT_TRUE(has);
                std::vector<std::int16_t> values(static_cast<std::size_t>(side * side));
                ASSERT_EQ(overview->RasterIO(GF_Read, 0, 0, side, side, values.data(), side, side,
                                             GDT_Int16, 0, 0, nullptr),
                          CE_None);
                // The first 64 columns hold every kind of block; the rest is sampled.
                for (int py = 0; py < side; ++py) {
                    // Pixels below 64 / factor cover the first 64 columns of cells, and each is
                    // checked; past that every seventh. For factor 8, pixels 0 to 7 are checked,
                    // then 8, 15, 22 and on.
                    for (int px = 0; px < side; px += px < 64 / factor ? 1 : 7) {
                        ASSERT_EQ(values[static_cast<std::size_t>(py * side + px)],
                                  expectedAverage(reference.grid, layer, factor, px, py))
                            << blocks << " blocks, layer " << layer << ", factor " << factor
                            << " at " << px << "," << py;
                    }
                }
                // A read at a smaller size goes to the overview, as QGIS reads a tile zoomed out.
                if (level == 2) {
                    // The whole band asked for at 256 x 256, the size of level 2, so GDAL can
                    // answer from that overview, and the result must equal the level read
                    // directly.
                    std::vector<std::int16_t> small(values.size());
                    ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, Size, Size, small.data(), side, side,
                                             GDT_Int16, 0, 0, nullptr),
                              CE_None);
                    EXPECT_EQ(small, values) << layer;
                }
            }
        }
    }
}

TEST(GdalDriver, OverviewsOfATileThatOwnsItsGridAreTheAveragesReadOneForOneOrByBlocks) {
    // A cell read first: the tile owns its grid, and its overviews are averaged from it, straight
    // into the buffer for a read of whole pixels, through GDAL's blocks for the others.
    const std::vector<std::uint8_t> bytes = craftedTile(300);
    const MemoryFile file("owned.dat", bytes);
    const Reference reference(bytes);
    Dataset dataset = open("MORVELIN:" + file.path());
    ASSERT_TRUE(dataset);
    // The value is not checked. The read is there only so the dataset holds its own decoded grid
    // before any overview is asked for.
    std::int16_t cell = 0;
    ASSERT_EQ(dataset->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 1, 1, &cell, 1, 1, GDT_Int16, 0, 0,
                                                  nullptr),
              CE_None);
    // Seeded, so the windows repeat from run to run.
    std::mt19937 random(11);
    for (const int layer : {1, 11}) {
        for (int level = 0; level < 3; ++level) {
            const int factor = 2 << level;
            const int side = Size / factor;
            GDALRasterBand* overview = dataset->GetRasterBand(layer)->GetOverview(level);
            ASSERT_NE(overview, nullptr);
            for (int round = 0; round < 6; ++round) {
                // The whole level first, then windows of any size and place, as Int16 and as
                // Float32.
                const int width = round == 0 ? side : 1 + static_cast<int>(random() % 150);
                const int height = round == 0 ? side : 1 + static_cast<int>(random() % 150);
                const int x0 = static_cast<int>(random() % static_cast<unsigned>(side - width + 1));
                const int y0 =
                    static_cast<int>(random() % static_cast<unsigned>(side - height + 1));
                // Even rounds read Int16 and odd ones Float32. Round 0, the whole level, is Int16.
                const GDALDataType type = round % 2 == 0 ? GDT_Int16 : GDT_Float32;
                const auto bytesPer = static_cast<std::size_t>(GDALGetDataTypeSizeBytes(type));
                std::vector<GByte> values(bytesPer * static_cast<std::size_t>(width * height));
                ASSERT_EQ(overview->RasterIO(GF_Read, x0, y0, width, height, values.data(), width,
                                             height, type, 0, 0, nullptr),
                          CE_None);
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        double value = 0;
                        // Turns one value of either type into double for the comparison.
                        GDALCopyWords(values.data() +
                                          bytesPer * static_cast<std::size_t>(y * width + x),
                                      type, 0, &value, GDT_Float64, 0, 1);
                        ASSERT_EQ(value,
                                  expectedAverage(reference.grid, layer, factor, x0 + x, y0 + y))
                            << "layer " << layer << ", factor " << factor << " at " << x0 + x << ","
                            << y0 + y;
                    }
                }
            }
            // A block, as GDAL's cache reads it.
            std::vector<std::int16_t> block(64 * 64);
            // The overview's blocks are 64 x 64, so block bx, 1 covers pixels bx * 64 to bx * 64 +
            // 63 in x and 64 to 127 in y. Level 2 reads block column 0, the other levels block
            // column 1.
            const int bx = level == 2 ? 0 : 1;
            ASSERT_EQ(overview->ReadBlock(bx, 1, block.data()), CE_None);
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    ASSERT_EQ(block[static_cast<std::size_t>(y * 64 + x)],
                              expectedAverage(reference.grid, layer, factor, bx * 64 + x, 64 + y))
                        << "block of layer " << layer << ", factor " << factor;
                }
            }
        }
    }
}

// Overview level `factor` of one layer as GDAL's rows, from expectedAverage.
std::vector<std::int16_t> levelOf(const CellGrid& grid, int layer, int factor) {
    // Builds a level with expectedAverage, pixel by pixel in row-major order. Whole-level reads
    // are compared to it as one vector.
    const int side = Size / factor;
    std::vector<std::int16_t> pixels(static_cast<std::size_t>(side * side));
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            pixels[static_cast<std::size_t>(py * side + px)] =
                expectedAverage(grid, layer, factor, px, py);
        }
    }
    return pixels;
}

// The levels a lent grid gives in one pass equal those averaged window by window, for values at
// the ends of the range (sums far from 0, halves of both signs), NoData among them, and for a
// decode that ends inside a strip. The cells past its end hold values that must not count.
TEST(GdalDriver, AllLevelsInOnePassEqualTheAveragesOfEachWindow) {
    std::mt19937 random(11);
    // Values at both ends of the range. With pick < 6 each is drawn with chance 1 in 10, so NoData
    // and the extremes mix inside most 8 x 8 windows.
    const std::int16_t picks[] = {NoData, -32767, 32767, -1, 1, 0};
    for (const int blocks : {CellGrid::BlockCount, 300}) {
        // The grid is built and filled here without a decode, so finishLoad alone tells the
        // averaging where the loaded blocks end.
        CellGrid grid(CellGrid::Pages::Small, CellGrid::Start::Unreached);
        for (int x = 0; x < 16; ++x) {
            for (int y = 0; y < Size; ++y) {
                for (int k = 0; k < CellGrid::Layers; ++k) {
                    const auto pick = random() % 10;
                    // Otherwise random() % 65535 gives 0 to 65534, and subtracting 32767 spreads
                    // it over -32767 to 32767.
                    grid.cell(x, y)[k] = pick < 6
                                             ? picks[pick]
                                             : static_cast<std::int16_t>(random() % 65535 - 32767);
                }
            }
        }
        // The rest as a whole tile would hold it: a few values repeated.
        for (int x = 16; x < Size; ++x) {
            for (int y = 0; y < Size; ++y) {
                for (int k = 0; k < CellGrid::Layers; ++k) {
                    // A pattern of the six picks over the rest of the grid, cheaper to fill than
                    // random values.
                    grid.cell(x, y)[k] = picks[(x * 7 + y * 3 + k) % 6];
                }
            }
        }
        // For 300 blocks, the cells filled above that lie past the end are the ones that must not
        // count.
        grid.finishLoad(blocks);
        const std::vector<int> factors{2, 4, 8};
        std::vector<std::vector<std::int16_t>> levels;
        std::vector<std::int16_t*> out;
        for (const int factor : factors) {
            const auto side = static_cast<std::size_t>(Size / factor);
            // One buffer per level, holding all layers: side * side values each. For factor 2 that
            // is 1024 * 1024 * Layers.
            levels.emplace_back(side * side * CellGrid::Layers);
        }
        for (auto& level : levels) {
            // Pointers are taken only after every level exists, so growing levels cannot move a
            // buffer a pointer already holds.
            out.push_back(level.data());
        }
        // Writes every level into out in one call over the grid.
        driver::averageLevels(grid, factors, out.data());
        std::vector<int> layers(CellGrid::Layers);
        for (int k = 0; k < CellGrid::Layers; ++k) {
            layers[static_cast<std::size_t>(k)] = k + 1;
        }
        for (std::size_t i = 0; i < factors.size(); ++i) {
            const int side = Size / factors[i];
            const auto plane = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
            std::vector<std::int16_t> windows(plane * CellGrid::Layers);
            std::vector<std::int16_t*> rows;
            for (int k = 0; k < CellGrid::Layers; ++k) {
                rows.push_back(windows.data() + static_cast<std::size_t>(k) * plane);
            }
            // Reads each level whole, one factor at a time, each layer into its own plane of
            // windows, side values per row.
            driver::readPixels(grid, layers, factors[i], 0, 0, side, side, rows.data(), side);
            // One pass gives columns after columns, the windows rows after rows.
            for (int k = 0; k < CellGrid::Layers; ++k) {
                for (int py = 0; py < side; ++py) {
                    for (int px = 0; px < side; ++px) {
                        const std::size_t layer = static_cast<std::size_t>(k) * plane;
                        // In a layer's plane, the one pass puts pixel px, py at px * side + py and
                        // the window read puts it at py * side + px, so the indices are swapped
                        // for the same pixel.
                        ASSERT_EQ(levels[i][layer + static_cast<std::size_t>(px * side + py)],
                                  windows[layer + static_cast<std::size_t>(py * side + px)])
                            << blocks << " blocks, factor " << factors[i] << ", layer " << k + 1
                            << " at " << px << "," << py;
                    }
                }
            }
        }
    }
}

// The levels averaged strip by strip as a decode fills the grid, from any first level, equal
// those of one pass over the finished grid, which the test above holds against the windows: for
// a whole tile and for one whose decode ends inside a strip (the strips before it come one by
// one, the rest at the end). The values mix NoData into every 4 x 4 and 8 x 8 block, and the
// sums reach both ends of the range.
TEST(GdalDriver, LevelsAveragedStripByStripEqualThoseOfOnePass) {
    const std::vector<std::uint8_t> whole = craftedTile(CellGrid::BlockCount);
    // Two whole strips and 77 blocks of a third, so the decode ends inside strip 2.
    const std::vector<std::uint8_t> cut = craftedTile(2 * CellGrid::BlocksPerStrip + 77);
    for (const auto* bytes : {&whole, &cut}) {
        Reference reference(*bytes);
        CellGrid& grid = reference.grid;
        // Seeded, so each run writes the same values over both tiles.
        std::mt19937 random(3);
        const std::int16_t picks[] = {NoData, -32767, 32767, -1, 1};
        // Random values over the first strips, where every block kind sits already.
        for (int x = 0; x < 24; ++x) {
            for (int y = 0; y < Size; ++y) {
                for (int k = 0; k < CellGrid::Layers; ++k) {
                    const auto pick = random() % 8;
                    // Random values are drawn as in the test above, but over 24 columns, which
                    // cover the block of each kind at the start of the tile.
                    grid.cell(x, y)[k] = pick < 5
                                             ? picks[pick]
                                             : static_cast<std::int16_t>(random() % 65535 - 32767);
                }
            }
        }
        // Integer division drops a partial strip, so for the cut tile 2 strips go through addStrip
        // and the rest reaches the averager only through finish.
        const int strips = grid.extent() / CellGrid::BlocksPerStrip;
        // Each level as the pass from the finest level gives it.
        std::map<int, std::vector<std::int16_t>> finest;
        // Levels starting at factor 2, at 4 and at 8, so the pass can start at any level.
        for (const std::vector<int>& factors :
             {std::vector<int>{2, 4, 8}, std::vector<int>{4, 8}, std::vector<int>{8}}) {
            std::vector<std::vector<std::int16_t>> once;
            std::vector<std::vector<std::int16_t>> stripwise;
            std::vector<std::int16_t*> onceOut;
            std::vector<std::int16_t*> stripOut;
            for (const int factor : factors) {
                const auto side = static_cast<std::size_t>(Size / factor);
                // The two paths start from different fills, 7 and 9. A pixel that either one
                // leaves unwritten would then show as a difference.
                once.emplace_back(side * side * CellGrid::Layers, 7);
                stripwise.emplace_back(side * side * CellGrid::Layers, 9);
            }
            for (std::size_t i = 0; i < factors.size(); ++i) {
                onceOut.push_back(once[i].data());
                stripOut.push_back(stripwise[i].data());
            }
            driver::averageLevels(grid, factors, onceOut.data());
            // Keeps the output pointers. It takes strips in order through addStrip, and finish
            // completes the levels from the grid.
            driver::LevelAverager averager(factors, stripOut.data());
            for (int strip = 0; strip < strips; ++strip) {
                averager.addStrip(grid, strip);
            }
            averager.finish(grid);
            for (std::size_t i = 0; i < factors.size(); ++i) {
                EXPECT_TRUE(stripwise[i] == once[i]) << bytes->size() << " bytes, factors from "
                                                     << factors[0] << ", level " << factors[i];
                // The list starting at 2 comes first, so finest is filled before the lists
                // starting at 4 and 8 are compared against it.
                if (factors[0] == 2) {
                    finest[factors[i]] = once[i];
                }
                EXPECT_TRUE(once[i] == finest[factors[i]])
                    << bytes->size() << " bytes, factors from " << factors[0] << ", level "
                    << factors[i];
            }
        }
    }
}

// A tile of ground blocks alone: layers 11 to 15 are never written.
std::vector<std::uint8_t> groundTile(int blocks) {
    // Every block is a ground block. The first value is n % 50 - 20, in -20 to 29, and the second
    // is n % 7, in 0 to 6, so neither is ever NoData.
    DatWriter dat;
    dat.header(1, 1, 0, 0);
    for (int n = 0; n < blocks; ++n) {
        dat.ground(static_cast<std::int16_t>(n % 50 - 20), static_cast<std::int16_t>(n % 7));
    }
    dat.finishHeader();
    return dat.bytes;
}

// Every level of the layers that differ between the tiles below, read whole through the
// overviews, equals the averages of the reference. Coarse levels first: the first read decodes
// for the smaller levels only, the finer one decodes again.
void expectOverviewsEqual(GDALDataset& dataset, const CellGrid& reference,
                          const std::string& what) {
    // Level 2 first, then 1, then 0, as the comment above describes.
    for (int level = 2; level >= 0; --level) {
        const int factor = 2 << level;
        const int side = Size / factor;
        // Layers 1 and 10 differ in value between the crafted and ground tiles. Layers 11 and 12
        // are written only by the crafted tile's var blocks.
        for (const int layer : {1, 10, 11, 12}) {
            std::vector<std::int16_t> values(static_cast<std::size_t>(side * side));
            ASSERT_EQ(
                dataset.GetRasterBand(layer)->GetOverview(level)->RasterIO(
                    GF_Read, 0, 0, side, side, values.data(), side, side, GDT_Int16, 0, 0, nullptr),
                CE_None)
                << what;
            // Built from the reference load, whatever grid the dataset decoded into.
            const std::vector<std::int16_t> expected = levelOf(reference, layer, factor);
            EXPECT_TRUE(values == expected)
                << what << ": layer " << layer << ", factor " << factor << ", first differs at "
                << firstDifference(values, expected);
        }
    }
}

// A dataset asked only for overviews decodes into a grid lent to one decode after another. The
// next tile decoded into it must see nothing of the one before: not its layers 11 and 12,
// which a tile of ground blocks never writes, nor its cells past a shorter tile's end. A read of
// cells after the overviews, and overviews after a read of cells, give the same values.
TEST(GdalDriver, OverviewsFromALentGridThenCellsGiveTheValuesOfTheLoad) {
    const std::vector<std::uint8_t> crafted = craftedTile(CellGrid::BlockCount);
    const std::vector<std::uint8_t> ground = groundTile(CellGrid::BlockCount);
    const std::vector<std::uint8_t> shortTile = craftedTile(300);
    const MemoryFile craftedFile("lent-crafted.dat", crafted);
    const MemoryFile groundFile("lent-ground.dat", ground);
    const MemoryFile shortFile("lent-short.dat", shortTile);
    const Reference craftedReference(crafted);
    const Reference groundReference(ground);
    const Reference shortReference(shortTile);
    {
        Dataset first = open("MORVELIN:" + craftedFile.path());
        ASSERT_TRUE(first);
        expectOverviewsEqual(*first, craftedReference.grid, "crafted tile, overviews first");
        // After overview reads alone, at least one lent grid is kept for the next decode.
        EXPECT_GE(driver::scratch::keptGrids(), 1U);
        Dataset second = open("MORVELIN:" + groundFile.path());
        ASSERT_TRUE(second);
        // Read right after the crafted tile, so its grid may still hold the crafted tile's layers
        // 11 and 12.
        expectOverviewsEqual(*second, groundReference.grid, "ground tile after the crafted one");
        Dataset third = open("MORVELIN:" + shortFile.path());
        ASSERT_TRUE(third);
        expectOverviewsEqual(*third, shortReference.grid, "short tile after a whole one");
        // The same dataset, now read cell by cell after its overviews were drawn.
        expectBandsEqual(*first, craftedReference.grid, "crafted tile, cells after overviews");
        expectOverviewsEqual(*first, craftedReference.grid, "crafted tile, overviews again");
        expectBandsEqual(*third, shortReference.grid, "short tile, cells after overviews");

        Dataset cellsFirst = open("MORVELIN:" + shortFile.path());
        ASSERT_TRUE(cellsFirst);
        expectBandsEqual(*cellsFirst, shortReference.grid, "short tile, cells first");
        expectOverviewsEqual(*cellsFirst, shortReference.grid, "short tile, overviews after cells");
        // However many datasets have borrowed, the number of grids kept stays within the limit
        // KeptGrids.
        EXPECT_LE(driver::scratch::keptGrids(), driver::scratch::KeptGrids);
    }
    // With no dataset open the lent grids are let go.
    EXPECT_EQ(driver::scratch::keptGrids(), 0U);
}

// A dataset that closes while another stays open gives its grid back, and the next dataset that
// reads cells decodes into it. That one must see nothing of the tile before: not its layers 11
// and 12, which a tile of ground blocks never writes, nor its cells past a shorter tile's end;
// and a whole tile decoded into the grid of a short one (set up with small pages) is whole.
TEST(GdalDriver, AGridGivenBackAtCloseServesTheNextDatasetAsANewOne) {
    // Order matters: the ground tile follows one that wrote layers 11 and 12. The short and tiny
    // tiles follow whole ones. The last whole tile follows the tiny one.
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> tiles{
        {"crafted", craftedTile(CellGrid::BlockCount)},
        {"ground", groundTile(CellGrid::BlockCount)},
        {"short", craftedTile(300)},
        {"tiny", craftedTile(7)},
        {"crafted again", craftedTile(CellGrid::BlockCount)},
    };
    // Opened before the loop and kept open through it, so a dataset always stays open while each
    // one in the loop closes.
    const MemoryFile keptOpen("given-back-open.dat", craftedTile(2));
    {
        Dataset other = open("MORVELIN:" + keptOpen.path());
        ASSERT_TRUE(other);
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const auto& [name, bytes] = tiles[i];
            // The name carries the index, so each round's file is new.
            const MemoryFile file("given-back-" + std::to_string(i) + ".dat", bytes);
            const Reference reference(bytes);
            Dataset dataset = open("MORVELIN:" + file.path());
            ASSERT_TRUE(dataset);
            expectBandsEqual(*dataset, reference.grid, name);
            // The grid the dataset before gave back is the one this one decoded into.
            EXPECT_EQ(driver::scratch::keptTileGrids(), 0U) << name;
            // Closing gives its grid back, to be kept for the next round.
            dataset.reset();
            EXPECT_EQ(driver::scratch::keptTileGrids(), 1U) << name;
        }
    }
    // With no dataset open the grid is let go.
    EXPECT_EQ(driver::scratch::keptTileGrids(), 0U);
}

// Two threads drawing overviews of different tiles at once, each through datasets of its own,
// borrow grids at the same time and each get their own tile's averages.
TEST(GdalDriver, TwoThreadsReadOverviewsOfDifferentTilesAtOnce) {
    const std::vector<std::vector<std::uint8_t>> tiles{
        craftedTile(CellGrid::BlockCount), groundTile(CellGrid::BlockCount), craftedTile(300)};
    std::vector<std::unique_ptr<MemoryFile>> files;
    std::vector<std::unique_ptr<Reference>> references;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        files.push_back(
            std::make_unique<MemoryFile>("threads-" + std::to_string(i) + ".dat", tiles[i]));
        references.push_back(std::make_unique<Reference>(tiles[i]));
    }
    // The expected values first: a failed assertion may not be raised off the main thread.
    std::vector<std::vector<std::int16_t>> expected;
    // expected holds six levels in the order tile 0 layer 1, tile 0 layer 11, tile 1 layer 1, and
    // so on, so the entry for a tile and layer is at 2 * tile plus 0 or 1.
    for (const auto& reference : references) {
        for (const int layer : {1, 11}) {
            expected.push_back(levelOf(reference->grid, layer, 4));
        }
    }
    registerDrivers();
    std::atomic<int> mismatches{0};
    // Six rounds each. Thread a starts at tile 0 and thread b at tile 1, so in each round they
    // read different tiles. A failed open or read, or a wrong level, adds to mismatches instead of
    // asserting.
    const auto work = [&](std::size_t first) {
        for (std::size_t round = 0; round < 6; ++round) {
            const std::size_t tile = (first + round) % tiles.size();
            Dataset dataset = open("MORVELIN:" + files[tile]->path());
            if (!dataset) {
                ++mismatches;
                continue;
            }
            std::size_t k = 2 * tile;
            for (const int layer : {1, 11}) {
                std::vector<std::int16_t> values(512 * 512);
                // Overview 1 is factor 4, 512 pixels a side.
                if (dataset->GetRasterBand(layer)->GetOverview(1)->RasterIO(
                        GF_Read, 0, 0, 512, 512, values.data(), 512, 512, GDT_Int16, 0, 0,
                        nullptr) != CE_None ||
                    values != expected[k]) {
                    ++mismatches;
                }
                ++k;
            }
        }
    };
    std::thread a(work, 0);
    std::thread b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(mismatches, 0);
    // Both threads have closed all their datasets, so no grid is kept.
    EXPECT_EQ(driver::scratch::keptGrids(), 0U);
}

TEST(GdalDriver, PlacedByItsMapNameOrByTheOpenOptions) {
    const std::vector<std::uint8_t> bytes = craftedTile(CellGrid::BlockCount, 3, 5);
    const MemoryFile file("placed.dat", bytes);
    // Opens by name alone, so our driver claims the file through identify, and returns the
    // six-value transform. Each option string becomes an open option. A failed open fails the
    // check and gives all zeros.
    const auto transformOf = [&](std::vector<std::string> options) {
        CPLStringList list;
        for (const std::string& option : options) {
            list.AddString(option.c_str());
        }
        Dataset dataset = open(file.path(), list.List());
        std::array<double, 6> transform{};
        EXPECT_TRUE(dataset);
        if (dataset) {
            EXPECT_EQ(dataset->GetGeoTransform(transform.data()), CE_None);
        }
        return transform;
    };
    // Map name 3_5 puts the north-west corner at x = 3 * 2048 = 6144 and y = -5 * 2048 = -10240,
    // with cells one unit wide and rows going south.
    EXPECT_EQ(transformOf({}), (std::array<double, 6>{3 * 2048, 1, 0, -5 * 2048, 0, -1}));
    // CELL_SIZE scales the corner as well as the cell: 3 * 2048 * 2.5 = 15360 and -5 * 2048 * 2.5
    // = -25600.
    EXPECT_EQ(transformOf({"CELL_SIZE=2.5"}),
              (std::array<double, 6>{3 * 2048 * 2.5, 2.5, 0, -5 * 2048 * 2.5, 0, -2.5}));
    // ORIGIN sets the corner itself, and CELL_SIZE then sets the cell alone.
    EXPECT_EQ(transformOf({"CELL_SIZE=2", "ORIGIN=500000,5700000"}),
              (std::array<double, 6>{500000, 2, 0, 5700000, 0, -2}));

    Dataset none = open(file.path());
    ASSERT_TRUE(none);
    // Without the CRS option the dataset has no spatial reference.
    EXPECT_EQ(none->GetSpatialRef(), nullptr);
    const char* crs[] = {"CRS=EPSG:25832", nullptr};
    Dataset placed = open(file.path(), const_cast<char**>(crs));
    ASSERT_TRUE(placed);
    ASSERT_NE(placed->GetSpatialRef(), nullptr);
    EXPECT_STREQ(placed->GetSpatialRef()->GetAuthorityCode(nullptr), "25832");

    struct Bad {
        const char* option;
        const char* message;
    };
    // Each bad option fails the open with exactly one message, which quotes the value given.
    const Bad rows[] = {
        {"CELL_SIZE=0", "CELL_SIZE takes a number greater than 0, not \"0\"."},
        {"CELL_SIZE=big", "CELL_SIZE takes a number greater than 0, not \"big\"."},
        {"ORIGIN=5", "ORIGIN takes the map coordinates of the tile's north-west corner as X,Y, "
                     "not \"5\"."},
        {"ORIGIN=1,y", "ORIGIN takes the map coordinates of the tile's north-west corner as X,Y, "
                       "not \"1,y\"."},
    };
    for (const Bad& row : rows) {
        Messages messages;
        const char* options[] = {row.option, nullptr};
        EXPECT_FALSE(open(file.path(), const_cast<char**>(options))) << row.option;
        EXPECT_EQ(messages.of(CE_Failure), std::vector<std::string>{row.message});
    }
    Messages messages;
    const char* unknown[] = {"CRS=EPSG:999999", nullptr};
    EXPECT_FALSE(open(file.path(), const_cast<char**>(unknown)));
    // Only the start of the message is fixed; what follows is GDAL's own text, so it is checked as
    // a prefix with rfind at 0.
    ASSERT_EQ(messages.of(CE_Failure).size(), 1u);
    EXPECT_EQ(
        messages.of(CE_Failure)[0].rfind("The CRS \"EPSG:999999\" is not one GDAL knows: ", 0), 0u)
        << messages.of(CE_Failure)[0];
}

TEST(GdalDriver, MetadataHoldsTheHeaderAndTheLoadsCounts) {
    const std::vector<std::uint8_t> bytes = makeSampleTile(1);
    const MemoryFile file("sample.dat", bytes);
    Dataset dataset = open(file.path());
    ASSERT_TRUE(dataset);
    // Duplicated because this CPLStringList frees the list it holds when it ends, and the list
    // GetMetadata returns belongs to the dataset.
    const CPLStringList metadata(CSLDuplicate(dataset->GetMetadata()));
    const std::vector<std::string> expected{"MAP_NAME=2_1",
                                            "HEAD1=1",
                                            "HEAD2=2048",
                                            "VAR_DATA_COUNT=4880715",
                                            "FIXED_BLOCK_COUNT=58634",
                                            "GROUND_BLOCK_COUNT=20336",
                                            "MAX_INDICATOR=64",
                                            "MAX_SUBINDICATOR=9",
                                            "VAR_DATA=4880715",
                                            "FIXED_BLOCKS=58634",
                                            "GROUND_BLOCKS=20336"};
    std::vector<std::string> items;
    for (int i = 0; i < metadata.size(); ++i) {
        items.emplace_back(metadata[i]);
    }
    // The items are compared in order, so both their order and their values are checked.
    EXPECT_EQ(items, expected);
    EXPECT_STREQ(dataset->GetMetadataItem("MAP_NAME"), "2_1");
    // The sample loads without warnings, so no WARNING_ item exists.
    EXPECT_EQ(dataset->GetMetadataItem("WARNING_1"), nullptr);
    for (int layer = 1; layer <= 15; ++layer) {
        EXPECT_EQ(dataset->GetRasterBand(layer)->GetDescription(),
                  "layer " + std::to_string(layer));
        EXPECT_EQ(dataset->GetRasterBand(layer)->GetRasterDataType(), GDT_Int16);
    }
}

// A gigabyte of zeros is a full tile of ground blocks and then bytes left over; the count of
// those comes from the file's size, not from reading them.
TEST(GdalDriver, ZerosPastAFullTileAreCountedNotRead) {
    // An empty temporary file, grown by truncate to 1 << 30 bytes, all zeros.
    const test::TempFile file(std::vector<std::uint8_t>{});
    constexpr off_t size = off_t{1} << 30;
    ASSERT_EQ(truncate(file.path().c_str(), size), 0);
    Messages messages;
    Dataset dataset = open("MORVELIN:" + file.path());
    ASSERT_TRUE(dataset);
    // The byte count is the file's size minus 393234: 1073741824 - 393234 = 1073348590.
    EXPECT_STREQ(dataset->GetMetadataItem("WARNING_1"),
                 ("Warning: the tile is full after 65536 blocks; " + std::to_string(size - 393234) +
                  " bytes from byte offset 393234 on were left unread.")
                     .c_str());
    // Starts at 1, not NoData, so the check shows the read wrote the value.
    std::int16_t corner = 1;
    ASSERT_EQ(dataset->GetRasterBand(2)->RasterIO(GF_Read, 2047, 2047, 1, 1, &corner, 1, 1,
                                                  GDT_Int16, 0, 0, nullptr),
              CE_None);
    EXPECT_EQ(corner, NoData);
    // Exactly one warning reaches GDAL.
    EXPECT_EQ(messages.of(CE_Warning).size(), 1u);
}

// Writes value little-endian into the four bytes from at on: -1 gives FF FF FF FF, 65531 gives FB
// FF 00 00. bytes is taken by value, so the tile passed in stays whole.
std::vector<std::uint8_t> withHeader(std::vector<std::uint8_t> bytes, std::size_t at,
                                     std::int32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
    return bytes;
}

// Identify runs for every file any GDAL program opens, so it claims only whole tiles whose
// header and size agree, named .dat; the prefix claims anything.
TEST(GdalDriver, ClaimsOnlyWholeTilesNamedDatWhoseSizeTheHeaderPromises) {
    registerDrivers();
    const std::vector<std::uint8_t> tile = craftedTile(CellGrid::BlockCount);
    // One byte more and one byte less than the header promises.
    std::vector<std::uint8_t> longer = tile;
    longer.push_back(0);
    std::vector<std::uint8_t> shorter = tile;
    shorter.pop_back();
    // The same size as a whole tile, so the size alone does not get it claimed.
    std::vector<std::uint8_t> random(tile.size());
    std::mt19937 generator(1);
    for (auto& byte : random) {
        byte = static_cast<std::uint8_t>(generator());
    }
    const std::string text = "x y z\n1 2 3\nthis is a text file that ends in .dat\n";
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* driver; // the driver that opens it, or null for none
    };
    // The extension is matched without regard to case. .bin and .dat.gz are refused whatever the
    // bytes. The two withHeader rows change four header bytes of a whole tile without changing its
    // size.
    const Row rows[] = {
        {"tile.dat", tile, "MORVELIN"},
        {"TILE.DAT", tile, "MORVELIN"},
        {"tile.Dat", tile, "MORVELIN"},
        {"tile.bin", tile, nullptr},
        {"tile.dat.gz", tile, nullptr},
        {"longer.dat", longer, nullptr},
        {"shorter.dat", shorter, nullptr},
        {"ground-off-by-one.dat", withHeader(tile, 14, 65536 - 5), nullptr},
        {"negative.dat", withHeader(tile, 6, -1), nullptr},
        {"random.dat", random, nullptr},
        {"text.dat", std::vector<std::uint8_t>(text.begin(), text.end()), nullptr},
        {"header-only.dat", std::vector<std::uint8_t>(tile.begin(), tile.begin() + 18), nullptr},
        {"empty.dat", {}, nullptr},
    };
    for (const Row& row : rows) {
        const MemoryFile file(row.name, row.bytes);
        Messages quiet;
        // Asks every registered driver and returns the one that claims the file. For the rows we
        // refuse, only ours is ruled out, since another driver may claim them.
        GDALDriverH found = GDALIdentifyDriver(file.path().c_str(), nullptr);
        const std::string name = found ? GDALGetDriverShortName(found) : "";
        if (row.driver != nullptr) {
            EXPECT_EQ(name, row.driver) << row.name;
        } else {
            EXPECT_NE(name, "MORVELIN") << row.name;
        }
        // The prefix opens any of them as a tile.
        if (!row.bytes.empty()) {
            EXPECT_TRUE(open("MORVELIN:" + file.path())) << row.name;
        }
    }

    // A GeoTIFF stays GDAL's, whatever its name.
    const TempFolder folder;
    GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    for (const char* name : {"dem.tif", "dem.dat"}) {
        // A 16 x 16 Int16 GeoTIFF. reset closes it before it is opened again by name. Named
        // dem.dat, it checks that the extension alone does not make our driver claim it.
        Dataset written(tiff->Create(folder.path(name).c_str(), 16, 16, 1, GDT_Int16, nullptr));
        ASSERT_TRUE(written);
        written.reset();
        Dataset again = open(folder.path(name));
        ASSERT_TRUE(again);
        EXPECT_STREQ(again->GetDriver()->GetDescription(), "GTiff") << name;
    }
}

TEST(GdalDriver, ZipArchivesAndOtherVirtualFilesOpenAsFilesDo) {
    const std::vector<std::uint8_t> bytes = craftedTile(CellGrid::BlockCount);
    const Reference reference(bytes);
    const std::string zip = "/vsimem/gdal_tests/tiles.zip";
    // Writing to a path inside /vsizip creates the archive in GDAL's memory. Closing the handle
    // completes the entry before it is opened.
    VSILFILE* inside = VSIFOpenL(("/vsizip/" + zip + "/world/3_5.dat").c_str(), "wb");
    ASSERT_NE(inside, nullptr);
    ASSERT_EQ(VSIFWriteL(bytes.data(), 1, bytes.size(), inside), bytes.size());
    VSIFCloseL(inside);
    {
        // Opened without the prefix, so our driver claims the tile inside the archive by its name
        // and size.
        Dataset dataset = open("/vsizip/" + zip + "/world/3_5.dat");
        ASSERT_TRUE(dataset);
        EXPECT_STREQ(dataset->GetDriver()->GetDescription(), "MORVELIN");
        expectBandsEqual(*dataset, reference.grid, "zip");
    }
    // The dataset has closed with its block, so the archive can be removed.
    VSIUnlink(zip.c_str());
}

TEST(GdalDriver, ReadOnlyMissingFilesAndFifosAreRefusedWithTheReason) {
    const TempFolder folder;
    const std::string tile = folder.file("tile.dat", craftedTile(CellGrid::BlockCount));
    {
        Messages messages;
        // Asking for update fails, with the message pointing to CreateCopy.
        EXPECT_FALSE(open(tile, nullptr, GDAL_OF_RASTER | GDAL_OF_UPDATE));
        EXPECT_EQ(messages.of(CE_Failure),
                  std::vector<std::string>{"Cannot write \"" + tile +
                                           "\": the MORVELIN driver opens tiles read-only; "
                                           "gdal_translate -of MORVELIN writes a new one."});
    }
    {
        Messages messages;
        EXPECT_FALSE(open("MORVELIN:" + folder.path("missing.dat")));
        EXPECT_EQ(messages.of(CE_Failure),
                  std::vector<std::string>{"Cannot read \"" + folder.path("missing.dat") +
                                           "\": No such file or directory."});
    }
    {
        const std::string fifo = folder.path("pipe.dat");
        // A named pipe with a .dat name, refused by the prefix open with a message of its own.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Messages messages;
        EXPECT_FALSE(open("MORVELIN:" + fifo));
        EXPECT_EQ(
            messages.of(CE_Failure),
            std::vector<std::string>{"Cannot read \"" + fifo + "\": it is not a regular file."});
    }
}

// Each dataset decodes into a grid of its own: two threads reading one file through two
// datasets at once each get the whole tile.
TEST(GdalDriver, TwoThreadsReadOneFileThroughTwoDatasets) {
    const std::vector<std::uint8_t> bytes = craftedTile(CellGrid::BlockCount);
    const TempFolder folder;
    const std::string tile = folder.file("tile.dat", bytes);
    const Reference reference(bytes);
    registerDrivers();
    std::atomic<int> mismatches{0};
    // Each thread opens its own dataset. Thread a starts at layer 1 and thread b at layer 8, so
    // both run through all 15 layers in different orders.
    const auto work = [&](int first) {
        Dataset dataset = open(tile);
        if (!dataset) {
            ++mismatches;
            return;
        }
        std::vector<std::int16_t> values(CellGrid::CellCount);
        for (int i = 0; i < 15; ++i) {
            const int layer = (first + i) % 15 + 1;
            if (dataset->GetRasterBand(layer)->RasterIO(GF_Read, 0, 0, Size, Size, values.data(),
                                                        Size, Size, GDT_Int16, 0, 0,
                                                        nullptr) != CE_None) {
                ++mismatches;
                continue;
            }
            // Every third row is compared, fully across its width.
            for (int y = 0; y < Size; y += 3) {
                for (int x = 0; x < Size; ++x) {
                    if (values[static_cast<std::size_t>(y) * Size + static_cast<std::size_t>(x)] !=
                        reference.grid.read(x, y, layer)) {
                        ++mismatches;
                    }
                }
            }
        }
    };
    std::thread a(work, 0);
    std::thread b(work, 7);
    a.join();
    b.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(GdalDriver, StatisticsAreThoseOfTheOnePassAndGdalsOwnForAShortTile) {
    for (const int blocks : {CellGrid::BlockCount, 300}) {
        const std::vector<std::uint8_t> bytes = craftedTile(blocks);
        const MemoryFile file("statistics.dat", bytes);
        const Reference reference(bytes);
        Dataset dataset = open("MORVELIN:" + file.path());
        ASSERT_TRUE(dataset);
        // Statistics of every layer in one pass over the reference grid, with valid counting the
        // cells that are not NoData.
        const auto expected = layerStatistics(reference.grid);
        for (int layer = 1; layer <= 15; ++layer) {
            const LayerStatistics& s = expected[static_cast<std::size_t>(layer - 1)];
            double min = 0;
            double max = 0;
            double mean = 0;
            double stddev = 0;
            Messages messages;
            // bApproxOK is FALSE, so GDAL computes over every pixel, not a sample.
            const CPLErr result = dataset->GetRasterBand(layer)->ComputeStatistics(
                FALSE, &min, &max, &mean, &stddev, nullptr, nullptr);
            // A layer with no valid cell makes GDAL fail with its own message.
            if (s.valid == 0) {
                EXPECT_EQ(result, CE_Failure) << layer;
                EXPECT_EQ(messages.of(CE_Failure),
                          std::vector<std::string>{
                              "Failed to compute statistics, no valid pixels found in sampling."});
                continue;
            }
            ASSERT_EQ(result, CE_None) << blocks << " blocks, layer " << layer;
            EXPECT_EQ(min, s.min) << layer;
            EXPECT_EQ(max, s.max) << layer;
            // The tolerance is relative: 1e-9 of the mean, plus an absolute 1e-9 near 0.
            EXPECT_NEAR(mean, *s.mean(), 1e-9 * (1 + std::abs(*s.mean()))) << layer;
            EXPECT_NEAR(stddev, *s.stddev(), 1e-6 * (1 + *s.stddev())) << layer;
            // The share of valid cells in percent: half the cells valid gives 50.
            const double percent = 100.0 * static_cast<double>(s.valid) / CellGrid::CellCount;
            EXPECT_NEAR(std::stod(dataset->GetRasterBand(layer)->GetMetadataItem(
                            "STATISTICS_VALID_PERCENT")),
                        percent, 1e-3 * percent);
        }
    }
}

// gdal_translate -of MORVELIN writes what `morvelin-cli import` writes from the same raster:
// the same bytes, and the same warnings.
TEST(GdalDriver, CreateCopyWritesTheBytesOfTheImport) {
    registerDrivers();
    const TempFolder folder;
    GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDriver* ours = GetGDALDriverManager()->GetDriverByName("MORVELIN");
    ASSERT_NE(ours, nullptr);
    struct Row {
        const char* what;
        GDALDataType type;
        bool layer10;
    };
    // layer10 chooses a source band for layer 10, both in the import options and as LAYER10_BAND
    // in the creation options.
    const Row rows[] = {{"Int16", GDT_Int16, false},
                        {"Float32 with layer 10", GDT_Float32, true},
                        {"UInt16", GDT_UInt16, false}};
    for (const Row& row : rows) {
        const std::string dem = folder.path(std::string(row.what) + ".tif");
        {
            // Two bands of Size x Size. The block closes the file before importRaster and open
            // read it.
            Dataset source(tiff->Create(dem.c_str(), Size, Size, 2, row.type, nullptr));
            ASSERT_TRUE(source);
            std::vector<double> values(CellGrid::CellCount);
            for (std::size_t i = 0; i < values.size(); ++i) {
                // A sine wave in -30000 to 30000. Float32 adds 0.5 so the values have a fraction;
                // the other types take its absolute value.
                const double wave = 30000.0 * std::sin(static_cast<double>(i) * 1e-5);
                values[i] = row.type == GDT_Float32 ? wave + 0.5 : std::abs(wave);
                // The first 70 of every 4099 cells get -9999. For Int16 and Float32 that is the
                // no-data value set below; UInt16 uses 0 instead.
                if (i % 4099 < 70) {
                    values[i] = -9999;
                }
            }
            for (int b = 1; b <= 2; ++b) {
                GDALRasterBand* band = source->GetRasterBand(b);
                // The band's no-data value as a GDAL program would find it: 0 for UInt16, -9999
                // for the others.
                band->SetNoDataValue(row.type == GDT_UInt16 ? 0 : -9999);
                ASSERT_EQ(band->RasterIO(GF_Write, 0, 0, Size, Size, values.data(), Size, Size,
                                         GDT_Float64, 0, 0, nullptr),
                          CE_None);
            }
        }
        ImportOptions import;
        CPLStringList options;
        if (row.layer10) {
            import.layer10Band = 2;
            options.SetNameValue("LAYER10_BAND", "2");
        }
        // The bytes and warnings the import gives for the same raster and options.
        const ImportedTile expected = importRaster(dem, import);
        const std::string target = folder.path(std::string(row.what) + ".dat");
        Dataset source = open(dem);
        Messages messages;
        Dataset written(ours->CreateCopy(target.c_str(), source.get(), FALSE, options.List(),
                                         nullptr, nullptr));
        ASSERT_TRUE(written) << row.what;
        EXPECT_STREQ(written->GetDriver()->GetDescription(), "MORVELIN");
        // The file CreateCopy wrote, read whole as bytes.
        std::ifstream in(target, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        EXPECT_TRUE(bytes == expected.bytes) << row.what;
        std::vector<std::string> warnings;
        for (const std::string& warning : expected.warnings) {
            // GDAL's text is the target path, ": ", and each warning without its "Warning: "
            // prefix.
            warnings.push_back(target + ": " + warning.substr(std::strlen("Warning: ")));
        }
        EXPECT_EQ(messages.of(CE_Warning), warnings) << row.what;
    }

    // The same into GDAL's memory.
    Dataset source = open(folder.path("Int16.tif"));
    Dataset inMemory(ours->CreateCopy("/vsimem/gdal_tests/copy.dat", source.get(), FALSE, nullptr,
                                      nullptr, nullptr));
    ASSERT_TRUE(inMemory);
    vsi_l_offset length = 0;
    // FALSE leaves the buffer with GDAL, so its bytes are copied out before the file is unlinked.
    GByte* held = VSIGetMemFileBuffer("/vsimem/gdal_tests/copy.dat", &length, FALSE);
    const std::vector<std::uint8_t> copied(held, held + length);
    inMemory.reset();
    VSIUnlink("/vsimem/gdal_tests/copy.dat");
    // Compared with an import using default options, since no creation options were given.
    EXPECT_TRUE(copied == importRaster(folder.path("Int16.tif"), {}).bytes);
}

TEST(GdalDriver, CreateCopyRefusesWhatATileCannotHoldAndLeavesNothing) {
    registerDrivers();
    const TempFolder folder;
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* ours = GetGDALDriverManager()->GetDriverByName("MORVELIN");
    // MEM datasets with an empty name, so the size message below quotes "". The first is 100 x
    // 2048; the second is tile-sized with two bands.
    Dataset small(memory->Create("", 100, 2048, 1, GDT_Int16, nullptr));
    Dataset right(memory->Create("", 2048, 2048, 2, GDT_Int16, nullptr));
    struct Row {
        GDALDataset* source;
        const char* option;
        std::string message;
    };
    const std::string target = folder.path("out.dat");
    // Each row must fail with exactly this one message.
    const Row rows[] = {
        {small.get(), nullptr,
         "Cannot write \"" + target +
             "\": a tile is 2048 x 2048 cells and \"\" is 100 x 2048 pixels; `morvelin-cli "
             "import --offset COL ROW` takes a part of any raster, `--fit` resamples a whole "
             "one."},
        {right.get(), "LAYER10_BAND=3", "LAYER10_BAND takes a band number from 1 to 2, not \"3\"."},
        {right.get(), "LAYER10_BAND=two",
         "LAYER10_BAND takes a band number from 1 to 2, not \"two\"."},
    };
    for (const Row& row : rows) {
        CPLStringList options;
        if (row.option != nullptr) {
            options.AddString(row.option);
        }
        Messages messages;
        EXPECT_FALSE(Dataset(
            ours->CreateCopy(target.c_str(), row.source, FALSE, options.List(), nullptr, nullptr)));
        EXPECT_EQ(messages.of(CE_Failure), std::vector<std::string>{row.message});
        // A refused copy leaves no file in the folder.
        EXPECT_TRUE(folder.names().empty());
    }
}

} // namespace
} // namespace morvelin
