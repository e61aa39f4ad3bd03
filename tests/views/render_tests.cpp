// The renderer against gdaldem itself: every layer goes to gdaldem as a raw file with a VRT header
// written here, north up with pixel (x, y) holding cell (x, y), so that the same cells meet
// in both pictures. Then the ramp cases, NoData and the reduced sizes on small fixtures.

#include "base/Error.h"
#include "dat/DatReader.h"
#include "dat/SampleTile.h"
#include "views/Render.h"

#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace morvelin {
namespace {

using Folder = test::TempFolder;

namespace fs = std::filesystem;

constexpr int Size = CellGrid::Size;
// writeLayer's VRT states -32768 as NoData; that must agree with this value for gdaldem to see the
// holes as holes.
constexpr std::int16_t NoData = CellGrid::NoDataValue;
// Separate layers keep the fixtures apart in the one grid: layer 1 is the sample tile, 11 the same
// heights with holes, and 12 the scratch layer that RenderSmall refills before each test.
constexpr int SampleLayer = 1;
constexpr int HolesLayer = 11;
constexpr int ScratchLayer = 12;

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A missing or unreadable file gives an empty vector.
std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes one layer as 16-bit little-endian rows, row y from west to east, with a VRT that tells
// GDAL the NoData value and a north-up geotransform of one unit a cell. North up matters: with
// the default geotransform (positive row height) gdaldem lights the tile from the south-west.
std::string writeLayer(const CellGrid& grid, int layer, const Folder& folder) {
    std::vector<std::uint8_t> raw;
    raw.reserve(std::size_t{Size} * Size * 2);
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            // The cast to uint16 keeps the two's complement bits, so NoData -32768 becomes 0x8000,
            // which is written low byte first.
            const auto v = static_cast<std::uint16_t>(grid.read(x, y, layer));
            raw.push_back(static_cast<std::uint8_t>(v & 0xFF));
            raw.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    std::ofstream(folder.path("layer.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    const std::string vrt = folder.path("layer.vrt");
    // The 2048 sizes and the LineOffset of 4096, that is 2048 cells of 2 bytes, are written out
    // rather than taken from Size, so they must change with it. The -1 row height in the
    // GeoTransform makes the layer north up.
    writeText(vrt, R"(<VRTDataset rasterXSize="2048" rasterYSize="2048">
  <GeoTransform>0, 1, 0, 0, 0, -1</GeoTransform>
  <VRTRasterBand dataType="Int16" band="1" subClass="VRTRawRasterBand">
    <NoDataValue>-32768</NoDataValue>
    <SourceFilename relativeToVRT="1">layer.raw</SourceFilename>
    <ImageOffset>0</ImageOffset>
    <PixelOffset>2</PixelOffset>
    <LineOffset>4096</LineOffset>
    <ByteOrder>LSB</ByteOrder>
  </VRTRasterBand>
</VRTDataset>
)");
    return vrt;
}

// Runs gdaldem with ENVI output, whose data file is the bands' bytes one band after the other.
std::vector<std::uint8_t> gdaldem(const std::string& arguments, const Folder& folder) {
    const std::string out = folder.path("out.bsq");
    // Standard error goes to gdaldem.err so that a failure can show it; -q keeps progress output
    // away.
    const std::string command = std::string(MORVELIN_GDALDEM) + " " + arguments + " -q -of ENVI " +
                                out + " 2>" + folder.path("gdaldem.err");
    // On failure the test is marked failed and an empty vector returned, which expectWithinOne's
    // size check then rejects.
    if (std::system(command.c_str()) != 0) {
        const std::vector<std::uint8_t> error = readBytes(folder.path("gdaldem.err"));
        ADD_FAILURE() << command << "\n" << std::string(error.begin(), error.end());
        return {};
    }
    return readBytes(out);
}

// The sample tile in layer 1, and in layer 11 the same heights with NoData holes: lone cells,
// blocks, runs along every edge and the four corners, so that edge and NoData rules meet.
class RenderedTile : public ::testing::Test {
protected:
    // Built once for the whole suite: the sample tile is written to a temporary file, loaded into
    // layer 1 by loadDat, copied into layer 11, and then holed.
    static void SetUpTestSuite() {
        grid_ = std::make_unique<CellGrid>();
        Folder folder;
        const std::string dat = folder.path("sample.dat");
        const std::vector<std::uint8_t> bytes = makeSampleTile(1);
        std::ofstream(dat, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        TDatHeader header;
        loadDat(dat, *grid_, header);
        for (int x = 0; x < Size; ++x) {
            for (int y = 0; y < Size; ++y) {
                grid_->store(x, y, HolesLayer, grid_->read(x, y, SampleLayer));
            }
        }
        const auto hole = [](int x0, int y0, int w, int h) {
            for (int x = x0; x < x0 + w; ++x) {
                for (int y = y0; y < y0 + h; ++y) {
                    grid_->store(x, y, HolesLayer, NoData);
                }
            }
        };
        // Both factors are odd, so multiplying by them modulo 2048 maps distinct i below 2048 to
        // distinct columns and distinct rows, spreading 400 lone holes over the tile.
        for (int i = 0; i < 400; ++i) {
            hole((i * 7919) % Size, (i * 104729) % Size, 1, 1);
        }
        hole(300, 300, 40, 25);
        hole(1000, 1500, 3, 3);
        // Holes at the edges: the top-left and top-right corners, a cell beside the bottom-left
        // corner, and a 2 x 2 block in the bottom-right corner. Then come runs on the top, left,
        // right and bottom sides, and one cell a row below the top.
        hole(0, 0, 1, 1);
        hole(Size - 1, 0, 1, 1);
        hole(1, Size - 1, 1, 1);
        hole(Size - 2, Size - 2, 2, 2);
        hole(500, 0, 30, 1);
        hole(0, 800, 1, 12);
        hole(Size - 1, 1200, 1, 1);
        hole(700, Size - 2, 5, 2);
        hole(1500, 1, 1, 1);
    }
    static void TearDownTestSuite() { grid_.reset(); }

    static const CellGrid& grid() { return *grid_; }

private:
    // Static and loaded once, so the tests and their lambdas reach it through grid() without
    // fixture state.
    static std::unique_ptr<CellGrid> grid_;
};

std::unique_ptr<CellGrid> RenderedTile::grid_;

// Compares every pixel's channels with gdaldem's bands; `skip` leaves out cells gdaldem paints
// by another rule.
void expectWithinOne(const RgbaPicture& ours, const std::vector<std::uint8_t>& theirs,
                     const std::vector<int>& channels,
                     const std::function<bool(int, int)>& skip = nullptr) {
    // theirs holds one plane of Size * Size bytes for each band, band after band as ENVI writes
    // them. channels[band] picks which of our r, g, b, a that band is compared with.
    const std::size_t plane = std::size_t{Size} * Size;
    ASSERT_EQ(theirs.size(), plane * channels.size());
    int mismatches = 0;
    int largest = 0;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            if (skip && skip(x, y)) {
                continue;
            }
            const Rgba p = ours.pixel(x, y);
            const int mine[4] = {p.r, p.g, p.b, p.a};
            for (std::size_t band = 0; band < channels.size(); ++band) {
                const int other = theirs[band * plane + static_cast<std::size_t>(y) * Size +
                                         static_cast<std::size_t>(x)];
                const int difference = std::abs(mine[channels[band]] - other);
                largest = std::max(largest, difference);
                // Every difference above one level is counted, but only the first five are
                // reported, to keep the output short.
                if (difference > 1 && ++mismatches <= 5) {
                    ADD_FAILURE() << "cell (" << x << ", " << y << ") channel " << channels[band]
                                  << ": " << mine[channels[band]] << ", gdaldem " << other;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "largest difference " << largest;
}

// The painter that draws a tile's layer a band of rows at a time, for the PNG encoder, draws
// the same pixels as the whole render, at every band's edge, hole and side.
TEST_F(RenderedTile, APainterDrawsInBandsWhatTheWholeRenderDraws) {
    // A row-major copy of layer 11, the layout the painter reads directly instead of going through
    // the grid.
    std::vector<std::int16_t> cells(std::size_t{Size} * Size);
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            cells[static_cast<std::size_t>(y) * Size + static_cast<std::size_t>(x)] =
                grid().read(x, y, HolesLayer);
        }
    }
    Hillshade low;
    low.azimuth = 100;
    low.altitude = 10;
    low.zFactor = 3;
    // Shade alone, terrain with the default shade, grey without shade, and terrain under a low
    // light at azimuth 100, altitude 10 and z-factor 3.
    const std::pair<std::optional<Ramp>, std::optional<Hillshade>> styles[] = {
        {std::nullopt, Hillshade{}},
        {Ramp::terrain(), Hillshade{}},
        {Ramp::grey(), std::nullopt},
        {Ramp::terrain(), low},
    };
    // Bands of one row, of many, and the same row asked for twice, as the encoder asks for
    // the row above each band.
    const std::pair<int, int> bands[] = {{0, 1}, {1, 129}, {128, 700}, {700, 1999}, {1998, Size}};
    // Four bytes a pixel across Size pixels. The comparison below reads the whole picture from
    // whole.row(first) as one run, so the rows must lie one after another. The bands are
    // half-open, and 128 and 1998 are each asked for twice.
    const std::size_t rowBytes = std::size_t{4} * Size;
    for (const auto& [ramp, hillshade] : styles) {
        RenderOptions options;
        options.layer = HolesLayer;
        options.ramp = ramp;
        options.hillshade = hillshade;
        const RgbaPicture whole = renderLayer(grid(), options);
        const LayerPainter painter(cells.data(), options);
        for (const auto& [first, end] : bands) {
            std::vector<std::uint8_t> rows(static_cast<std::size_t>(end - first) * rowBytes);
            painter.drawRows(first, end, rows.data());
            EXPECT_TRUE(std::equal(rows.begin(), rows.end(), whole.row(first)))
                << "rows " << first << " to " << end - 1 << (ramp ? " with a ramp" : " shade")
                << (hillshade ? " shaded" : "");
        }
    }
}

struct ShadeCase {
    int layer;
    Hillshade light;
    std::string arguments;
};

TEST_F(RenderedTile, HillshadeMatchesGdaldemComputeEdgesOnEveryCell) {
    // The default light on the whole tile and on the holed tile, then a changed light whose
    // gdaldem flags give the same azimuth, altitude, z-factor and scale as Hillshade{100, 30, 2,
    // 3}.
    const ShadeCase cases[] = {
        {SampleLayer, Hillshade{}, ""},
        {HolesLayer, Hillshade{}, ""},
        {HolesLayer, Hillshade{100, 30, 2, 3}, "-az 100 -alt 30 -z 2 -s 3"},
    };
    for (const ShadeCase& c : cases) {
        SCOPED_TRACE("layer " + std::to_string(c.layer) + " " + c.arguments);
        Folder folder;
        const std::string vrt = writeLayer(grid(), c.layer, folder);
        const std::vector<std::uint8_t> theirs =
            gdaldem("hillshade -compute_edges " + c.arguments + " " + vrt, folder);
        RenderOptions options;
        options.layer = c.layer;
        // No ramp, so the red channel is the grey shade itself, compared with gdaldem's single
        // band.
        options.ramp.reset();
        options.hillshade = c.light;
        const RgbaPicture ours = renderLayer(grid(), options);
        // gdaldem writes 0, its NoData, where the cell is NoData: the picture leaves it clear.
        expectWithinOne(ours, theirs, {0});
        // gdaldem gives no alpha band, so alpha is checked here: clear exactly on NoData cells and
        // opaque everywhere else.
        for (int y = 0; y < Size; ++y) {
            for (int x = 0; x < Size; ++x) {
                const bool noData = grid().read(x, y, c.layer) == NoData;
                ASSERT_EQ(ours.pixel(x, y).a, noData ? 0 : 255) << x << ", " << y;
            }
        }
    }
}

TEST_F(RenderedTile, ColourReliefOfARampFileMatchesGdaldemOnEveryCell) {
    // Heights, percentages and alpha, in an order gdaldem has to sort, with gdaldem's
    // separators and a comment.
    const std::string ramp = "# sea to summit\n"
                             "0 40 130 60\n"
                             "-4000 0 0 90\n"
                             "-1 120 190 240 200\n"
                             "\n"
                             "25% 90,160,80\n"
                             "3000:170:120:70\n"
                             "100% 255\t250 250 255\n"
                             "6000 white\n"
                             "nv 200 0 200 128\n";
    Folder folder;
    writeText(folder.path("ramp.txt"), ramp);
    const std::string vrt = writeLayer(grid(), HolesLayer, folder);
    // With -alpha, gdaldem writes a fourth band, so all four of our channels are compared.
    const std::vector<std::uint8_t> theirs =
        gdaldem("color-relief -alpha " + vrt + " " + folder.path("ramp.txt"), folder);
    RenderOptions options;
    options.layer = HolesLayer;
    options.ramp = Ramp::parse(ramp, "ramp.txt");
    const RgbaPicture ours = renderLayer(grid(), options);
    expectWithinOne(ours, theirs, {0, 1, 2, 3});
    // Cell (0, 0) is one of the holes, so it takes the nv line's colour.
    EXPECT_EQ(ours.pixel(0, 0), (Rgba{200, 0, 200, 128}));
}

TEST_F(RenderedTile, WithoutAnNvLineNoDataStaysClearWhereGdaldemPaintsItsValue) {
    const std::string ramp = "-2000 0 0 120\n0 60 140 70\n8000 250 250 250\n";
    Folder folder;
    writeText(folder.path("ramp.txt"), ramp);
    const std::string vrt = writeLayer(grid(), HolesLayer, folder);
    const std::vector<std::uint8_t> theirs =
        gdaldem("color-relief -alpha " + vrt + " " + folder.path("ramp.txt"), folder);
    RenderOptions options;
    options.layer = HolesLayer;
    options.ramp = Ramp::parse(ramp, "ramp.txt");
    const RgbaPicture ours = renderLayer(grid(), options);
    // NoData cells are left out of the comparison with gdaldem, then checked to be fully
    // Transparent on their own.
    const auto noData = [](int x, int y) { return grid().read(x, y, HolesLayer) == NoData; };
    expectWithinOne(ours, theirs, {0, 1, 2, 3}, noData);
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            if (noData(x, y)) {
                ASSERT_EQ(ours.pixel(x, y), Transparent) << x << ", " << y;
            }
        }
    }
}

TEST_F(RenderedTile, ShadeMultipliesTheRampColour) {
    RenderOptions flat;
    flat.layer = HolesLayer;
    // The first render keeps the default options. The third sets terrain with the shade, so the
    // check holds only if the defaults draw terrain colours without shade.
    const RgbaPicture colours = renderLayer(grid(), flat);
    flat.ramp.reset();
    flat.hillshade = Hillshade{};
    const RgbaPicture shades = renderLayer(grid(), flat);
    flat.ramp = Ramp::terrain();
    const RgbaPicture both = renderLayer(grid(), flat);
    // Every seventh row and fifth column, to keep the test quick.
    for (int y = 0; y < Size; y += 7) {
        for (int x = 0; x < Size; x += 5) {
            const Rgba c = colours.pixel(x, y);
            const int s = shades.pixel(x, y).r;
            const Rgba b = both.pixel(x, y);
            if (grid().read(x, y, HolesLayer) == NoData) {
                ASSERT_EQ(b, Transparent);
                continue;
            }
            // The product is rounded to nearest, and alpha comes from the ramp alone. A channel of
            // 200 under a shade of 181 gives (36200 + 127) / 255 = 142.
            ASSERT_EQ(b, (Rgba{static_cast<std::uint8_t>((c.r * s + 127) / 255),
                               static_cast<std::uint8_t>((c.g * s + 127) / 255),
                               static_cast<std::uint8_t>((c.b * s + 127) / 255), c.a}))
                << x << ", " << y;
        }
    }
}

// Ramp cases on a layer from -100 to 300 (the layer's range places the percentages).
struct RampCase {
    const char* name;
    const char* text;
    // A value from -100 to 300, which indexes the rendered colours at value + 100.
    int value;
    Rgba colour;
};

// Builds an Rgba from ints, opaque unless an alpha is given.
constexpr Rgba rgba(int r, int g, int b, int a = 255) {
    return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
            static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a)};
}

