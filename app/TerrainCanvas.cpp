/*
 * Draws a terrain picture on a widget that the user zooms with the wheel or keys, pans by dragging
 * or with the arrows, and fits to the window. Every change of view goes through setPlacement,
 * which clamps the origin, repaints and reports the cell under the pointer through pointerOverCell
 * or pointerOffTile. Below one pixel a cell, the scale moves in steps of the square root of two.
 * From one pixel a cell on, it takes whole scales and whole-pixel origins, so cells keep an even
 * size. fitted_ remembers a fitted view, so a resize fits it again.
 */
#include "app/TerrainCanvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace morvelin {

namespace {

constexpr int Size = CellGrid::Size;
// Absorbs rounding in log2 and in comparisons, so that an exact step such as 0.5 is neither
// skipped nor repeated.
constexpr double Tolerance = 1e-9;
// From one pixel a cell up, whole pixels a cell.
constexpr double WholeScales[] = {1, 2, 3, 4, 6, 8, 12, 16};
constexpr int WheelNotch = 120;
constexpr int ScaleBarLongest = 150;
constexpr int Margin = 8;

// Below one pixel a cell: scale 0.5 gives -2·log2 = 2 and n = 1, so the next scale is 2^-0.5 ≈
// 0.707; 0.707 gives n = 0 and scale 1. From 1 on, it takes the next entry of WholeScales, and
// MostZoom past the last.
double stepIn(double scale) {
    if (scale < 1 - Tolerance) {
        // The next of 2^(-n/2) above the scale.
        const int n = static_cast<int>(std::ceil(-2 * std::log2(scale) - Tolerance)) - 1;
        return std::pow(2.0, -n / 2.0);
    }
    for (const double s : WholeScales) {
        if (s > scale + Tolerance) {
            return s;
        }
    }
    return TerrainCanvas::MostZoom;
}

// The mirror of stepIn: scale 1 gives n = 1 and 0.707, and 0.6 gives n = 2 and 0.5. Above 1 it
// takes the largest whole scale below, so 6 steps out to 4, or 1 when none is below.
double stepOut(double scale) {
    if (scale <= 1 + Tolerance) {
        const int n = static_cast<int>(std::floor(-2 * std::log2(scale) + Tolerance)) + 1;
        return std::pow(2.0, -n / 2.0);
    }
    double below = 1;
    for (const double s : WholeScales) {
        if (s < scale - Tolerance) {
            below = s;
        }
    }
    return below;
}

// The pixel that holds a position, by its centre.
QPointF pixelCentre(const QPointF& position) {
    return QPointF(std::floor(position.x()) + 0.5, std::floor(position.y()) + 0.5);
}

// Keeps the tile from leaving the canvas: a tile wider than the canvas covers it, a narrower one
// stays inside it.
double clampOrigin(double origin, double scale, int length) {
    // For a tile drawn 1000 pixels across on a 500-pixel canvas, spare is -500 and the origin
    // stays in [-500, 0]; for one drawn 300 pixels across, spare is 200 and the origin stays in
    // [0, 200].
    const double spare = length - Size * scale;
    return std::clamp(origin, std::min(0.0, spare), std::max(0.0, spare));
}

// The origin for a zoom to `scale` about `anchor`, on one axis: the anchor's point of the tile
// stays under it; from one pixel a cell on, the origin is a whole pixel, picked so that the cell
// under the anchor stays the same.
double zoomedOrigin(double origin, double from, double scale, double anchor) {
    const double exact = anchor - (anchor - origin) * scale / from;
    if (scale < 1) {
        return exact;
    }
    // Worked example: origin 0, from 2, scale 3, anchor 11 give exact -5.5 and cell 5, so lowest
    // is -6 and highest -4. round(-5.5) is -6, and at origin -6 the anchor lies 17/3 ≈ 5.67 cells
    // in, still in cell 5.
    const double cell = std::floor((anchor - origin) / from);
    const double lowest = std::floor(anchor - (cell + 1) * scale) + 1;
    const double highest = std::floor(anchor - cell * scale);
    return std::clamp(std::round(exact), lowest, highest);
}

} // namespace

// Each step is capped at MostZoom going in and floored at `least` going out; the last max also
// lifts a scale that began below least.
double zoomedScale(double scale, int steps, double least) {
    for (; steps > 0; --steps) {
        scale = std::min(stepIn(scale), TerrainCanvas::MostZoom);
    }
    for (; steps < 0; ++steps) {
        scale = std::max(stepOut(scale), least);
    }
    return std::max(scale, least);
}

