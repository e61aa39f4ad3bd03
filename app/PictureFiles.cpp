#include "PictureFiles.h"

#include "Error.h"
#include "SampleTile.h"

#include <QColor>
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
    const QString name = QString::fromStdString(path);
    QImageReader reader(name, "bmp");
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(PictureAllocationLimitMb);
    QImage image = reader.read();
    if (image.isNull()) {
        throw Error("Cannot load the picture \"" + path + "\": " +
                    reader.errorString().toStdString() + ".");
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
            QColor colour;
            if (h < 0) {
                colour = QColor(20, 60, std::clamp(200 + h / 20, 40, 200));
            } else {
                const int t = std::min(h, 8000) * 255 / 8000;
                colour = QColor(60 + t * 3 / 4, 140 - t / 4, 50 + t / 3);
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
