// morvelin-cli export: what gdalinfo reads of its files, several tiles by one or several workers,
// and the tiles it refuses.

#include "dat/DatReader.h"
#include "dat/DatWriter.h"
#include "dat/SampleTile.h"
#include "tests/cli/ShellCli.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace morvelin {
namespace {

using namespace test;
namespace fs = std::filesystem;

// With a CRS, an origin and cell size 2, the sample tile comes out as 2048 by 2048 pixels in 15
// Int16 bands. Each band has no-data -32768, a "layer N" description and overviews, and the file
// has COG layout with DEFLATE and predictor 2.
TEST(ExportCommand, GdalinfoShowsBandsNoDataGeoreferencingAndLayout) {
    const Folder folder;
    ASSERT_EQ(cliLine("sample " + quote(folder / "tile.dat")).status, 0);

    const Ran cog =
        cliLine("export " + quote(folder / "tile.dat") + " -o " + quote(folder / "tile.tif") +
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
        EXPECT_EQ(band.at("noDataValue"), -32768);
        EXPECT_EQ(band.at("description"), "layer " + std::to_string(b + 1));
        EXPECT_FALSE(band.at("overviews").empty());
    }
    // The order is origin x, pixel width, row rotation, origin y, column rotation, negative pixel
    // height, so 5700000 is the top edge and rows run downwards.
    EXPECT_EQ(info.at("geoTransform"), nlohmann::json({500000, 2, 0, 5700000, 0, -2}));
    const std::string wkt = info.at("coordinateSystem").at("wkt");
    EXPECT_NE(wkt.find("ID[\"EPSG\",25832]"), std::string::npos) << wkt;
    const nlohmann::json& layout = info.at("metadata").at("IMAGE_STRUCTURE");
    EXPECT_EQ(layout.at("LAYOUT"), "COG");
    EXPECT_EQ(layout.at("COMPRESSION"), "DEFLATE");
    EXPECT_EQ(layout.at("PREDICTOR"), "2");

    // The defaults: no CRS, the tile from 0 to 2048 on both axes; GTiff tiled, no COG layout.
    const Ran tiff = cliLine("export " + quote(folder / "tile.dat") + " -o " +
                             quote(folder / "plain.tif") + " --format GTiff --layers 1-3,10");
    ASSERT_EQ(tiff.status, 0) << tiff.err;
    const nlohmann::json plain = gdalinfo(folder / "plain.tif");
    EXPECT_EQ(plain.at("bands").size(), 4u);
    EXPECT_EQ(plain.at("bands").at(3).at("description"), "layer 10");
    // Without --origin the top-left corner is (0, 2048) with a step of 1, so the tile covers 0 to
    // 2048 on both axes.
    EXPECT_EQ(plain.at("geoTransform"), nlohmann::json({0, 1, 0, 2048, 0, -1}));
    // The check passes both when there is no coordinateSystem entry and when there is one with an
    // empty WKT.
    EXPECT_FALSE(plain.contains("coordinateSystem") &&
                 !plain.at("coordinateSystem").at("wkt").get<std::string>().empty());
    EXPECT_EQ(plain.at("bands").at(0).at("block"), nlohmann::json({256, 256}));
    EXPECT_EQ(plain.at("metadata").at("IMAGE_STRUCTURE").at("COMPRESSION"), "DEFLATE");
    EXPECT_FALSE(plain.at("metadata").at("IMAGE_STRUCTURE").contains("LAYOUT"));
    // Each export leaves a .qml with the same stem beside its .tif, and no other file is left in
    // the folder.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"plain.qml", "plain.tif", "tile.dat",
                                                        "tile.qml", "tile.tif"}));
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
    // Tiles a and c are the same damaged copy and b and d are samples with different seeds, so
    // damaged and clean tiles alternate.
    fs::copy_file(damaged, tiles[0]);
    ASSERT_EQ(cliLine("sample " + quote(tiles[1]) + " --seed 4").status, 0);
    fs::copy_file(damaged, tiles[2]);
    ASSERT_EQ(cliLine("sample " + quote(tiles[3]) + " --seed 5").status, 0);
    std::string arguments;
    for (const std::string& tile : tiles) {
        arguments += quote(tile) + " ";
    }
    // The damaged tiles say so, each under its own name, in the order of the tiles.
    const std::string warning =
        ": Warning: 1 cell had more than 15 values; the values past the 15th were dropped.\n";
    // With one worker, every tile passes through one grid in turn. With three, work runs side by
    // side, yet stderr must still give the warnings in the order of the tiles.
    for (const char* jobs : {"1", "3"}) {
        const std::string out = folder / ("out" + std::string(jobs));
        const Ran several =
            cliLine("export " + arguments + "-o " + quote(out) + " --layers 1,12 --jobs " + jobs);
        ASSERT_EQ(several.status, 0) << several.err;
        // Only the two damaged tiles warn, and each warning starts with that tile's own path.
        EXPECT_EQ(several.err, tiles[0] + warning + tiles[2] + warning);
        for (const std::string& tile : tiles) {
            // With several tiles, -o names a folder and each output is named by its tile's stem.
            // Each tile is loaded alone first, so its bands 1 and 12 are checked against what that
            // tile gives by itself.
            loadBytes(bytesOf(tile));
            expectBandsHoldTheGrid(out + "/" + fs::path(tile).stem().string() + ".tif", {1, 12});
        }
    }
}

