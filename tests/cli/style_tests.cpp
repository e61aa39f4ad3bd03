// morvelin-cli style, and the style export writes beside each GeoTIFF: what is written, and when
// a style that is there already is kept.

#include "dat/DatWriter.h"
#include "tests/geo/GeoTools.h"
#include "tests/TempFile.h"
#include "views/QgisStyle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace morvelin {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Joins the program's quoted path and `arguments` into one command line for `run`, which means
// callers must wrap every path inside `arguments` with `quote` themselves, as each test here does.
Ran cliLine(const std::string& arguments) {
    return run(quote(MORVELIN_CLI) + " " + arguments);
}

// A tile of one var block: in its 64 cells layer 1 runs from 0 to 63 and layer 2 from -30 to 96;
// every other cell is NoData.
std::vector<std::uint8_t> smallTile() {
    // Each cell i of the var block stores two words, 2i and 4i - 60 (the latter wrapped to
    // unsigned 16 bits when negative), twice the values named above. Cell 0 gives 0 and -60, read
    // as 0 and -30; cell 63 gives 126 and 192, read as 63 and 96.
    return DatWriter()
        .header()
        .var(2,
             [](int i) {
                 return std::vector<std::uint16_t>{static_cast<std::uint16_t>(2 * i),
                                                   static_cast<std::uint16_t>(4 * i - 60)};
             })
        .finishHeader()
        .bytes;
}

// Reads the whole file as bytes, so a style can be compared byte for byte with what `qgisStyle`
// produces.
std::string textOf(const std::string& path) {
    const std::vector<std::uint8_t> bytes = bytesOf(path);
    return {bytes.begin(), bytes.end()};
}

// Builds style options for band `number` of a raster of `count` bands. The range stays empty
// unless given; the tests pass one only for layer 2, where {-30, 96} is that layer's span in
// `smallTile`.
QgisStyleOptions band(int number, int count, std::optional<ValueRange> range = std::nullopt) {
    QgisStyleOptions options;
    options.band = number;
    options.bandCount = count;
    options.range = range;
    return options;
}

// Shared tail of two messages: after "Cannot write \"path" when the style command refuses a file,
// and after "Kept \"path" when export or world leaves a style alone.
const std::string Edited = "\": it holds a style that was edited or not written by Morvelin; give "
                           "--force to replace it.\n";

// Runs the style command three times on one folder. The first run styles both tiles, whatever the
// case of the extension, and skips notes.txt. After b.qml is edited, a second run still rewrites
// a.qml but refuses b.qml with status 1. The third run, given b.DAT alone with --force, replaces
// b.qml.
TEST(StyleCommand, WritesBesideEachTileAndReplacesOnlyItsOwnUnlessForced) {
    const Folder folder;
    folder.file("a.dat", smallTile());
    folder.file("b.DAT", smallTile());
    folder.file("notes.txt");
    // A run in which every style is written prints nothing on either stream.
    const Ran first = cliLine("style " + quote(folder.path()));
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out + first.err, "");
    const std::string terrain = qgisStyle(Ramp::terrain(), band(1, 15));
    EXPECT_EQ(textOf(folder / "a.qml"), terrain);
    EXPECT_EQ(textOf(folder / "b.qml"), terrain);

    // Appending to b.qml makes it a file the command no longer counts as its own output.
    std::ofstream(folder / "b.qml", std::ios::app) << "<!-- my colours -->\n";
    const std::string edited = textOf(folder / "b.qml");
    // Layer 2 with the grey ramp: one refusal sets status 1 for the whole run, yet the other file
    // is still styled in that same run.
    const Ran grey = cliLine("style " + quote(folder.path()) + " --layer 2 --ramp grey");
    EXPECT_EQ(grey.status, 1);
    EXPECT_EQ(grey.err, "Cannot write \"" + folder / "b.qml" + Edited);
    const std::string layer2 = qgisStyle(Ramp::grey(), band(2, 15, ValueRange{-30, 96}));
    EXPECT_EQ(textOf(folder / "a.qml"), layer2);
    EXPECT_EQ(textOf(folder / "b.qml"), edited);

    // This run names the tile itself rather than the folder. Only b.qml is touched, and --force
    // lets it overwrite the edited style.
    const Ran forced =
        cliLine("style " + quote(folder / "b.DAT") + " --layer 2 --ramp grey --force");
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(textOf(folder / "b.qml"), layer2);
    // Only the two styles were added, each named after its tile's stem, so b.DAT gets b.qml.
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"a.dat", "a.qml", "b.DAT", "b.qml", "notes.txt"}));
}

