// morvelin-cli overview: every pixel against a reduction of the tiles computed here, the places
// left transparent, and the options it refuses.

#include "dat/DatWriter.h"
#include "tests/ReferenceDecoder.h"
#include "tests/cli/CliRun.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace morvelin {
namespace {

using namespace test;

// Layer 1 of 0 to 255 only, so that a ramp from black at 0 to white at 255 draws each value as
// its own grey: full blocks of a pattern, var blocks whose cells are partly empty (NoData), and
// ground blocks.
std::vector<std::uint8_t> greyTile(int column, int row, int seed) {
    DatWriter dat;
    dat.header(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
    for (int n = 0; n < dat::TileBlockCount; ++n) {
        if (n % 7 == 0) {
            dat.full([n, seed](int i) {
                // Each value written is twice a number in 0 to 255: with n = 7 and seed 25, cell i
                // = 1 gets 2 × ((7 + 25) % 256) = 64.
                return static_cast<std::uint16_t>(2 * ((n + i * seed) % 256));
            });
        } else if (n % 11 == 0) {
            // Nine cells a block, and each cell whose index is a multiple of 3 (0, 3, 6) is left
            // empty, so decoding gives NoData there.
            dat.var(9, [n](int i) {
                return i % 3 == 0 ? std::vector<std::uint16_t>{}
                                  : std::vector<std::uint16_t>{
                                        static_cast<std::uint16_t>(2 * ((n + i) % 256))};
            });
        } else {
            // Blocks that are multiples of neither 7 nor 11 are ground: for n = 1 and seed 25 the
            // height is (37 + 25) % 256 = 62.
            dat.ground(static_cast<std::int16_t>((n * 37 + seed) % 256), 0);
        }
    }
    return dat.finishHeader().bytes;
}

TEST(OverviewCli, EachPixelIsTheAverageOfTheValidCellsItCovers) {
    const TempFolder folder;
    std::filesystem::create_directory(folder / "tiles");
    const struct {
        int column;
        int row;
    } places[] = {{4, 7}, {6, 7}, {5, 8}};
    std::vector<std::vector<std::int16_t>> cells;
    for (const auto& p : places) {
        // The seed differs per tile, so a pixel drawn from the wrong tile fails: (4, 7) gets 25
        // and (6, 7) gets 27.
        const std::vector<std::uint8_t> bytes = greyTile(p.column, p.row, p.column + 3 * p.row);
        folder.file("tiles/" + std::to_string(p.column) + "_" + std::to_string(p.row) + ".dat",
                    bytes);
        // The grids are pushed in the order of places, so index t in places picks cells[t] below.
        cells.emplace_back(CellGrid::ValueCount);
        referenceDecode(bytes, cells.back());
    }
    std::ofstream(folder / "grey.txt") << "0 0 0 0\n255 255 255 255\n";
    // 16 cells a pixel gives 2048 / 16 = 128 pixels on a tile's side.
    const int k = 16;
    const int side = 2048 / k;
    for (const std::string jobs : {"1", "2"}) {
        const CliRun run =
            cli({"overview", folder / "tiles", "-o", folder / ("w" + jobs + ".png"), "--ramp",
                 folder / "grey.txt", "--cells-per-pixel", "16", "--jobs", jobs});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
    }
    // One job and two must give the same bytes.
    EXPECT_EQ(readAll(folder / "w1.png"), readAll(folder / "w2.png"));
    const QImage picture(QString::fromStdString(folder / "w2.png"));
    ASSERT_EQ(picture.width(), 3 * side);
    ASSERT_EQ(picture.height(), 2 * side);
    for (int py = 0; py < picture.height(); ++py) {
        for (int px = 0; px < picture.width(); ++px) {
            // Pixel x 200 falls in column 4 + 200 / 128 = 5.
            const int column = 4 + px / side;
            const int row = 7 + py / side;
            int tile = -1;
            // A hole leaves tile at -1.
            for (int t = 0; t < 3; ++t) {
                tile = places[t].column == column && places[t].row == row ? t : tile;
            }
            double sum = 0;
            int count = 0;
            // With tile at -1 the loop never runs, so count stays 0 and the pixel must be
            // transparent. For px 200 the cells are x 1152 to 1167, since 200 % 128 = 72 and 72 ×
            // 16 = 1152.
            for (int x = px % side * k; tile >= 0 && x < (px % side + 1) * k; ++x) {
                for (int y = py % side * k; y < (py % side + 1) * k; ++y) {
                    const std::int16_t v =
                        cells[static_cast<std::size_t>(tile)][CellGrid::index(x, y, 1)];
                    if (v != CellGrid::NoDataValue) {
                        sum += v;
                        ++count;
                    }
                }
            }
            const QRgb pixel = picture.pixel(px, py);
            // No valid cell, whether from a hole or from a block of NoData, must give alpha 0.
            if (count == 0) {
                ASSERT_EQ(qAlpha(pixel), 0) << px << " " << py;
                continue;
            }
            // The ramp maps value v to grey v, so the expected colour is the rounded mean of the
            // valid cells.
            const int grey = static_cast<int>(std::round(sum / count));
            ASSERT_EQ(pixel, qRgba(grey, grey, grey, 255)) << px << " " << py << " tile " << tile;
        }
    }

    // By default the world fits 4096 pixels: 3 tiles across at 1024 pixels, 2 cells a pixel.
    const CliRun fitted =
        cli({"overview", folder / "tiles", "-o", folder / "fit.png", "--hillshade"});
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    const QImage fit(QString::fromStdString(folder / "fit.png"));
    // 2 cells a pixel gives 1024 pixels a tile: 3 × 1024 by 2 × 1024.
    EXPECT_EQ(fit.size(), QSize(3072, 2048));
    // (1500, 100) lies in column 4 + 1500 / 1024 = 5, row 7, a hole. (100, 100) lies in tile (4,
    // 7).
    EXPECT_EQ(qAlpha(fit.pixel(1500, 100)), 0);
    EXPECT_EQ(qAlpha(fit.pixel(100, 100)), 255);
}

TEST(OverviewCli, RefusesWhatItCannotDraw) {
    const TempFolder folder;
    std::filesystem::create_directory(folder / "tiles");
    folder.file("tiles/a.dat", greyTile(0, 0, 1));
    // Columns 0 and 200 of one row make a world 201 tiles wide: at 16 cells a pixel that is 201 ×
    // 128 = 25728 pixels, while 32 would give 12864.
    folder.file("tiles/b.dat", greyTile(200, 0, 1));
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } rows[] = {
        {{"overview", folder / "tiles", "-o", folder / "o.png", "--cells-per-pixel", "3"},
         1,
         "3 cells a pixel do not divide a tile's 2048 cells: give 1, 2, 4, 8, ... up to 2048.\n"},
        {{"overview", folder / "tiles", "-o", folder / "o.png", "--cells-per-pixel", "16"},
         1,
         "An overview of 25728 x 128 pixels is more than 16384 on a side: give "
         "--cells-per-pixel 32 or more.\n"},
        {{"overview", folder / "tiles", "-o", folder / "o.png", "--layer", "16"},
         1,
         "Layer 16 does not exist"},
        {{"overview", folder / "tiles", "-o", folder / "o.png", "--ramp", "none"},
         2,
         "morvelin-cli: --ramp none draws the hillshade alone: it needs --hillshade\n"},
        {{"overview", folder / "tiles", "-o", folder / "o.png", "--scale", "50"},
         2,
         "morvelin-cli: --scale needs --hillshade\n"},
        {{"overview", folder / "tiles"}, 2, "morvelin-cli: -o WORLD.png is required\n"},
        {{"overview", folder / "tiles/a.dat", "-o", folder / "tiles/a.dat"},
         1,
         "Cannot write \"" + folder / "tiles/a.dat" + "\": it is the input file"},
    };
    for (const auto& row : rows) {
        const CliRun failed = cli(row.arguments);
        EXPECT_EQ(failed.status, row.status) << failed.err;
        // Passes only when standard error begins with the expected message.
        EXPECT_EQ(failed.err.rfind(row.message, 0), 0u) << failed.err;
        // No refusal may leave an output file behind.
        EXPECT_FALSE(std::filesystem::exists(folder / "o.png"));
    }
}

} // namespace
} // namespace morvelin