TEST(RampFile, ColoursOfTheStops) {
    // Worked values over -100 to 300: a quarter of 255, 2 and 3 is 63.75, 0.5 and 0.75, giving 64,
    // 1, 1, so halves round up. 50% is 100. 12.5% puts a stop at -50, so 125 lies halfway to 300
    // and gives 125. Between 10 (3) and 20 (5), the value 15 gives 4.
    const RampCase cases[] = {
        {"exact entry", "0 10 20 30\n100 110 120 130", 100, rgba(110, 120, 130)},
        {"first entry", "0 10 20 30\n100 110 120 130", 0, rgba(10, 20, 30)},
        {"midpoint", "0 0 0 0\n100 200 100 50", 50, rgba(100, 50, 25)},
        {"quarter rounds to nearest", "0 0 0 0\n100 255 2 3", 25, rgba(64, 1, 1)},
        {"alpha blends", "0 0 0 0 0\n100 0 0 0 200", 50, rgba(0, 0, 0, 100)},
        {"alpha left out is opaque", "0 1 2 3\n100 4 5 6", 100, rgba(4, 5, 6, 255)},
        {"below the first stop", "0 10 20 30\n100 110 120 130", -100, rgba(10, 20, 30)},
        {"above the last stop", "0 10 20 30\n100 110 120 130", 300, rgba(110, 120, 130)},
        {"a single stop colours all", "42 7 8 9", -100, rgba(7, 8, 9)},
        {"unsorted stops", "100 200 0 0\n0 0 0 0", 50, rgba(100, 0, 0)},
        {"0% is the lowest value", "0% 0 0 0\n100% 200 200 200", -100, rgba(0, 0, 0)},
        {"50% is halfway through the range", "0% 0 0 0\n50% 100 0 0\n100% 0 0 0", 100,
         rgba(100, 0, 0)},
        {"between a percentage and a height", "0% 0 0 0\n300 200 0 0", 100, rgba(100, 0, 0)},
        {"fractional percentage", "12.5% 0 0 0\n100% 250 0 0", 125, rgba(125, 0, 0)},
        {"step: a value listed twice takes its first colour",
         "0 1 1 1\n10 2 2 2\n10 3 3 3\n20 4 4 4", 10, rgba(2, 2, 2)},
        {"step: just above blends from the second", "0 1 1 1\n10 2 2 2\n10 3 3 3\n20 5 5 5", 15,
         rgba(4, 4, 4)},
        {"floor-style thresholds", "0 red\n10 red\n10.001 green\n20 green", 11, rgba(0, 255, 0)},
        {"colour names", "0 brown\n100 indigo", 0, rgba(191, 127, 63)},
        {"comments and blank lines", "# ramp\n\n  \n0 0 0 0 # start\n100 100 0 0\n", 50,
         rgba(50, 0, 0)},
        {"commas, tabs and colons", "0,0,0,0\n100\t200:100 , 0", 50, rgba(100, 50, 0)},
        {"Windows line ends", "0 0 0 0\r\n100 100 100 100 100\r\n", 100, rgba(100, 100, 100, 100)},
        {"exponent and sign", "+0 0 0 0\n1e2 100 0 0", 30, rgba(30, 0, 0)},
        {"nv does not take part in the ramp", "nv 9 9 9 9\n0 0 0 0\n100 100 0 0", 50,
         rgba(50, 0, 0)},
    };
    for (const RampCase& c : cases) {
        const Ramp ramp = Ramp::parse(c.text, "ramp.txt");
        const std::vector<Rgba> colours = ramp.colours(-100, 300);
        // A range from -100 to 300 inclusive holds 401 values.
        ASSERT_EQ(colours.size(), 401u) << c.name;
        EXPECT_EQ(colours[static_cast<std::size_t>(c.value + 100)], c.colour) << c.name;
    }
}

