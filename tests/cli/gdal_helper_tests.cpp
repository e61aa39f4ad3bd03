// export and import run in morvelin-cli-gdal, which morvelin-cli hands them to: their failures, and
// how morvelin-cli finds the helper.

#include "tests/cli/ShellCli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace morvelin {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Each row checks only that stderr starts with the message. Where the rest comes from GDAL, such
// as the cause of reading a text file or the reason a CRS is unknown, only the fixed start is
// given.
TEST(GeoCommands, FailuresGiveStatusOneAndTheReason) {
    const Folder folder;
    ASSERT_EQ(cliLine("sample " + quote(folder / "tile.dat")).status, 0);
    // A text file with a .tif name, so the failure comes from reading its content, not from a
    // missing file.
    std::ofstream(folder / "text.tif") << "no raster here\n";
    const std::string tile = quote(folder / "tile.dat");
    struct Row {
        std::string arguments;
        std::string message;
    };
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
        const Ran result = cliLine(row.arguments);
        EXPECT_EQ(result.status, 1) << row.arguments;
        // rfind(message, 0) == 0 is a starts-with test.
        EXPECT_EQ(result.err.rfind(row.message, 0), 0u) << row.arguments << "\n" << result.err;
    }
    // Nothing half written is left behind.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"text.tif", "tile.dat"}));

    // An 8 by 8 single-band Int16 GeoTIFF of ones. Asking for its band 2 as layer 10 must fail
    // with the band count, and no .dat is left behind.
    const std::string one =
        makeGeoTiff(folder, "one", 8, 8, 1, Type::Int16, [](int, int, int) { return 1; });
    const Ran band =
        cliLine("import " + quote(one) + " --layer10-band 2 -o " + quote(folder / "b.dat"));
    EXPECT_EQ(band.status, 1);
    EXPECT_EQ(band.err, "\"" + one + "\" has 1 band; there is no band 2.\n");
    EXPECT_FALSE(fs::exists(folder / "b.dat"));

    // A FIFO or a device is refused at once instead of holding the open; `timeout` turns a wait
    // into a failure.
    ASSERT_EQ(mkfifo((folder / "fifo.tif").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((folder / "fifo.npy").c_str(), 0600), 0);
    // The two FIFOs differ only in extension. Each of them, and the device /dev/zero, must be
    // refused with the same "not a regular file" reason.
    for (const std::string& special :
         {folder / "fifo.tif", folder / "fifo.npy", std::string("/dev/zero")}) {
        const Ran refused = run("timeout 60 " + quote(MORVELIN_CLI) + " import " + quote(special) +
                                " -o " + quote(folder / "f.dat"));
        EXPECT_EQ(refused.status, 1) << special;
        EXPECT_EQ(refused.err, "Cannot read \"" + special + "\": it is not a regular file.\n");
    }
    EXPECT_FALSE(fs::exists(folder / "f.dat"));
    fs::remove(folder / "fifo.tif");
    fs::remove(folder / "fifo.npy");

    // Usage errors exit with 2, not 1, and start with the program name; --offset together with
    // --fit is one of them.
    const Ran usage = cliLine("import " + quote(folder / "tile.dat") + " --fit --offset 1 2 -o " +
                              quote(folder / "b.dat"));
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.rfind("morvelin-cli: --offset and --fit exclude each other\n", 0), 0u);
}

