// morvelin-cli import: the tile written, and its warnings on standard error.

#include "dat/DatReader.h"
#include "tests/cli/ShellCli.h"

#include <gtest/gtest.h>

namespace morvelin {
namespace {

using namespace test;

TEST(ImportCommand, WritesTheTileAndWarnsOnStandardError) {
    const Folder folder;
    // 16 x 8 pixels of 32-bit integers: the west 8 columns hold 20000, above the highest height a
    // tile holds, and the rest 5.
    const std::string tif = makeGeoTiff(folder, "high", 16, 8, 1, Type::Int32,
                                        [](int, int x, int) { return x < 8 ? 20000 : 5; });
    const Ran imported = cliLine("import " + quote(tif) + " -o " + quote(folder / "high.dat"));
    // Success, nothing on standard output, and the warning counts the 8 x 8 = 64 cells that hold
    // 20000.
    EXPECT_EQ(imported.status, 0);
    EXPECT_EQ(imported.out, "");
    EXPECT_EQ(imported.err,
              "Warning: 64 cells were clamped to -16384..16383, the heights a tile can hold.\n");
    loadBytes(bytesOf(folder / "high.dat"));
    // A clamped cell holds 16383, the top of the range; a cell of 5 is unchanged.
    EXPECT_EQ(grid().read(0, 0, 1), 16383);
    EXPECT_EQ(grid().read(8, 0, 1), 5);
}

} // namespace
} // namespace morvelin