TEST(RampFile, NoDataColourComesFromNvOrIsClear) {
    EXPECT_EQ(Ramp::parse("0 1 2 3\nnv 4 5 6 7", "r").noDataColour(), rgba(4, 5, 6, 7));
    // nv is read without regard to case, and an nv colour of three components is opaque.
    EXPECT_EQ(Ramp::parse("0 1 2 3\nNV 4 5 6", "r").noDataColour(), rgba(4, 5, 6, 255));
    EXPECT_EQ(Ramp::parse("0 1 2 3", "r").noDataColour(), Transparent);
    EXPECT_EQ(Ramp::terrain().noDataColour(), Transparent);
    EXPECT_EQ(Ramp::grey().noDataColour(), Transparent);
}

TEST(RampFile, LinesItCannotReadAreRefusedWithTheirNumber) {
    // Each reason is matched as a substring after the common prefix. Line numbers count blank
    // lines. A file with only a comment and an nv line holds no value.
    const std::pair<const char*, const char*> cases[] = {
        {"0 0 0 0\nabc 1 2 3", "line 2: \"abc\" is neither a number, a percentage nor nv"},
        {"0 1 2", "line 1: a value needs red, green and blue"},
        {"0 1 2 3 4 5", "line 1: a value needs red, green and blue"},
        {"0 256 0 0", "line 1: \"256\" is no colour component from 0 to 255"},
        {"0 -1 0 0", "line 1: \"-1\" is no colour component from 0 to 255"},
        {"0 1.5 0 0", "line 1: \"1.5\" is no colour component from 0 to 255"},
        {"\n\n0 pink", "line 3: \"pink\" is no colour name"},
        {"x% 1 2 3", "line 1: \"x%\" is neither a number"},
        {"nan 1 2 3", "line 1: \"nan\" is neither a number"},
        {"# only a comment\nnv 1 2 3", "it holds no value"},
    };
    for (const auto& [text, reason] : cases) {
        try {
            Ramp::parse(text, "my ramp.txt");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const Error& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Cannot read the colour ramp \"my ramp.txt\": ", 0), 0u)
                << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        }
    }
}

