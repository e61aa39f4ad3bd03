#include "base/Error.h"
#include "pictures/PictureFiles.h"
#include "tests/TempFile.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace morvelin {
namespace {

using test::TempFile;

std::vector<std::uint8_t> encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return {bytes.begin(), bytes.end()};
}

// A picture whose every pixel tells its position apart, in colours an 8-bit palette can hold.
QImage pattern(int width, int height, QImage::Format format) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb((x * 37) % 256, (y * 11) % 256, ((x + y) % 2) * 255));
        }
    }
    return format == QImage::Format_RGB32 ? image : image.convertToFormat(format);
}

// Limits that keep the whole of any picture the tests load.
BmpLimits wholePicture() {
    BmpLimits limits;
    limits.keepWidth = 1 << 14;
    limits.keepHeight = 1 << 14;
    return limits;
}

TEST(BmpLoad, EveryKindGivesColourValuesByPositionFromTheTopLeft) {
    const BmpLimits whole = wholePicture();
    struct Row {
        const char* name;
        int width;
        int height;
        QImage::Format format;
    };
    const Row rows[] = {
        {"24-bit 256 x 256", 256, 256, QImage::Format_RGB888},
        {"32-bit larger", 300, 280, QImage::Format_ARGB32},
        {"8-bit palette smaller", 40, 30, QImage::Format_Indexed8},
        {"1-bit", 17, 9, QImage::Format_Mono},
    };
    for (const Row& row : rows) {
        const QImage image = pattern(row.width, row.height, row.format);
        TempFile file(encode(image, "BMP"), ".bmp");
        const Picture picture = loadBmp(file.path(), whole);
        ASSERT_EQ(picture.width(), row.width) << row.name;
        ASSERT_EQ(picture.height(), row.height) << row.name;
        for (int y = 0; y < row.height; ++y) {
            for (int x = 0; x < row.width; ++x) {
                const QRgb p = image.pixel(x, y);
                ASSERT_EQ(picture.pixel(x, y), qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16))
                    << row.name << " at " << x << "," << y;
            }
        }
    }
}

TEST(BmpLoad, BottomUpAndTopDownRowsBothStartAtTheTop) {
    // A 2 x 2 24-bit BMP written by hand, once bottom-up (positive height), once top-down.
    for (int sign : {1, -1}) {
        std::vector<std::uint8_t> b = {'B', 'M', 70, 0,  0, 0, 0, 0, 0, 0, 54,
                                       0,   0,   0,  40, 0, 0, 0, 2, 0, 0, 0};
        const std::int32_t height = 2 * sign;
        for (int i = 0; i < 4; ++i) {
            b.push_back(
                static_cast<std::uint8_t>((static_cast<std::uint32_t>(height) >> (8 * i)) & 0xFF));
        }
        const std::uint8_t rest[] = {1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0,
                                     0, 0, 0,  0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0};
        b.insert(b.end(), std::begin(rest), std::end(rest));
        // Two rows of two BGR pixels, each padded to 8 bytes: first red, red; then blue, blue.
        const std::uint8_t rows[] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0};
        b.insert(b.end(), std::begin(rows), std::end(rows));
        TempFile file(b, ".bmp");
        const Picture picture = loadBmp(file.path());
        // The first row stored is the bottom row of a bottom-up file and the top row otherwise.
        EXPECT_EQ(picture.pixel(1, 0), sign > 0 ? 16711680 : 255) << sign;
        EXPECT_EQ(picture.pixel(0, 1), sign > 0 ? 255 : 16711680) << sign;
    }
}

TEST(BmpLoad, RefusedFilesNameTheFileAndTheReason) {
    const QImage image = pattern(8, 8, QImage::Format_RGB32);
    TempFile png(encode(image, "PNG"), ".bmp");
    TempFile empty(std::vector<std::uint8_t>{}, ".bmp");
    TempFile text(std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}, ".bmp");
    // A header that claims 12000 x 12000 pixels of 32 bits, 576 MB, in a file of 70 bytes.
    std::vector<std::uint8_t> huge = {'B', 'M', 70,   0,    0,  0, 0, 0, 0,    0,
                                      54,  0,   0,    0,    40, 0, 0, 0, 0xE0, 0x2E,
                                      0,   0,   0xE0, 0x2E, 0,  0, 1, 0, 32,   0};
    huge.resize(70, 0);
    TempFile giant(huge, ".bmp");
    for (const std::string& path : {png.path(), empty.path(), text.path(), giant.path()}) {
        try {
            loadBmp(path);
            ADD_FAILURE() << "loaded " << path;
        } catch (const Error& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("Cannot load the picture \"" + path + "\": ", 0), 0u)
                << message;
            EXPECT_GT(message.size(), path.size() + 30) << message;
            if (path == giant.path()) {
                EXPECT_NE(message.find("12000 x 12000 pixels are more than the 256 MB"),
                          std::string::npos)
                    << message;
            }
        }
    }
}

