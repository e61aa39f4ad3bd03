// morvelin-cli world: the VRT read back through GDAL and the DAT driver, cell by cell against
// the tiles, the files it refuses or leaves out, and the QGIS style beside the VRT.

#include "tests/ReferenceDecoder.h"
#include "tests/WorldTiles.h"
#include "tests/cli/CliRun.h"
#include "tests/cli/GdalDriver.h"
#include "views/QgisStyle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace morvelin {
namespace {

using namespace test;

// A tile's place in the world, as the column and row of its map name, together with its bytes.
struct Placed {
    int column;
    int row;
    std::vector<std::uint8_t> bytes;
};

// Three tiles in a rectangle of 3 x 2 map names, 1_1 to 3_2, with three places empty, and a file
// that is not a whole tile.
class WorldCli : public ::testing::Test {
protected:
    // Writes the tiles as column_row.dat at 1_1, 3_1 and 2_2, leaving 2_1, 1_2 and 3_2 empty.
    // short.dat is tile 1_1 without its last two bytes, so its header's counts promise more than
    // the file holds.
    void SetUp() override {
        std::filesystem::create_directory(folder / "tiles");
        tiles = {
            {1, 1, worldTile(1, 1, 11)}, {3, 1, worldTile(3, 1, 12)}, {2, 2, worldTile(2, 2, 13)}};
        for (const Placed& t : tiles) {
            folder.file("tiles/" + std::to_string(t.column) + "_" + std::to_string(t.row) + ".dat",
                        t.bytes);
        }
        folder.file("tiles/short.dat",
                    std::vector<std::uint8_t>(tiles[0].bytes.begin(), tiles[0].bytes.end() - 2));
    }