TEST(RampFile, AMissingFileIsNamed) {
    try {
        Ramp::load("/nonexistent/ramp.txt");
        FAIL();
    } catch (const Error& e) {
        // The reason after the path is the system's text for a missing file.
        EXPECT_STREQ(e.what(), "Cannot read \"/nonexistent/ramp.txt\": No such file or directory.");
    }
}

TEST(Ramps, TerrainHasACoastlineAtZeroAndGreyRunsFromLowToHigh) {
    const std::vector<Rgba> terrain = Ramp::terrain().colours(-4000, 8000);
    // The index is value + 4000, so 3999 is height -1 and 4000 is height 0.
    const Rgba sea = terrain[4000 - 1];
    const Rgba land = terrain[4000];
    EXPECT_GT(sea.b, sea.g);
    EXPECT_GT(land.g, land.b);
    EXPECT_GT(std::abs(sea.b - land.b), 100);
    EXPECT_GE(std::min({terrain.back().r, terrain.back().g, terrain.back().b}), 240);
    // Over -50 to 205 the grey ramp runs one level a value, so index 100, height 50, is grey 100.
    const std::vector<Rgba> grey = Ramp::grey().colours(-50, 205);
    EXPECT_EQ(grey.front(), rgba(0, 0, 0));
    EXPECT_EQ(grey[100], rgba(100, 100, 100));
    EXPECT_EQ(grey.back(), rgba(255, 255, 255));
}

