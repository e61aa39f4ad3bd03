#pragma once

#include "app/TerrainPicture.h"

#include <QPointF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace morvelin {

// The scale `steps` steps of zoom away from `scale` (in when positive): 1, 2, 3, 4, 6, 8, 12 and
// 16 screen pixels a cell, so that cells stay squares of whole pixels, and below one pixel a cell
// steps of a factor of the square root of 2; never more than 16 nor less than `least`.
double zoomedScale(double scale, int steps, double least);

// The part of the terrain view that shows the tile: zoom with the wheel around the pointer and
// with + and -, pan by dragging and with the arrow keys. It reports the cell under the pointer
// and draws the scale bar; the picture comes from outside.
class TerrainCanvas : public QWidget {
    Q_OBJECT

public:
    static constexpr double MostZoom = 16;

    explicit TerrainCanvas(QWidget* parent = nullptr);

    // The picture to show, drawn from now on.
    void setPicture(std::shared_ptr<const TerrainPicture> picture);
    const TerrainPicture* picture() const { return picture_.get(); }
    // A message in place of the picture, drawn from now on.
    void showMessage(const QString& message);
    // Lets go of the picture until the next one; the frame on the screen stays until something
    // paints the canvas again, so a render of a moment shows no message in between.
    void awaitPicture(const QString& message);
    const QString& message() const { return message_; }

    const CanvasPlacement& placement() const { return placement_; }
    // Places the tile, kept from leaving the canvas: a tile wider than the canvas covers it, a
    // narrower one stays inside it.
    void setPlacement(CanvasPlacement placement);
    // The scale that fits the whole tile in the canvas, and the least one can zoom out to.
    double fitScale() const;
    bool isFitted() const { return fitted_; }
    // The whole tile, centred.
    void fit();
    // Zooms `steps` steps (in when positive) keeping the cell under `anchor` where it is on the
    // canvas, as far as the tile can stay in view.
    void zoom(int steps, const QPointF& anchor);
    void panBy(const QPointF& delta);

    // One frame: the tile, its surroundings and the scale bar, or the message.
    void paintFrame(QPainter& painter);
    // Where the scale bar is drawn, over the tile.
    QRect scaleBarRect() const;
    QString scaleBarText() const;
    // Frames painted with a picture so far.
    int picturesPainted() const { return picturesPainted_; }

signals:
    // The pointer is over cell (x, y) of the tile, or over no cell of it.
    void pointerOverCell(int x, int y);
    void pointerOffTile();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void reportPointer();
    int scaleBarCells() const;

    std::shared_ptr<const TerrainPicture> picture_;
    QString message_;
    CanvasPlacement placement_;
    bool fitted_ = true;
    std::optional<QPointF> pointer_;
    std::optional<QPointF> dragFrom_;
    // Wheel turns smaller than a notch, as touchpads send them, add up to one.
    int wheelAngle_ = 0;
    int picturesPainted_ = 0;
};

} // namespace morvelin