    // A fresh temporary folder for each test; `tiles` keeps the bytes so they can be decoded
    // independently of the CLI.
    TempFolder folder;
    std::vector<Placed> tiles;
};

// --cell-size 2 sets the geotransform's pixel size; the cells themselves are compared against an
// independent decode of each tile's bytes.
TEST_F(WorldCli, TheVrtReadsBackAsTheTilesCellByCellAtTheirPlaces) {
    const CliRun run =
        cli({"world", folder / "tiles", "-o", folder / "world.vrt", "--cell-size", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The warning states both sizes: the whole tile's byte count and the short file's count, two
    // less.
    EXPECT_EQ(run.err, "Warning: skipped \"" + folder / "tiles/short.dat" +
                           "\": a whole tile with its header's counts takes " +
                           std::to_string(tiles[0].bytes.size()) + " bytes, the file " +
                           std::to_string(tiles[0].bytes.size() - 2) + ".\n");
    // The CLI checks above run even where GDAL lacks the DAT driver; only the reading back is
    // skipped.
    if (const std::string missing = gdalWithoutDriver(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const GdalDataset world(folder / "world.vrt");
    ASSERT_TRUE(world) << CPLGetLastErrorMsg();
    // Three map columns of 2048 cells make 6144 pixels across, and two map rows make 4096 down.
    ASSERT_EQ(GDALGetRasterXSize(world.get()), 3 * 2048);
    ASSERT_EQ(GDALGetRasterYSize(world.get()), 2 * 2048);
    ASSERT_EQ(GDALGetRasterCount(world.get()), 15);
    double transform[6];
    ASSERT_EQ(GDALGetGeoTransform(world.get(), transform), CE_None);
    // Pixels 2 wide and -2 high, matching --cell-size 2, with rows running downward from the
    // stated top-left corner.
    EXPECT_EQ(std::vector<double>(transform, transform + 6),
              (std::vector<double>{4096, 2, 0, -4096, 0, -2}));
    for (int band = 1; band <= 15; ++band) {
        GDALRasterBandH b = GDALGetRasterBand(world.get(), band);
        EXPECT_EQ(std::string(GDALGetDescription(b)), "layer " + std::to_string(band));
        int has = 0;
        // -32768, the smallest Int16, marks the places where no tile lies.
        EXPECT_EQ(GDALGetRasterNoDataValue(b, &has), -32768);
        EXPECT_TRUE(has);
        EXPECT_EQ(GDALGetDataTypeByName("Int16"), GDALGetRasterDataType(b));
        // Three overview levels; the loop at the end reads them at sides 1024, 512 and 256 for one
        // tile.
        EXPECT_EQ(GDALGetOverviewCount(b), 3);
    }

    // `cells` holds every layer of one decoded tile; `read` holds one layer of one 2048 x 2048
    // window of the VRT.
    std::vector<std::int16_t> cells(CellGrid::ValueCount);
    std::vector<std::int16_t> read(CellGrid::CellCount);
    for (const Placed& t : tiles) {
        // Layers 11 to 15 of a fresh grid, as each tile is opened.
        std::fill(cells.begin(), cells.end(), 0);
        // The reference decoder fills `cells` from the tile's bytes without going through the CLI
        // or the driver.
        referenceDecode(t.bytes, cells);
        // A sample of layers from the start, middle and end of the 15.
        for (const int layer : {1, 2, 9, 10, 11, 15}) {
            SCOPED_TRACE("tile " + std::to_string(t.column) + "_" + std::to_string(t.row) +
                         ", layer " + std::to_string(layer));
            // The tile's window starts at (column - 1) * 2048, (row - 1) * 2048; for tile 3_1 that
            // is x 4096, y 0.
            ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(world.get(), layer), GF_Read,
                                   (t.column - 1) * 2048, (t.row - 1) * 2048, 2048, 2048,
                                   read.data(), 2048, 2048, GDT_Int16, 0, 0),
                      CE_None);
            for (int y = 0; y < 2048; ++y) {
                for (int x = 0; x < 2048; ++x) {
                    // `read` is row by row, index y * 2048 + x, and is compared with the grid's
                    // own `CellGrid::index` for the same cell and layer.
                    ASSERT_EQ(read[static_cast<std::size_t>(y * 2048 + x)],
                              cells[CellGrid::index(x, y, layer)])
                        << x << " " << y;
                }
            }
        }
    }
    // Where no tile lies, NoData.
    for (const auto& [column, row] : {std::pair{2, 1}, {1, 2}, {3, 2}}) {
        // Reads band 1 over each of the three empty map places.
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(world.get(), 1), GF_Read, (column - 1) * 2048,
                               (row - 1) * 2048, 2048, 2048, read.data(), 2048, 2048, GDT_Int16, 0,
                               0),
                  CE_None);
        // Every one of the window's 2048 * 2048 cells holds NoData.
        EXPECT_EQ(std::count(read.begin(), read.end(), std::int16_t{-32768}), 2048 * 2048);
    }
    // The world's overviews are the driver's own overviews of each tile, in their places.
    const GdalDataset tile(folder / "tiles/2_2.dat");
    ASSERT_TRUE(tile);
    for (int level = 0; level < 3; ++level) {
        // Level 0 is half the tile's side, 1024, and each further level halves again: 512, then
        // 256.
        const int side = 1024 >> level;
        std::vector<std::int16_t> own(static_cast<std::size_t>(side * side));
        std::vector<std::int16_t> placed(own.size());
        ASSERT_EQ(GDALRasterIO(GDALGetOverview(GDALGetRasterBand(tile.get(), 1), level), GF_Read, 0,
                               0, side, side, own.data(), side, side, GDT_Int16, 0, 0),
                  CE_None);
        // Tile 2_2 starts 2048 full-size cells in from both edges, which at a level with side s is
        // offset s, for example 1024 at level 0.
        ASSERT_EQ(GDALRasterIO(GDALGetOverview(GDALGetRasterBand(world.get(), 1), level), GF_Read,
                               side, side, side, side, placed.data(), side, side, GDT_Int16, 0, 0),
                  CE_None);
        EXPECT_EQ(placed, own) << "level " << level;
    }
}

// again.dat is a second tile 3_1, so the run fails with status 1 and writes no VRT.
TEST_F(WorldCli, RefusesTwoTilesOfOneMapNameAndWorldsOfNothing) {
    folder.file("tiles/again.dat", worldTile(3, 1, 99));
    const CliRun twice = cli({"world", folder / "tiles", "-o", folder / "world.vrt"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("\"" + folder / "tiles/3_1.dat" + "\" and \"" +
                             folder / "tiles/again.dat" +
                             "\" are both tile 3_1: a world holds one tile of each map name.\n"),
              std::string::npos)
        << twice.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "world.vrt"));

