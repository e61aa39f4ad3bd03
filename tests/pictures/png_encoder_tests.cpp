// The renderer's PNG encoder: whatever the picture, Qt, GDAL's PNG driver and Pillow each read
// back exactly the pixels that went in, alpha and all.

#include "base/Error.h"
#include "dat/DatReader.h"
#include "dat/SampleTile.h"
#include "pictures/PngEncoder.h"
#include "tests/TempFile.h"
#include "views/Render.h"

#include <QImage>
#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace morvelin {
namespace {

using test::TempFolder;

struct Pixels {
    int width;
    int height;
    std::vector<std::uint8_t> rgba;
};

// What each reader made of the file, as RGBA rows without gaps; empty when it could not read it.
std::vector<std::uint8_t> readByQt(const std::vector<std::uint8_t>& png) {
    QImage image;
    if (!image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) {
        return {};
    }
    image = image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.constScanLine(y);
        rgba.insert(rgba.end(), row, row + 4 * image.width());
    }
    return rgba;
}

std::vector<std::uint8_t> readByGdal(const std::string& path) {
    GDALAllRegister();
    const auto close = [](GDALDataset* dataset) { GDALClose(dataset); };
    std::unique_ptr<GDALDataset, decltype(close)> png(
        GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY), close);
    if (!png || png->GetRasterCount() != 4 ||
        std::string(png->GetDriver()->GetDescription()) != "PNG") {
        return {};
    }
    const int width = png->GetRasterXSize();
    const int height = png->GetRasterYSize();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height) * 4);
    // Pixel-interleaved: each band's value 4 bytes from the next, rows 4 * width apart.
    if (png->RasterIO(GF_Read, 0, 0, width, height, rgba.data(), width, height, GDT_Byte, 4,
                      nullptr, 4, 4 * width, 1, nullptr) != CE_None) {
        return {};
    }
    return rgba;
}

std::vector<std::uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pillow converts the picture to RGBA and writes its bytes to `raw`; Python's zlib checks the
// stream's end and its Adler-32 on the way.
std::vector<std::uint8_t> readByPillow(const std::string& path, const std::string& raw) {
    const std::string script = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                               "assert im.mode == 'RGBA', im.mode\nim.load()\n"
                               "open(sys.argv[2], 'wb').write(im.tobytes())\n";
    const std::string command =
        "/usr/bin/python3 -c \"" + script + "\" '" + path + "' '" + raw + "'";
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {};
    }
    return bytesOf(raw);
}

Pixels randomPixels(int width, int height, std::uint32_t seed) {
    Pixels p{width, height,
             std::vector<std::uint8_t>(static_cast<std::size_t>(width * height) * 4)};
    std::mt19937 random(seed);
    for (std::uint8_t& byte : p.rgba) {
        byte = static_cast<std::uint8_t>(random());
    }
    return p;
}

Pixels rendered(int size) {
    static CellGrid grid;
    static const bool loaded = [] {
        const test::TempFile tile(makeSampleTile(2));
        TDatHeader header;
        loadDat(tile.path(), grid, header);
        return true;
    }();
    (void)loaded;
    RenderOptions options;
    options.hillshade = Hillshade{};
    options.size = size;
    const RgbaPicture picture = renderLayer(grid, options);
    return {picture.width(), picture.height(),
            std::vector<std::uint8_t>(
                picture.bytes(), picture.bytes() + std::size_t{4} *
                                                       static_cast<std::size_t>(picture.width()) *
                                                       static_cast<std::size_t>(picture.height()))};
}

struct Case {
    const char* name;
    Pixels pixels;
};

std::vector<std::uint8_t> bytesOf(const EncodedPng& png) {
    return {png.data(), png.data() + png.size()};
}

TEST(PngEncoder, QtGdalAndPillowReadBackEveryPixel) {
    const bool pillow = std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0;
    const Case cases[] = {
        {"one pixel", randomPixels(1, 1, 1)},
        // Rows that fill no band of the encoder's, a band and one row, and a short last band.
        {"3 x 5 noise", randomPixels(3, 5, 2)},
        {"300 x 129 noise", randomPixels(300, 129, 3)},
        {"517 x 300 noise", randomPixels(517, 300, 4)},
        {"transparent", {64, 700, std::vector<std::uint8_t>(64 * 700 * 4, 0)}},
        {"rendered tile, 2048", rendered(2048)},
        {"rendered tile, 512", rendered(512)},
    };
    const TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> png =
            bytesOf(encodeRgbaPng(c.pixels.rgba.data(), c.pixels.width, c.pixels.height));
        const std::string path = folder.file("picture.png", png);
        EXPECT_TRUE(readByQt(png) == c.pixels.rgba);
        EXPECT_TRUE(readByGdal(path) == c.pixels.rgba);
        if (pillow) {
            EXPECT_TRUE(readByPillow(path, folder / "picture.rgba") == c.pixels.rgba);
        }
    }
    if (!pillow) {
        GTEST_SKIP() << "Pillow (python3-pil) is not installed; Qt and GDAL read every picture";
    }
}

TEST(PngEncoder, TheSameBytesEveryTimeAndARenderSmallerThanItsPixels) {
    const Pixels picture = rendered(2048);
    const std::vector<std::uint8_t> first =
        bytesOf(encodeRgbaPng(picture.rgba.data(), picture.width, picture.height));
    EXPECT_EQ(bytesOf(encodeRgbaPng(picture.rgba.data(), picture.width, picture.height)), first);
    EXPECT_LT(first.size(), picture.rgba.size() / 4);
}

// The same file when the picture is drawn a band at a time as it is encoded: each band's rows
// and the row above them are asked for, on several threads, and nothing else.
TEST(PngEncoder, APictureDrawnBandByBandGivesTheSameFile) {
    const Case cases[] = {
        {"one pixel", randomPixels(1, 1, 5)},
        {"3 x 5 noise", randomPixels(3, 5, 6)},
        // Noise does not compress: each band's data fills the room set aside for its worst case.
        {"517 x 300 noise", randomPixels(517, 300, 7)},
        {"rendered tile, 2048", rendered(2048)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t rowBytes = static_cast<std::size_t>(c.pixels.width) * 4;
        std::atomic<int> outside{0};
        const EncodedPng drawn = encodeRgbaPng(
            c.pixels.width, c.pixels.height, [&](int first, int end, std::uint8_t* rows) {
                if (first < 0 || end > c.pixels.height || first >= end) {
                    ++outside;
                    return;
                }
                std::memcpy(rows, c.pixels.rgba.data() + static_cast<std::size_t>(first) * rowBytes,
                            static_cast<std::size_t>(end - first) * rowBytes);
            });
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(bytesOf(drawn),
                  bytesOf(encodeRgbaPng(c.pixels.rgba.data(), c.pixels.width, c.pixels.height)));
    }
}

TEST(PngEncoder, RefusesAnEmptyPicture) {
    const std::uint8_t pixel[4] = {};
    EXPECT_THROW(encodeRgbaPng(pixel, 0, 1), Error);
    EXPECT_THROW(encodeRgbaPng(pixel, 1, 0), Error);
}

} // namespace
} // namespace morvelin
