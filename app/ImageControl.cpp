#include "app/ImageControl.h"

#include "pictures/QtColours.h"

#include <QMouseEvent>
#include <QPainter>

namespace morvelin {

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
}

void ImageControl::setPicture(const Picture& picture) {
    const int w = std::min(width(), picture.width());
    const int h = std::min(height(), picture.height());
    QImage copy(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const std::int32_t* in = picture.row(y);
        auto* out = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < w; ++x) {
            out[x] = qtPixel(in[x]);
        }
    }
    image_ = std::move(copy);
    update();
}

void ImageControl::paintEvent(QPaintEvent*) {
    if (!image_.isNull()) {
        QPainter painter(this);
        painter.drawImage(0, 0, image_);
    }
}

void ImageControl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit mouseMoved(p.x(), p.y());
}

} // namespace morvelin