    // short.dat alone gives status 1, because after the skip nothing is left to place; the message
    // that follows is checked after the loop.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } rows[] = {
        {{"world", folder / "tiles/short.dat", "-o", folder / "w.vrt"},
         1,
         "Warning: skipped \"" + folder / "tiles/short.dat" +
             "\": a whole tile with its "
             "header's counts takes"},
        {{"world", folder / "tiles/1_1.dat", "-o", folder / "w.vrt", "--cell-size", "0"},
         1,
         "The cell size must be a number greater than 0.\n"},
        {{"world", folder / "tiles/1_1.dat", "-o", folder / "tiles/1_1.dat"},
         1,
         "Cannot write \"" + folder / "tiles/1_1.dat" + "\": it is the input file"},
        {{"world", folder / "tiles"}, 2, "morvelin-cli: -o WORLD.vrt is required\n"},
        {{"world", "-o", folder / "w.vrt"}, 2, "morvelin-cli: wrong number of arguments\n"},
        {{"world", folder / "tiles", "-o", ""}, 2, "morvelin-cli: -o needs a value\n"},
    };
    for (const auto& row : rows) {
        const CliRun failed = cli(row.arguments);
        EXPECT_EQ(failed.status, row.status) << failed.err;
        EXPECT_EQ(failed.err.rfind(row.message, 0), 0u) << failed.err;
        // No row may leave w.vrt behind, whatever stage it fails at.
        EXPECT_FALSE(std::filesystem::exists(folder / "w.vrt"));
    }
    // After the skip warning comes the reason for status 1: no whole tile remained.
    EXPECT_NE(cli({"world", folder / "tiles/short.dat", "-o", folder / "w.vrt"})
                  .err.find("No tile to place: the files given hold no whole tile.\n"),
              std::string::npos);
}

// The style is written beside the VRT under the same stem, world.qml.
TEST_F(WorldCli, WritesTheQgisStyleBesideTheVrtAndKeepsOneTheUserEdited) {
    const std::vector<std::string> world = {"world", folder / "tiles/1_1.dat",
                                            folder / "tiles/2_2.dat", "-o", folder / "world.vrt"};
    // Prepends the two-tile world command to any extra options, so each run differs only in those
    // options.
    const auto with = [&world](std::vector<std::string> more) {
        more.insert(more.begin(), world.begin(), world.end());
        return cli(more);
    };
    // The terrain ramp on band 1, which holds layer 1, as export styles a GeoTIFF of all layers.
    std::vector<int> allLayers;
    for (int layer = 1; layer <= 15; ++layer) {
        allLayers.push_back(layer);
    }
    // The expected style is the one export writes for a GeoTIFF holding all 15 layers in order.
    const std::string terrain = layersStyle(allLayers);

    const CliRun first = with({});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(readAll(folder / "world.qml"), terrain);
    // Written again over its own untouched style, silently.
    const CliRun again = with({});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");

    // A style the user edited stays, and world says so; the VRT is written all the same.
    std::ofstream(folder / "world.qml", std::ios::app) << "<!-- my colours -->\n";
    const std::string edited = readAll(folder / "world.qml");
    // Removing the VRT first shows, through the check below, that this run wrote it despite
    // keeping the style.
    std::filesystem::remove(folder / "world.vrt");
    const CliRun kept = with({});
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err, "Kept \"" + folder / "world.qml" +
                            "\": it holds a style that was edited or not written by Morvelin; "
                            "give --force to replace it.\n");
    EXPECT_EQ(readAll(folder / "world.qml"), edited);
    EXPECT_TRUE(std::filesystem::exists(folder / "world.vrt"));
    // --force replaces the edited style with the terrain one again, without a note.
    const CliRun forced = with({"--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err, "");
    EXPECT_EQ(readAll(folder / "world.qml"), terrain);

    // --no-style writes none; a VRT named .qml would be its own style, refused before anything
    // is written.
    const CliRun plain =
        cli({"world", folder / "tiles/1_1.dat", "-o", folder / "plain.vrt", "--no-style"});
    // --no-style writes the VRT and no plain.qml.
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "plain.vrt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "plain.qml"));
    // w.qml as the output would be its own style, so nothing is written and the error names the
    // path.
    const CliRun itself = cli({"world", folder / "tiles/1_1.dat", "-o", folder / "w.qml"});
    EXPECT_EQ(itself.status, 1);
    EXPECT_NE(itself.err.find(folder / "w.qml"), std::string::npos) << itself.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "w.qml"));
}

} // namespace
} // namespace morvelin