TEST(StyleCommand, RefusesWhatItCannotStyle) {
    const Folder folder;
    const std::string tile = quote(folder.file("t.dat", smallTile()));
    // x.qml holds a readable tile, so its style would be x.qml itself, the case that one row
    // expects to be refused.
    folder.file("x.qml", smallTile());
    struct Row {
        std::string arguments;
        int status;
        std::string err;
    };
    // Status 2 marks a fault in the command line; status 1 marks a file or value that cannot be
    // used.
    const Row rows[] = {
        {quote(folder / "missing.dat"), 1,
         "Cannot open \"" + folder / "missing.dat" + "\": No such file or directory.\n"},
        {tile + " --layer 16", 1, "Layer 16 does not exist: layers are numbered 1 to 15.\n"},
        {tile + " --ramp none", 2,
         "morvelin-cli: --ramp none draws no colour: a style takes terrain, grey or a ramp "
         "file\n"},
        {tile + " --ramp " + quote(folder / "ramp.txt"), 1,
         "Cannot read \"" + folder / "ramp.txt" + "\": No such file or directory.\n"},
        {quote(folder / "x.qml"), 1,
         "Cannot write a style for \"" + folder / "x.qml" +
             "\": its name would be the file's "
             "own.\n"},
        {"", 2, "morvelin-cli: wrong number of arguments\n"},
    };
    for (const Row& row : rows) {
        const Ran result = cliLine("style " + row.arguments);
        EXPECT_EQ(result.status, row.status) << row.arguments;
        // Only the start of standard error is held against the row, so any text after the expected
        // message is allowed.
        EXPECT_EQ(result.err.substr(0, row.err.size()), row.err) << row.arguments;
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"t.dat", "x.qml"}));
}

// Export puts the terrain style on the band that holds layer 1. With "3,1", band 1 is layer 3 and
// band 2 is layer 1, which gives band(2, 2). With "5" alone there is no layer 1, and the style
// goes on band 1 of 1.
TEST(ExportCommand, WritesTheTerrainStyleBesideEachFileAndKeepsAnEditedOne) {
    const Folder folder;
    const std::string tile = quote(folder.file("t.dat", smallTile()));
    const std::string gtiff = " --format GTiff --layers ";
    ASSERT_EQ(cliLine("export " + tile + " -o " + quote(folder / "a.tif") + gtiff + "3,1").status,
              0);
    EXPECT_EQ(textOf(folder / "a.qml"), qgisStyle(Ramp::terrain(), band(2, 2)));
    ASSERT_EQ(cliLine("export " + tile + " -o " + quote(folder / "b.tif") + gtiff + "5").status, 0);
    EXPECT_EQ(textOf(folder / "b.qml"), qgisStyle(Ramp::terrain(), band(1, 1)));
    // --no-style writes the raster without c.qml.
    ASSERT_EQ(cliLine("export " + tile + " -o " + quote(folder / "c.tif") + gtiff + "1 --no-style")
                  .status,
              0);
    EXPECT_FALSE(fs::exists(folder / "c.qml"));

    // A style the user edited stays, and export says so; the raster is written all the same.
    std::ofstream(folder / "a.qml", std::ios::app) << "<!-- my colours -->\n";
    const std::string edited = textOf(folder / "a.qml");
    // With a.tif gone beforehand and present afterwards (checked below), this run is shown to have
    // written the raster even though it kept the style.
    fs::remove(folder / "a.tif");
    // Status 0: keeping an edited style is only a note on standard error, not a failure.
    const Ran kept = cliLine("export " + tile + " -o " + quote(folder / "a.tif") + gtiff + "1");
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err, "Kept \"" + folder / "a.qml" + Edited);
    EXPECT_EQ(textOf(folder / "a.qml"), edited);
    EXPECT_TRUE(fs::exists(folder / "a.tif"));
    // --force replaces both the raster and the edited style, and prints nothing.
    const Ran forced =
        cliLine("export " + tile + " -o " + quote(folder / "a.tif") + gtiff + "1 --force");
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err, "");
    EXPECT_EQ(textOf(folder / "a.qml"), qgisStyle(Ramp::terrain(), band(1, 1)));

    // Several tiles: a style beside each file in the folder.
    folder.file("u.dat", smallTile());
    // Two inputs with -o naming a folder: out/ receives one raster per tile, each with its style,
    // t.qml and u.qml.
    ASSERT_EQ(cliLine("export " + tile + " " + quote(folder / "u.dat") + " -o " +
                      quote(folder / "out") + gtiff + "1-15")
                  .status,
              0);
    // Apart from out/, the top folder is exactly as the earlier steps left it.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.qml", "a.tif", "b.qml", "b.tif", "c.tif",
                                                        "out", "t.dat", "u.dat"}));
    for (const char* name : {"t", "u"}) {
        EXPECT_EQ(textOf(folder / ("out/" + std::string(name) + ".qml")),
                  qgisStyle(Ramp::terrain(), band(1, 15)));
    }

    // A file whose style would be the file itself is refused before anything is written.
    const Ran onto = cliLine("export " + tile + " -o " + quote(folder / "x.qml") + gtiff + "1");
    EXPECT_EQ(onto.status, 1);
    EXPECT_EQ(onto.err, "Cannot write a style for \"" + folder / "x.qml" +
                            "\": its name would be the file's own.\n");
    EXPECT_FALSE(fs::exists(folder / "x.qml"));
}

} // namespace
} // namespace morvelin