// Small pictures on a layer that tests fill themselves.
class RenderSmall : public ::testing::Test {
protected:
    // The grid is made once, and SetUp zeroes the scratch layer before each test, so one test's
    // set() calls never reach another.
    static void SetUpTestSuite() { grid_ = std::make_unique<CellGrid>(); }
    static void TearDownTestSuite() { grid_.reset(); }

    void SetUp() override { fill(0); }
    void fill(std::int16_t v) {
        for (int x = 0; x < Size; ++x) {
            for (int y = 0; y < Size; ++y) {
                grid_->store(x, y, ScratchLayer, v);
            }
        }
    }
    void set(int x, int y, std::int16_t v) { grid_->store(x, y, ScratchLayer, v); }
    // size is the picture's side; 512 and 1024 are the reduced sizes tested below.
    RgbaPicture render(std::optional<Ramp> ramp, bool shade, int size = Size) {
        RenderOptions options;
        options.layer = ScratchLayer;
        options.ramp = std::move(ramp);
        if (shade) {
            options.hillshade = Hillshade{};
        }
        options.size = size;
        return renderLayer(*grid_, options);
    }

    static std::unique_ptr<CellGrid> grid_;
};

std::unique_ptr<CellGrid> RenderSmall::grid_;

// A hole in a corner, one inside and one in the opposite corner. Their neighbours to the right and
// below stay opaque, so even with shading a hole does not clear the cells next to it.
TEST_F(RenderSmall, NoDataIsFullyTransparentWhateverIsDrawn) {
    set(0, 0, NoData);
    set(1000, 37, NoData);
    set(2047, 2047, NoData);
    const std::pair<std::optional<Ramp>, bool> kinds[] = {{Ramp::terrain(), false},
                                                          {Ramp::terrain(), true},
                                                          {Ramp::grey(), true},
                                                          {std::nullopt, true},
                                                          {Ramp::parse("0 1 2 3", "r"), false}};
    for (const auto& [ramp, shade] : kinds) {
        const RgbaPicture picture = render(ramp, shade);
        ASSERT_EQ(picture.width(), Size);
        EXPECT_EQ(picture.pixel(0, 0), Transparent);
        EXPECT_EQ(picture.pixel(1000, 37), Transparent);
        EXPECT_EQ(picture.pixel(2047, 2047), Transparent);
        EXPECT_EQ(picture.pixel(1001, 37).a, 255);
        EXPECT_EQ(picture.pixel(1000, 38).a, 255);
    }
}