TEST(BmpLoad, OnlyTheTopLeftThatIsShownIsKept) {
    const QImage image = pattern(300, 280, QImage::Format_RGB888);
    TempFile file(encode(image, "BMP"), ".bmp");
    const Picture whole = loadBmp(file.path(), wholePicture());
    const Picture shown = loadBmp(file.path());
    ASSERT_EQ(shown.width(), 256);
    ASSERT_EQ(shown.height(), 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            ASSERT_EQ(shown.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
        }
    }
}

// The bytes of an uncompressed BMP with a BITMAPINFOHEADER.
std::vector<std::uint8_t> bmpHeader(std::int32_t width, std::int32_t height, int bits,
                                    std::uint32_t compression, std::uint32_t colours,
                                    std::uint32_t dataStart) {
    std::vector<std::uint8_t> b;
    const auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    b.push_back('B');
    b.push_back('M');
    put(0, 4);
    put(0, 4);
    put(dataStart, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(width), 4);
    put(static_cast<std::uint32_t>(height), 4);
    put(1, 2);
    put(static_cast<std::uint32_t>(bits), 2);
    put(compression, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    put(colours, 4);
    put(0, 4);
    return b;
}

TEST(BmpLoad, AFileCutShortIsRefusedAndClaimsItCannotHoldAreNotBelieved) {
    // A 40 x 40 24-bit picture needs 54 + 120 x 40 bytes; Qt's reader would stop at the end of
    // the data, say nothing, and leave the top rows as whatever the memory held.
    std::vector<std::uint8_t> cut = encode(pattern(40, 40, QImage::Format_RGB888), "BMP");
    ASSERT_EQ(cut.size(), 4854u);
    cut.resize(2454);
    // 118 bytes that claim 8192 x 8192 pixels of 24 bits.
    std::vector<std::uint8_t> claim = bmpHeader(8192, 8192, 24, 0, 0, 54);
    claim.resize(118, 0x55);
    // The same cut by a single byte, top-down.
    std::vector<std::uint8_t> topDown = bmpHeader(3, -2, 24, 0, 0, 54);
    topDown.resize(54 + 2 * 12 - 1, 0x11);
    const std::pair<std::vector<std::uint8_t>, std::string> rows[] = {
        {cut, "the file is cut short: its 40 x 40 pixels need 4854 bytes, and it holds 2454."},
        {claim,
         "the file is cut short: its 8192 x 8192 pixels need 201326646 bytes, and it holds 118."},
        {topDown, "the file is cut short: its 3 x 2 pixels need 78 bytes, and it holds 77."},
    };
    for (const auto& [bytes, reason] : rows) {
        TempFile file(bytes, ".bmp");
        try {
            loadBmp(file.path());
            ADD_FAILURE() << "loaded " << reason;
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cannot load the picture \"" + file.path() + "\": " + reason);
        }
    }
}

TEST(BmpLoad, PixelsACompressedFileLeavesOutTakeTheFirstColour) {
    // 6 x 3 pixels, 8-bit run-length encoded: the bottom row starts with two pixels of colour 1,
    // and the end of the picture follows at once; every other pixel is left out.
    std::vector<std::uint8_t> bytes = bmpHeader(6, 3, 8, 1, 2, 62);
    bytes.insert(bytes.end(), {0, 0, 255, 0, 0, 255, 0, 0});
    bytes.insert(bytes.end(), {2, 1, 0, 1});
    TempFile file(bytes, ".bmp");
    const Picture picture = loadBmp(file.path());
    ASSERT_EQ(picture.width(), 6);
    ASSERT_EQ(picture.height(), 3);
    constexpr std::int32_t red = 255;
    constexpr std::int32_t green = 255 << 8;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(picture.pixel(x, y), y == 2 && x < 2 ? green : red) << x << "," << y;
        }
    }
}