// morvelin-cli hands export and import over to morvelin-cli-gdal, which links GDAL, and the
// commands that read or write pictures through Qt to morvelin-cli-qt. It looks beside itself,
// and in ../libexec/morvelin/ only when it lies in a folder named bin, as when installed.
// Without a helper it still does everything else, and says what is missing.
TEST(GeoCommands, TheCliFindsItsGdalHelperOrNamesWhatIsMissing) {
    const Folder folder;
    // The built morvelin-cli and both helpers are taken from this folder and copied into the
    // layouts below.
    const fs::path programs = fs::path(MORVELIN_CLI).parent_path();
    const std::string helper = programs / "morvelin-cli-gdal";
    const std::string qtHelper = programs / "morvelin-cli-qt";
    // alone holds only the CLI. bin has libexec/morvelin beside it holding both helpers, as when
    // installed. broken holds the CLI and a gdal helper that cannot be run.
    fs::create_directories(folder / "alone");
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "libexec/morvelin");
    fs::create_directories(folder / "broken");
    fs::copy_file(MORVELIN_CLI, folder / "alone/morvelin-cli");
    fs::copy_file(MORVELIN_CLI, folder / "bin/morvelin-cli");
    fs::copy_file(helper, folder / "libexec/morvelin/morvelin-cli-gdal");
    fs::copy_file(qtHelper, folder / "libexec/morvelin/morvelin-cli-qt");
    fs::copy_file(MORVELIN_CLI, folder / "broken/morvelin-cli");
    fs::copy_file(helper, folder / "broken/morvelin-cli-gdal");
    // With only owner read and write, the helper has no execute bit, so running it fails with
    // "Permission denied".
    fs::permissions(folder / "broken/morvelin-cli-gdal",
                    fs::perms::owner_read | fs::perms::owner_write);
    const std::string tile = folder / "tile.dat";
    // A .dat sample needs no helper, so the copy with no helper beside it can still make the tile
    // the rows use.
    ASSERT_EQ(run(quote(folder / "alone/morvelin-cli") + " sample " + quote(tile)).status, 0);
    // What needs neither helper works alone.
    EXPECT_EQ(run(quote(folder / "alone/morvelin-cli") + " info " + quote(tile)).status, 0);
    EXPECT_EQ(run(quote(folder / "alone/morvelin-cli") + " render " + quote(tile) + " 1 -o " +
                  quote(folder / "r.png"))
                  .status,
              0);

    // part follows the bare helper name in the "not in" message. After the quoted path it loses
    // its trailing ": " (substr size - 2) before ": Permission denied".
    const std::string part = ", the part of morvelin-cli that reads and writes GIS rasters: ";
    const std::string pictures =
        ", the part of morvelin-cli that reads and writes BMP and PNG pictures: ";
    struct Row {
        std::string program;
        std::string arguments;
        int status;
        std::string err;
    };
    // The alone copy names only alone/<helper> in its message: a folder not named bin gets no
    // libexec lookup. An upper-case .BMP still counts as a picture, and bmp without -o stops at
    // usage, with status 2, before any helper is sought.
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
        {"alone", "grey " + quote(tile) + " 1 -o " + quote(folder / "g.png"), 1,
         "Cannot run morvelin-cli-qt" + pictures + "it is not in \"" +
             folder / "alone/morvelin-cli-qt" + "\".\n"},
        {"alone", "sample " + quote(folder / "s.BMP"), 1,
         "Cannot run morvelin-cli-qt" + pictures + "it is not in \"" +
             folder / "alone/morvelin-cli-qt" + "\".\n"},
        {"alone", "bmp " + quote(folder / "s.bmp"), 2, "morvelin-cli: -o OUT.png is required\n"},
        {"bin", "sample " + quote(folder / "s.bmp"), 0, ""},
        {"bin", "bmp " + quote(folder / "s.bmp") + " -o " + quote(folder / "b.png"), 0, ""},
        {"bin", "we " + quote(tile) + " 7 -o " + quote(folder / "w.png"), 0, ""},
    };
    for (const Row& row : rows) {
        const Ran result =
            run(quote(folder / (row.program + "/morvelin-cli")) + " " + row.arguments);
        EXPECT_EQ(result.status, row.status) << row.program << " " << row.arguments;
        // Comparing the first row.err.size() bytes makes each message a required prefix; an empty
        // expectation accepts any stderr.
        EXPECT_EQ(result.err.substr(0, row.err.size()), row.err)
            << row.program << " " << row.arguments;
    }
    // Only the bin copy's export wrote t.tif; the import and the grey picture of the alone copy,
    // which has no helpers, left nothing behind.
    EXPECT_TRUE(fs::exists(folder / "t.tif"));
    EXPECT_FALSE(fs::exists(folder / "t.dat"));
    EXPECT_FALSE(fs::exists(folder / "g.png"));
    for (const char* made : {"r.png", "s.bmp", "b.png", "w.png"}) {
        EXPECT_TRUE(fs::exists(folder / made)) << made;
    }
}

} // namespace
} // namespace morvelin