TEST_F(RenderSmall, AFlatLayerTakesTheFlatShadeAndAPixelIsItsOwnCell) {
    set(5, 9, 100);
    const RgbaPicture picture = render(Ramp::parse("0 255 0 0\n100 0 0 255", "r"), false);
    EXPECT_EQ(picture.pixel(5, 9), rgba(0, 0, 255));
    // Pixel (x, y) is cell (x, y): (9, 5) is not the cell set to 100, so it keeps the colour of 0.
    EXPECT_EQ(picture.pixel(9, 5), rgba(255, 0, 0));
    fill(0);
    // Light at 45 degrees on flat ground: 1 + 254 * cos 45 = 180.6.
    const RgbaPicture shade = render(std::nullopt, true);
    EXPECT_EQ(shade.pixel(0, 0), rgba(181, 181, 181));
    EXPECT_EQ(shade.pixel(1024, 1024), rgba(181, 181, 181));
    const RgbaPicture shaded = render(Ramp::parse("0 255 100 0 50", "r"), true);
    // The colour 255, 100, 0 under a shade of 181 gives (255 * 181 + 127) / 255 = 181 and (100 *
    // 181 + 127) / 255 = 71, while alpha stays at 50.
    EXPECT_EQ(shaded.pixel(77, 1900), rgba(181, 71, 0, 50));
}

