#pragma once

#include "views/Picture.h"

#include <QImage>
#include <QWidget>

namespace morvelin {

// The image control: shows a copy of the picture it was last given, unscaled from its top-left
// corner and clipped to its own size; until then only the window's background.
class ImageControl : public QWidget {
    Q_OBJECT

public:
    explicit ImageControl(QWidget* parent = nullptr);

    // Takes a copy of the part of `picture` that the control can show.
    void setPicture(const Picture& picture);
    const QImage& image() const { return image_; }

signals:
    void mouseMoved(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage image_;
};

} // namespace morvelin