TEST(BmpLoad, ACompressedFileMayNotClaimMoreThanItsLimit) {
    // 18 bytes of runs claiming 16384 x 16384 pixels of one byte: 256 MB of memory.
    std::vector<std::uint8_t> bytes = bmpHeader(16384, 16384, 8, 1, 2, 62);
    bytes.insert(bytes.end(), {0, 0, 0, 0, 255, 255, 255, 0, 2, 1, 0, 1});
    TempFile file(bytes, ".bmp");
    try {
        loadBmp(file.path());
        ADD_FAILURE() << "loaded";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot load the picture \"" + file.path() +
                      "\": its 16384 x 16384 pixels are more than the 128 MB a picture may take.");
    }
}

// The damaged pictures kept beside the damaged tiles; valgrind's memcheck runs the import over
// them in CI (scripts/memcheck.sh), as Debian's Qt is not built with the sanitizers.
TEST(BmpLoad, TheCollectedDamagedPicturesAreRefusedOrLoadedWhole) {
    struct Row {
        const char* file;
        std::string refusal; // empty: the picture loads, at this size
        int width;
        int height;
    };
    const std::string notBmp = "the file is not a BMP picture.";
    const std::string unreadable = "the BMP data cannot be read (Unable to read image data).";
    const Row rows[] = {
        // 512 planes of 0 bits a pixel.
        {"bits-zero.bmp", notBmp, 0, 0},
        {"claims-8192.bmp",
         "the file is cut short: its 8192 x 8192 pixels need 201326646 bytes, and it holds 118.", 0,
         0},
        // A 64-byte info header (OS/2's second kind) whose compression is no known method.
        {"compression-unknown.bmp", notBmp, 0, 0},
        {"cut-rgb24.bmp",
         "the file is cut short: its 40 x 40 pixels need 4854 bytes, and it holds 2454.", 0, 0},
        {"mono-four-colours.bmp", "", 8, 2},
        // An 8-bit palette of 1,048,576 colours.
        {"palette-too-large.bmp", notBmp, 0, 0},
        // A compressed picture whose plane count is 11521 instead of 1.
        {"planes-not-one.bmp", notBmp, 0, 0},
        {"rle4-runs-past.bmp", "", 5, 4},
        {"rle8-claims-128mb.bmp", "", 256, 256},
        // The largest picture a compressed file may claim, 16384 x 8192, set aside and then
        // refused, as Qt cannot decode its runs.
        {"rle8-claims-128mb-unreadable.bmp", unreadable, 0, 0},
        {"rle8-ends-early.bmp", "", 6, 3},
        // Runs that Qt's reader cannot decode in a small picture.
        {"rle8-unreadable.bmp", unreadable, 0, 0},
        // A fuzzer's finding: a header of 1,886,417,151 bytes and sizes whose product overflowed.
        {"sizes-that-overflow.bmp", notBmp, 0, 0},
        {"width-negative.bmp", notBmp, 0, 0},
        {"width-zero.bmp", notBmp, 0, 0},
    };
    for (const Row& row : rows) {
        const std::string path = std::string(MORVELIN_DAMAGED_DIR) + "/" + row.file;
        try {
            const Picture picture = loadBmp(path);
            EXPECT_EQ(row.refusal, "") << row.file;
            EXPECT_EQ(picture.width(), row.width) << row.file;
            EXPECT_EQ(picture.height(), row.height) << row.file;
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cannot load the picture \"" + path + "\": " + row.refusal)
                << row.file;
        }
    }
    // The few runs of the largest picture a compressed file may claim: the top-left pixel
    // is far from them and takes the palette's first colour, red.
    EXPECT_EQ(loadBmp(std::string(MORVELIN_DAMAGED_DIR) + "/rle8-claims-128mb.bmp").pixel(0, 0),
              255);
}

TEST(PictureFiles, NamesAreBytesAsTheFileSystemHasThem) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string in = folder + "/raw\xff.bmp";
    const std::string out = folder + "/o\xff\n.png";
    Picture source(3, 2);
    source.setPixel(2, 1, 0x123456);
    saveBmp(source, in);
    const Picture loaded = loadBmp(in);
    EXPECT_TRUE(loaded == source);
    savePng(loaded, 3, 2, out);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"o\xff\n.png", "raw\xff.bmp"}));
    try {
        loadBmp(folder + "/missing\xff\n.bmp");
        ADD_FAILURE() << "loaded";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open \"" + folder + "/missing\\xff\\n.bmp\": No such file or directory.");
    }
    try {
        saveBmp(source, in, Existing::Keep);
        ADD_FAILURE() << "replaced";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot write \"" + folder + "/raw\\xff.bmp\": File exists.");
    }
}

} // namespace
} // namespace morvelin