TEST_F(RenderSmall, ReducedSizesAverageTheCellsThatHoldData) {
    const Ramp ramp = Ramp::parse("0 0 0 0\n200 200 100 0\nnv 9 9 9 9", "r");
    // Block (0, 0) of 4 x 4: values 0, 100, 200 and NoData; block (1, 0): all NoData.
    set(0, 0, 100);
    set(1, 0, 200);
    set(2, 0, NoData);
    set(3, 3, NoData);
    for (int x = 4; x < 8; ++x) {
        for (int y = 0; y < 4; ++y) {
            set(x, y, NoData);
        }
    }
    // At 512 each pixel covers a 4 x 4 block of cells. Block (1, 0) holds only NoData, so it takes
    // the nv colour, and the last block is all zeros, so it is black.
    const RgbaPicture quarter = render(ramp, false, 512);
    ASSERT_EQ(quarter.width(), 512);
    ASSERT_EQ(quarter.height(), 512);
    // 14 cells with data: 100, 200 and twelve 0: red (100 + 200) / 14, green half that.
    EXPECT_EQ(quarter.pixel(0, 0), rgba(21, 11, 0));
    EXPECT_EQ(quarter.pixel(1, 0), rgba(9, 9, 9, 9));
    EXPECT_EQ(quarter.pixel(511, 511), rgba(0, 0, 0));
    const RgbaPicture half = render(ramp, false, 1024);
    ASSERT_EQ(half.width(), 1024);
    // At 1024 each pixel covers 2 x 2 cells. Block (0, 0) holds 100, 200, 0 and 0: red 300 / 4 =
    // 75, green 150 / 4 = 37.5, giving 38. Blocks (1, 0) and (1, 1) each hold one NoData cell and
    // three zeros, so they are black.
    EXPECT_EQ(half.pixel(0, 0), rgba(75, 38, 0));
    EXPECT_EQ(half.pixel(1, 0), rgba(0, 0, 0));
    EXPECT_EQ(half.pixel(1, 1), rgba(0, 0, 0));
    EXPECT_EQ(half.pixel(2, 0), rgba(9, 9, 9, 9));
    // Without an nv colour, a block of NoData alone stays clear.
    EXPECT_EQ(render(Ramp::grey(), true, 512).pixel(1, 0), Transparent);
}

