#include "PictureFiles.h"

#include "Error.h"
#include "SampleTile.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <algorithm>

namespace morvelin {

namespace {

constexpr std::int32_t colourOf(QRgb rgb) {
    return qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16);
}

} // namespace

Picture loadBmp(const std::string& path) {
    const auto refuse = [&path](const std::string& reason) {
        return Error("Cannot load the picture \"" + path + "\": " + reason + ".");
    };
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw refuse(file.errorString().toStdString());
    }
    if (file.size() == 0) {
        throw refuse("the file is empty");
    }
    QImageReader reader(&file, "bmp");
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(PictureAllocationLimitMb);
    if (!reader.canRead()) {
        throw refuse("the file is not a BMP picture");
    }
    const QSize size = reader.size();
    if (size.isValid() &&
        qint64{size.width()} * size.height() * 4 > qint64{PictureAllocationLimitMb} << 20) {
        throw refuse("its " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                     " pixels are more than the " + std::to_string(PictureAllocationLimitMb) +
                     " MB a picture may take");
    }
    QImage image = reader.read();
    if (image.isNull()) {
        throw refuse("the BMP data cannot be read (" + reader.errorString().toStdString() + ")");
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    Picture picture(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::int32_t* out = picture.row(y);
        for (int x = 0; x < image.width(); ++x) {
            out[x] = colourOf(line[x]);
        }
    }
    return picture;
}

void savePng(const Picture& picture, int width, int height, const std::string& path) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const std::int32_t colour = picture.pixel(x, y);
            const std::int32_t shown = colour < 0 ? 0 : colour;
            out[3 * x] = static_cast<uchar>(shown & 0xFF);
            out[3 * x + 1] = static_cast<uchar>((shown >> 8) & 0xFF);
            out[3 * x + 2] = static_cast<uchar>((shown >> 16) & 0xFF);
        }
    }
    QImageWriter writer(QString::fromStdString(path), "png");
    if (!writer.write(image)) {
        throw Error("Cannot write \"" + path + "\": " + writer.errorString().toStdString() + ".");
    }
}

void writeSamplePicture(std::uint32_t seed, const std::string& path) {
    QImage image(256, 256, QImage::Format_RGB888);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const int h = sampleHeight(seed, 8 * x, 8 * y);
            // Sea in blues, deeper darker; land from green lowland through brown to pale peaks.
            QColor colour;
            if (h < 0) {
                colour =
                    QColor(20, std::clamp(90 + h / 40, 30, 90), std::clamp(230 + h / 30, 100, 230));
            } else {
                const double t = std::min(h, 8000) / 8000.0;
                const auto mixTo = [t](int low, int mid, int high) {
                    return static_cast<int>(t < 0.5 ? low + (mid - low) * 2 * t
                                                    : mid + (high - mid) * (2 * t - 1));
                };
                colour = QColor(mixTo(70, 150, 240), mixTo(150, 115, 240), mixTo(60, 70, 240));
            }
            image.setPixel(x, y, colour.rgb());
        }
    }
    QImageWriter writer(QString::fromStdString(path), "bmp");
    if (!writer.write(image)) {
        throw Error("Cannot write \"" + path + "\": " + writer.errorString().toStdString() + ".");
    }
}

} // namespace morvelin
