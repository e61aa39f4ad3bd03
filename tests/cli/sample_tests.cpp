// morvelin-cli sample: the same seed gives the same bytes, a tile with every kind of block.

#include "dat/SampleTile.h"
#include "tests/cli/CliRun.h"

#include "dat/DatReader.h"
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace morvelin {
namespace {

using namespace test;

TEST(TwinSample, SameSeedSameBytesAndEveryKindOfBlockWithoutWarnings) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.dat");
    const QString b = dir.filePath("b.dat");
    const QString c = dir.filePath("c.dat");
    ASSERT_EQ(cli({"sample", a.toStdString(), "--seed", "3"}).status, 0);
    ASSERT_EQ(cli({"sample", b.toStdString(), "--seed", "3"}).status, 0);
    ASSERT_EQ(cli({"sample", c.toStdString(), "--seed", "4"}).status, 0);
    QFile fa(a), fb(b), fc(c);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) &&
                fc.open(QIODevice::ReadOnly));
    const QByteArray bytes = fa.readAll();
    EXPECT_EQ(bytes, fb.readAll());
    EXPECT_NE(bytes, fc.readAll());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(makeSampleTile(3).data()),
                         static_cast<qsizetype>(makeSampleTile(3).size())),
              bytes);

    const QStringList lines =
        QString::fromStdString(cli({"info", a.toStdString()}).out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 16);
    // The header states the same counts that the decoder finds.
    EXPECT_EQ(lines.mid(5, 3), lines.mid(13, 3));
    const auto count = [&lines](int i) { return lines[i].section(": ", 1).toLongLong(); };
    EXPECT_EQ(lines[11], "Maximum indictor: 64");
    EXPECT_EQ(lines[12], "Maximum subindictor: 9");
    EXPECT_GT(count(15), 1000);              // ground blocks
    EXPECT_GT(count(14) - count(15), 10000); // full blocks
    EXPECT_GT(65536 - count(14), 100);       // var blocks
}

// The ending picks the format in any case of letters, as it does everywhere else: P.BMP is a
// picture, never a tile under a picture's name.
TEST(TwinSample, APictureEndingInUpperCaseIsAPicture) {
    const TempFolder folder;
    for (const char* name : {"p.bmp", "P.BMP", "q.Bmp"}) {
        const CliRun run = cli({"sample", folder / name});
        ASSERT_EQ(run.status, 0) << name << run.err;
        const std::string bytes = readAll(folder / name);
        EXPECT_EQ(bytes.substr(0, 2), "BM") << name;
        EXPECT_EQ(bytes, readAll(folder / "p.bmp")) << name;
    }
}

// An option given an empty value is refused rather than taken as its default: --layers "" is no
// layer list, --crs "" no CRS.
TEST(TwinOptions, AnEmptyValueIsRefused) {
    const TempFolder folder;
    ASSERT_EQ(cli({"sample", folder / "t.dat"}).status, 0);
    const std::string tile = folder / "t.dat";
    struct Row {
        std::vector<std::string> arguments;
        std::string option;
    };
    const Row rows[] = {
        {{"stats", tile, "--layers", ""}, "--layers"},
        {{"stats", tile, "--layers="}, "--layers"},
        {{"export", tile, "-o", folder / "x.tif", "--crs", ""}, "--crs"},
        {{"export", tile, "-o", folder / "x.tif", "--format", ""}, "--format"},
        {{"info", tile, "--jobs", ""}, "--jobs"},
        {{"sample", folder / "s.dat", "--seed", ""}, "--seed"},
        {{"render", tile, "1", "-o", folder / "r.png", "--ramp", ""}, "--ramp"},
    };
    for (const Row& row : rows) {
        const CliRun run = cli(row.arguments);
        EXPECT_EQ(run.status, 2) << row.option;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
                  "morvelin-cli: " + row.option + " needs a value")
            << row.option;
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"t.dat"});
}

// Tiles of one seed's world meet without a seam: tile X_Y holds the seed's terrain at its place in
// the world, and its header names it X_Y.
TEST(TwinSample, MapMakesTileXYOfTheSeedsWorld) {
    QTemporaryDir dir;
    const std::string west = dir.filePath("3_7.dat").toStdString();
    const std::string east = dir.filePath("4_7.dat").toStdString();
    ASSERT_EQ(cli({"sample", west, "--seed", "5", "--map", "3_7"}).status, 0);
    ASSERT_EQ(cli({"sample", east, "--seed", "5", "--map", "004_7"}).status, 0);
    CellGrid grid;
    TDatHeader header;
    std::size_t land = 0;
    for (const auto& [path, column] : {std::pair{west, 3}, {east, 4}}) {
        loadDat(path, grid, header);
        EXPECT_EQ(header.mapName1, column);
        EXPECT_EQ(header.mapName2, 7);
        // Where the tile is neither sea (a block's mean) nor town, each cell is the terrain's.
        for (int y = 0; y < 2048; y += 61) {
            for (const int x : {0, 1, 2046, 2047}) {
                const int height = sampleHeight(5, column * 2048 + x, 7 * 2048 + y);
                if (height > 0 && grid.read(x, y, 2) == CellGrid::NoDataValue) {
                    EXPECT_EQ(grid.read(x, y, 1), height) << x << " " << y;
                    ++land;
                }
            }
        }
    }
    EXPECT_GT(land, 50u);
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } rows[] = {
        {{"sample", west, "--map", "256_0", "--force"},
         1,
         "A map name is X_Y, two numbers from 0 to 255, not \"256_0\".\n"},
        {{"sample", west, "--map", "3-7", "--force"},
         1,
         "A map name is X_Y, two numbers from 0 to 255, not \"3-7\".\n"},
        {{"sample", west, "--map", "_7", "--force"},
         1,
         "A map name is X_Y, two numbers from 0 to 255, not \"_7\".\n"},
        {{"sample", dir.filePath("p.bmp").toStdString(), "--map", "1_1"},
         2,
         "morvelin-cli: --map names a tile: it does not go with a picture, OUT.bmp\n"},
    };
    for (const auto& row : rows) {
        const CliRun run = cli(row.arguments);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.err.rfind(row.message, 0), 0u) << run.err;
    }
}

} // namespace
} // namespace morvelin