TEST_F(RenderSmall, AllNoDataLayerIsClear) {
    fill(NoData);
    // There is no value to place the 10% stop against, yet the render succeeds and every pixel is
    // clear.
    const RgbaPicture picture = render(Ramp::parse("10% 1 2 3", "r"), true, 1024);
    EXPECT_EQ(picture.pixel(0, 0), Transparent);
    EXPECT_EQ(picture.pixel(1023, 500), Transparent);
}

TEST_F(RenderSmall, OptionsOutsideTheirRangeAreRefused) {
    RenderOptions options;
    // Layer 16 is refused.
    options.layer = 16;
    EXPECT_THROW(renderLayer(*grid_, options), Error);
    options.layer = 1;
    // 700 is not one of the sizes a render reduces to.
    options.size = 700;
    EXPECT_THROW(renderLayer(*grid_, options), Error);
    options.size = Size;
    // With the ramp removed and no shade set, nothing is left to draw.
    options.ramp.reset();
    EXPECT_THROW(renderLayer(*grid_, options), Error);
    // A scale of 0, then a NaN azimuth, are refused by the render itself as well.
    options.hillshade = Hillshade{315, 45, 1, 0};
    EXPECT_THROW(renderLayer(*grid_, options), Error);
    options.hillshade = Hillshade{std::nan(""), 45, 1, 1};
    EXPECT_THROW(renderLayer(*grid_, options), Error);
}

} // namespace
} // namespace morvelin