TerrainCanvas::TerrainCanvas(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 64);
    setAccessibleName(QStringLiteral("Terrain picture"));
}

void TerrainCanvas::setPicture(std::shared_ptr<const TerrainPicture> picture) {
    picture_ = std::move(picture);
    update();
}

void TerrainCanvas::showMessage(const QString& message) {
    awaitPicture(message);
    update();
}

void TerrainCanvas::awaitPicture(const QString& message) {
    picture_.reset();
    message_ = message;
}

double TerrainCanvas::fitScale() const {
    // max(1, …) keeps a zero-sized widget from producing a zero scale.
    const double fits = std::max(1, std::min(width(), height())) / double(Size);
    // Past one pixel a cell, whole pixels, as every zoom there.
    return fits >= 1 ? std::floor(fits) : fits;
}

void TerrainCanvas::fit() {
    const double s = fitScale();
    double x = (width() - Size * s) / 2;
    double y = (height() - Size * s) / 2;
    // At whole scales the origin is floored, so cell edges fall on pixel edges.
    if (s >= 1) {
        x = std::floor(x);
        y = std::floor(y);
    }
    setPlacement({x, y, s});
    // Set after setPlacement, which clears it, so that the view ends up marked as fitted.
    fitted_ = true;
}

void TerrainCanvas::zoom(int steps, const QPointF& anchor) {
    const double least = fitScale();
    const double scale = zoomedScale(placement_.scale, steps, least);
    // Zooming out to the fit scale or below snaps back to the centred, fitted view instead of
    // keeping an off-centre origin.
    if (scale <= least + Tolerance) {
        fit();
        return;
    }
    const CanvasPlacement& p = placement_;
    setPlacement({zoomedOrigin(p.originX, p.scale, scale, anchor.x()),
                  zoomedOrigin(p.originY, p.scale, scale, anchor.y()), scale});
}

void TerrainCanvas::panBy(const QPointF& delta) {
    QPointF d = delta;
    // Whole scales keep whole-pixel origins, so the shift is rounded as well.
    if (placement_.scale >= 1) {
        d = QPointF(std::round(d.x()), std::round(d.y()));
    }
    setPlacement({placement_.originX + d.x(), placement_.originY + d.y(), placement_.scale});
}

void TerrainCanvas::setPlacement(CanvasPlacement placement) {
    placement.originX = clampOrigin(placement.originX, placement.scale, width());
    placement.originY = clampOrigin(placement.originY, placement.scale, height());
    placement_ = placement;
    // Any placement made other than through fit ends the fitted state, so a later resize keeps the
    // user's zoom.
    fitted_ = false;
    update();
    reportPointer();
}

void TerrainCanvas::reportPointer() {
    // Having no pointer, after it left the widget, ends in pointerOffTile, as does a point off the
    // tile.
    if (pointer_) {
        const QPoint cell = placement_.cellAt(*pointer_);
        if (cell.x() >= 0 && cell.y() >= 0 && cell.x() < Size && cell.y() < Size) {
            emit pointerOverCell(cell.x(), cell.y());
            return;
        }
    }
    emit pointerOffTile();
}

int TerrainCanvas::scaleBarCells() const {
    // The longest of 1, 2 and 5 times a power of ten that fits the bar's length.
    int best = 1;
    // The candidates rise 1, 2, 5, 10, 20, 50 and on, so the last one that fits is the longest. At
    // scale 4, 20 cells make 80 pixels, while 50 would make 200, which is over 150, so the bar
    // shows 20 cells.
    for (int power = 1; power <= Size; power *= 10) {
        for (const int factor : {1, 2, 5}) {
            const int cells = factor * power;
            if (cells * placement_.scale <= ScaleBarLongest && cells <= Size) {
                best = cells;
            }
        }
    }
    return best;
}

QString TerrainCanvas::scaleBarText() const {
    const int cells = scaleBarCells();
    return cells == 1 ? QStringLiteral("1 cell") : QStringLiteral("%1 cells").arg(cells);
}

