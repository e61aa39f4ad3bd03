#include "pictures/PictureFiles.h"

#include "base/Bytes.h"
#include "base/Error.h"
#include "base/InputFile.h"
#include "base/OutputFile.h"
#include "base/Text.h"
#include "pictures/QtColours.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unistd.h>
#include <vector>

namespace morvelin {

namespace {

// What a BMP file's headers say about the size of its pixel data.
//
//   offset  width  field
//        0      2  "BM"
//       10      4  where the pixel data starts
//       14      4  size of the info header: 12 (old style) or 40 and more
//   old style (12):         18 width (2), 20 height (2), 24 bits a pixel (2)
//   40 and more:            18 width (4), 22 height (4, negative for top-down rows),
//                           28 bits a pixel (2), 30 compression (4), 46 colours used (4)
// After the info header come three colour masks (a 40-byte header with bit fields only) and
// the palette, 3 bytes a colour for the old style and 4 otherwise; Qt's reader starts the pixel
// data after them when the stated start lies before their end.
struct BmpLayout {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    bool compressed = false;
    std::int64_t dataStart = 0;
};

constexpr std::uint32_t Rle8 = 1;
constexpr std::uint32_t Rle4 = 2;
constexpr std::uint32_t BitFields = 3;

// Nothing when the headers are not there or not of a kind this reads; Qt's reader refuses
// those files with its own reason.
std::optional<BmpLayout> bmpLayout(const std::uint8_t* head, std::size_t size) {
    if (size < 26 || head[0] != 'B' || head[1] != 'M') {
        return std::nullopt;
    }
    BmpLayout layout;
    const std::uint32_t infoSize = readLe32(head + 14);
    std::uint32_t colours = 0;
    std::uint32_t colourBytes = 4;
    std::uint32_t masks = 0;
    if (infoSize == 12) {
        layout.width = readLe16(head + 18);
        layout.height = readLe16(head + 20);
        layout.bits = readLe16(head + 24);
        colourBytes = 3;
    } else if (infoSize >= 40 && size >= 50) {
        layout.width = static_cast<std::int32_t>(readLe32(head + 18));
        layout.height = static_cast<std::int32_t>(readLe32(head + 22));
        layout.bits = readLe16(head + 28);
        const std::uint32_t compression = readLe32(head + 30);
        layout.compressed = compression == Rle8 || compression == Rle4;
        colours = readLe32(head + 46);
        if (infoSize == 40 && compression == BitFields) {
            masks = 12;
        }
    } else {
        return std::nullopt;
    }
    if (layout.bits <= 8 && colours == 0) {
        colours = 1u << layout.bits;
    }
    if (layout.bits <= 8 && colours > 256) {
        return std::nullopt;
    }
    layout.height = layout.height < 0 ? -layout.height : layout.height;
    layout.dataStart = std::max<std::int64_t>(
        readLe32(head + 10), std::int64_t{14} + infoSize + masks +
                                 (layout.bits <= 8 ? std::int64_t{colours} * colourBytes : 0));
    return layout;
}

std::int64_t bytesPerRow(std::int64_t width, std::int64_t bits) {
    return (width * bits + 31) / 32 * 4;
}

// An image of zeros (colour 0 of the palette, or black) in memory that comes straight from the
// system: a page that the reader never writes costs nothing, so a compressed file that claims a
// large picture and gives a few runs takes little time and memory.
QImage zeroImage(const QSize& size, QImage::Format format) {
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const auto bytesPerLine = static_cast<qsizetype>((qint64{size.width()} * depth + 31) / 32 * 4);
    void* memory = std::calloc(
        static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(size.height()), 1);
    if (memory == nullptr) {
        return QImage();
    }
    return QImage(static_cast<uchar*>(memory), size.width(), size.height(), bytesPerLine, format,
                  std::free, memory);
}

// Reads the picture into an image that already holds the size and format Qt will use, filled,
// so that rows and pixels the file does not give are never left as whatever the memory held:
// Qt's BMP reader reuses such an image, and stops without a word where the data ends.
bool readFilled(QFile& file, QImage& image, QImage::Format format, const QSize& size,
                std::string& reason) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!file.seek(0)) {
            reason = file.errorString().toStdString();
            return false;
        }
        QImageReader reader(&file, "bmp");
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
        reader.setAllocationLimit(PictureAllocationLimitMb);
        image = zeroImage(size, format);
        if (image.isNull()) {
            reason = "there is not enough memory for its " + decimal(size.width()) + " x " +
                     decimal(size.height()) + " pixels";
            return false;
        }
        const uchar* filled = image.constBits();
        if (!reader.read(&image)) {
            reason = "the BMP data cannot be read (" + reader.errorString().toStdString() + ")";
            return false;
        }
        if (image.format() == format && image.size() == size && image.constBits() == filled) {
            return true;
        }
        // The reader chose another format than it announced and read into an image of its own:
        // read again into a filled one of that format.
        format = image.format();
    }
    reason = "the BMP data cannot be read";
    return false;
}

} // namespace