// --origin map places each tile by its own map name, wherever the option stands among the
// tiles; the cell size scales the place.
TEST(ExportCommand, OriginMapPlacesEachTileByItsMapName) {
    const Folder folder;
    // The two header numbers are the map place that the expected transform takes as x and y: a is
    // (3, 5), b is (0, 2), c is (7, 0).
    const std::string a = folder.file("a.dat", DatWriter().header(3, 5).fullOf(8).bytes);
    const std::string b = folder.file("b.dat", DatWriter().header(0, 2).fullOf(8).bytes);
    const std::string c = folder.file("c.dat", DatWriter().header(7, 0).fullOf(8).bytes);
    // A tile spans 2048 cells of the given size, and the map y runs southward. For a at cell size
    // 2.5: x = 3 * 2048 * 2.5 = 15360 and y = -5 * 2048 * 2.5 = -25600.
    const auto transform = [](double x, double y, double size) {
        return nlohmann::json({x * 2048 * size, size, 0, -y * 2048 * size, 0, -size});
    };
    const Ran one = cliLine("export " + quote(a) + " --origin map -o " + quote(folder / "a.tif") +
                            " --layers 1 --cell-size 2.5");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(gdalinfo(folder / "a.tif").at("geoTransform"), transform(3, 5, 2.5));

    // The option goes before all the tiles, between them, and after them in the --origin=map form;
    // every order must place all three tiles.
    const std::vector<std::string> orders{
        "--origin map " + quote(a) + " " + quote(b) + " " + quote(c),
        quote(a) + " --origin map " + quote(b) + " " + quote(c),
        quote(a) + " " + quote(b) + " " + quote(c) + " --origin=map"};
    for (std::size_t i = 0; i < orders.size(); ++i) {
        const std::string out = folder / ("out" + std::to_string(i));
        const Ran several = cliLine("export " + orders[i] + " -o " + quote(out) + " --layers 1");
        ASSERT_EQ(several.status, 0) << orders[i] << several.err;
        EXPECT_EQ(gdalinfo(out + "/a.tif").at("geoTransform"), transform(3, 5, 1)) << orders[i];
        EXPECT_EQ(gdalinfo(out + "/b.tif").at("geoTransform"), transform(0, 2, 1)) << orders[i];
        EXPECT_EQ(gdalinfo(out + "/c.tif").at("geoTransform"), transform(7, 0, 1)) << orders[i];
    }
}

// Two tiles with the stem t would both write out/t.tif. The export is refused before anything is
// made, and the message names the output and both inputs.
TEST(ExportCommand, TwoTilesOfOneNameAndAnInputAsOutputAreRefused) {
    const Folder folder;
    fs::create_directories(folder / "x");
    ASSERT_EQ(cliLine("sample " + quote(folder / "x/t.dat")).status, 0);
    ASSERT_EQ(cliLine("sample " + quote(folder / "t.dat")).status, 0);
    const Ran same = cliLine("export " + quote(folder / "x/t.dat") + " " + quote(folder / "t.dat") +
                             " -o " + quote(folder / "out"));
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "Cannot write \"" + folder / "out/t.tif" + "\" for both \"" +
                            folder / "x/t.dat" + "\" and \"" + folder / "t.dat" +
                            "\": the tiles have the same name.\n");
    EXPECT_FALSE(fs::exists(folder / "out")) << "a refused export made its folder";

    // The input's bytes are kept so that a refused export onto the input itself can be shown to
    // leave it unchanged.
    const std::vector<std::uint8_t> before = bytesOf(folder / "t.dat");
    const Ran onto =
        cliLine("export " + quote(folder / "t.dat") + " -o " + quote(folder / "t.dat"));
    EXPECT_EQ(onto.status, 1);
    EXPECT_EQ(onto.err, "Cannot write \"" + folder / "t.dat" + "\": it is the input file \"" +
                            folder / "t.dat" + "\" itself.\n");
    EXPECT_EQ(bytesOf(folder / "t.dat"), before);
}

// GDAL's own validator, from python3-gdal's samples, reads the file as a client over the
// network would and checks the order of every part of it.
TEST(ExportCommand, GdalsValidatorCallsItCloudOptimized) {
    const Folder folder;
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
            cliLine("export " + quote(tile) + " -o " + quote(cog) + " --no-style" + row.options);
        ASSERT_EQ(exported.status, 0) << exported.err;
        // The validator runs under the system python3. Both its exit status 0 and its success line
        // are required, and both outputs are shown on failure.
        const Ran validated =
            run("/usr/bin/python3 -m osgeo_utils.samples.validate_cloud_optimized_geotiff " +
                quote(cog));
        EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
        EXPECT_NE(validated.out.find("is a valid cloud optimized GeoTIFF"), std::string::npos)
            << validated.out << validated.err;
    }
}

// Both inputs are missing, so no tile is written, and the output folder the export made for them
// must not remain.
TEST(ExportCommand, AFolderMadeForTilesOfWhichNoneIsWrittenIsRemoved) {
    const Folder folder;
    const std::string missing =
        quote(folder / "missing-a.dat") + " " + quote(folder / "missing-b.dat");
    const Ran made = cliLine("export " + missing + " -o " + quote(folder / "out"));
    EXPECT_EQ(made.status, 1);
    EXPECT_FALSE(fs::exists(folder / "out")) << made.err;

    // A folder that was there before stays, empty or not.
    fs::create_directories(folder / "there");
    // The same failure with a folder that already existed must leave that folder in place.
    const Ran there = cliLine("export " + missing + " -o " + quote(folder / "there"));
    EXPECT_EQ(there.status, 1);
    EXPECT_TRUE(fs::is_directory(folder / "there"));
}

} // namespace
} // namespace morvelin