QRect TerrainCanvas::scaleBarRect() const {
    const QFontMetrics metrics(font());
    const int bar = static_cast<int>(std::lround(scaleBarCells() * placement_.scale));
    const int width = std::max(bar, metrics.horizontalAdvance(scaleBarText())) + 2 * Margin;
    // The height holds one text line, 6 pixels for the 4-pixel bar beneath it, and Margin above
    // and below; the box sits Margin from the bottom-left corner.
    const int height = metrics.height() + 6 + 2 * Margin;
    return QRect(Margin, this->height() - Margin - height, width, height);
}

void TerrainCanvas::paintFrame(QPainter& painter) {
    // Without a picture, only the message is drawn, on the surround colour, and no scale bar.
    if (!picture_) {
        painter.fillRect(rect(), QColor::fromRgb(TerrainSurround));
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(Margin, Margin, -Margin, -Margin),
                         Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    paintTerrain(painter, rect(), *picture_, placement_);

    const QRect box = scaleBarRect();
    const int bar = static_cast<int>(std::lround(scaleBarCells() * placement_.scale));
    painter.fillRect(box, QColor(255, 255, 255, 200));
    const QRect inner = box.adjusted(Margin, Margin, -Margin, -Margin);
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, scaleBarText());
    painter.fillRect(QRect(inner.left(), inner.bottom() - 3, bar, 4), Qt::black);
    // Counts only the frames that drew a picture.
    ++picturesPainted_;
}

void TerrainCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFrame(painter);
}

void TerrainCanvas::resizeEvent(QResizeEvent* event) {
    // A fitted view, or one now zoomed out below the new fit scale, is fitted again.
    if (fitted_ || placement_.scale < fitScale()) {
        fit();
        return;
    }
    // The point at the centre stays at the centre.
    const QSize grown = event->size() - event->oldSize();
    // Shifting by half the growth keeps the centre point in place: widening the canvas by 100
    // pixels pans the view 50 pixels right.
    QPointF shift(grown.width() / 2.0, grown.height() / 2.0);
    if (event->oldSize().isValid()) {
        panBy(shift);
    } else {
        // The first resize has no valid old size, so setPlacement only clamps the origin to the
        // new size.
        setPlacement(placement_);
    }
}

void TerrainCanvas::wheelEvent(QWheelEvent* event) {
    // Partial deltas add up until they make a whole notch. Integer division truncates, so -130
    // gives -1 step and keeps -10 for the next event.
    wheelAngle_ += event->angleDelta().y();
    const int steps = wheelAngle_ / WheelNotch;
    wheelAngle_ -= steps * WheelNotch;
    if (steps != 0) {
        zoom(steps, pixelCentre(event->position()));
    }
    event->accept();
}

void TerrainCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragFrom_ = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
}

void TerrainCanvas::mouseMoveEvent(QMouseEvent* event) {
    pointer_ = pixelCentre(event->position());
    if (dragFrom_ && (event->buttons() & Qt::LeftButton)) {
        // Only the rounded delta advances dragFrom_, so the fraction left over carries into the
        // next move instead of being lost.
        QPointF delta = event->position() - *dragFrom_;
        if (placement_.scale >= 1) {
            delta = QPointF(std::round(delta.x()), std::round(delta.y()));
        }
        *dragFrom_ += delta;
        // panBy already reports the pointer through setPlacement, hence the early return.
        panBy(delta);
        return;
    }
    reportPointer();
}

void TerrainCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragFrom_.reset();
        setCursor(Qt::OpenHandCursor);
    }
}

void TerrainCanvas::leaveEvent(QEvent*) {
    pointer_.reset();
    reportPointer();
}

// Arrows move the view by an eighth of the canvas, at least one pixel. Left raises the origin, so
// the tile slides right and more of its left side shows.
void TerrainCanvas::keyPressEvent(QKeyEvent* event) {
    const QPointF centre = pixelCentre(QPointF(width() / 2.0, height() / 2.0));
    const double stepX = std::max(1, width() / 8);
    const double stepY = std::max(1, height() / 8);
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoom(1, centre);
        break;
    case Qt::Key_Minus:
        zoom(-1, centre);
        break;
    case Qt::Key_Left:
        panBy({stepX, 0});
        break;
    case Qt::Key_Right:
        panBy({-stepX, 0});
        break;
    case Qt::Key_Up:
        panBy({0, stepY});
        break;
    case Qt::Key_Down:
        panBy({0, -stepY});
        break;
    case Qt::Key_Home:
        fit();
        break;
    default:
        // Keys not handled here go to QWidget, which ignores them, so they pass on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace morvelin