Picture loadBmp(const std::string& path, const BmpLimits& limits) {
    const auto refuse = [&path](const std::string& reason) {
        return cannot("load", "the picture", path, reason);
    };
    const int fd = openRegularFile(path);
    std::uint8_t head[64] = {};
    const ssize_t headSize = pread(fd, head, sizeof head, 0);
    QFile file;
    // Qt takes the descriptor, so the name is never turned into text and back.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw refuse(file.errorString().toStdString());
    }
    const qint64 fileSize = file.size();
    if (fileSize == 0) {
        throw refuse("the file is empty");
    }
    QImageReader probe(&file, "bmp");
    probe.setAutoDetectImageFormat(false);
    probe.setDecideFormatFromContent(false);
    const std::optional<BmpLayout> layout =
        bmpLayout(head, headSize > 0 ? static_cast<std::size_t>(headSize) : 0);
    // Qt's reader reads the headers when asked for the format, and refuses pictures of more
    // than 16384 x 16384 pixels; the sizes below are then safe to multiply.
    const QImage::Format format = probe.canRead() ? probe.imageFormat() : QImage::Format_Invalid;
    if (!layout || format == QImage::Format_Invalid || layout->width <= 0 || layout->height <= 0 ||
        layout->width * layout->height > std::int64_t{16384} * 16384 || layout->bits > 32) {
        throw refuse("the file is not a BMP picture");
    }
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // The memory Qt's reader takes for the whole picture, before any of it can be cropped.
    const std::int64_t pictureBytes = bytesPerRow(layout->width, depth) * layout->height;
    const int limitMb = layout->compressed ? limits.compressedMb : PictureAllocationLimitMb;
    if (pictureBytes > (std::int64_t{limitMb} << 20)) {
        throw refuse("its " + decimal(layout->width) + " x " + decimal(layout->height) +
                     " pixels are more than the " + decimal(limitMb) + " MB a picture may take");
    }
    if (!layout->compressed) {
        const std::int64_t needed =
            layout->dataStart + bytesPerRow(layout->width, layout->bits) * layout->height;
        if (fileSize < needed) {
            throw refuse("the file is cut short: its " + decimal(layout->width) + " x " +
                         decimal(layout->height) + " pixels need " + decimal(needed) +
                         " bytes, and it holds " + decimal(fileSize));
        }
    }
    QImage image;
    std::string reason;
    if (!readFilled(file, image, format,
                    QSize(static_cast<int>(layout->width), static_cast<int>(layout->height)),
                    reason)) {
        throw refuse(reason.empty() ? "the BMP data cannot be read" : reason);
    }
    const int width = std::min(image.width(), limits.keepWidth);
    const int height = std::min(image.height(), limits.keepHeight);
    // Cropped before the conversion, which would otherwise take four bytes for every pixel of
    // the whole picture.
    const QImage kept = image.copy(0, 0, width, height).convertToFormat(QImage::Format_RGB32);
    image = QImage();
    Picture picture(width, height);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(kept.constScanLine(y));
        std::int32_t* out = picture.row(y);
        for (int x = 0; x < width; ++x) {
            out[x] = colourOf(line[x]);
        }
    }
    return picture;
}

namespace {

// The top-left width x height pixels of a picture as an opaque Qt image.
QImage toQImage(const Picture& picture, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // A pixel outside a smaller picture reads as the invalid colour and shows black.
            const std::int32_t colour = picture.pixel(x, y);
            out[x] = qtPixel(colour < 0 ? Black : colour);
        }
    }
    QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // A new image takes its resolution from the screen of the program that makes it, if there
    // is one; fixed at 96 pixels per inch, the window and the command line write the same bytes.
    rgb.setDotsPerMeterX(3780);
    rgb.setDotsPerMeterY(3780);
    return rgb;
}

// Encodes in memory and then writes the file whole, so that a failing disk leaves no part of
// it behind, and the path never passes through Qt's text.
void save(const QImage& image, const std::string& path, const char* format, Existing existing) {
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        throw cannot("write", path,
                     "the picture cannot be encoded (" + writer.errorString().toStdString() + ")");
    }
    buffer.close();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(encoded.constData());
    writeFileAtomically(path, std::vector<std::uint8_t>(bytes, bytes + encoded.size()), existing);
}

} // namespace

void savePng(const Picture& picture, int width, int height, const std::string& path) {
    save(toQImage(picture, width, height), path, "png", Existing::Replace);
}

void saveBmp(const Picture& picture, const std::string& path, Existing existing) {
    save(toQImage(picture, picture.width(), picture.height()), path, "bmp", existing);
}

} // namespace morvelin
