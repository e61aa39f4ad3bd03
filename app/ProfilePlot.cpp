#include "app/ProfilePlot.h"

#include "app/ErrorBox.h"
#include "app/SaveDialog.h"
#include "base/OutputFile.h"
#include "pictures/QtColours.h"
#include "reports/CellValues.h"
#include "views/ProfileView.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace morvelin {

namespace {

constexpr int Positions = CellGrid::Size;

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about `parts` pieces, so
// that tick labels stay short round numbers.
double niceStep(double span, int parts) {
    const double raw = span / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (raw <= factor * power) {
            return factor * power;
        }
    }
    return 10 * power;
}

QString valueText(std::int16_t value) {
    return value == CellGrid::NoDataValue ? QStringLiteral("no data") : QString::number(value);
}

QString fileStem(const ProfileLine& line) {
    return QStringLiteral("profile-%1-%2")
        .arg(QLatin1String(directionWord(line.direction)))
        .arg(line.line);
}

} // namespace

ProfileLine ProfileLine::read(const CellGrid& grid, LineDirection direction, int line) {
    ProfileLine result;
    result.direction = direction;
    result.line = line;
    const std::vector<CellValues> cells = lineValues(grid, direction, line);
    for (int layer = 1; layer <= Layers; ++layer) {
        auto& values = result.layers[static_cast<std::size_t>(layer - 1)];
        values.reserve(cells.size());
        for (const CellValues& cell : cells) {
            values.push_back(cell[static_cast<std::size_t>(layer - 1)]);
        }
    }
    return result;
}

std::vector<std::vector<QPoint>> ProfileLine::runs(int layer) const {
    std::vector<std::vector<QPoint>> result;
    const auto& values = layers[static_cast<std::size_t>(layer - 1)];
    bool inRun = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == CellGrid::NoDataValue) {
            inRun = false;
            continue;
        }
        if (!inRun) {
            result.emplace_back();
            inRun = true;
        }
        result.back().emplace_back(static_cast<int>(i) + 1, values[i]);
    }
    return result;
}

QColor plotColour(LineDirection direction, int layer) {
    if (layer == 10) {
        return QColor(255, 140, 0); // orange: no layer of the profile view has it
    }
    return QColor::fromRgb(qtPixel(profileColour(direction, layer)));
}

// The plot itself, painted: a black field like the profile view's, so that its white layer 1
// shows, with the axes and the legend around it.
class ProfileCanvas : public QWidget {
public:
    ProfileCanvas(QWidget* parent, const ProfileLine& line, std::function<void(int)> hovered)
        : QWidget(parent), line_(line), hovered_(std::move(hovered)) {
        setMouseTracking(true);
        setMinimumSize(560, 320);
        setAccessibleName(QStringLiteral("Profile plot of layers 1 to 10"));
    }

    void lineChanged() {
        range();
        update();
    }
    void setCursor(int position) {
        cursor_ = position;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        const QRect field = plotField();
        painter.fillRect(field, Qt::black);
        drawAxes(painter, field);
        painter.setClipRect(field.adjusted(1, 1, -1, -1));
        painter.setRenderHint(QPainter::Antialiasing);
        for (int layer = 1; layer <= ProfileLine::Layers; ++layer) {
            drawLayer(painter, field, layer);
        }
        if (cursor_ > 0) {
            painter.setPen(QPen(QColor(160, 160, 160), 1, Qt::DotLine));
            const double x = xOf(field, cursor_);
            painter.drawLine(QPointF(x, field.top()), QPointF(x, field.bottom()));
        }
        painter.setClipping(false);
        drawLegend(painter, field);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        const QRect field = plotField();
        const double x = event->position().x();
        int position = 0;
        if (x >= field.left() && x <= field.right() && field.width() > 1) {
            position = 1 + static_cast<int>(std::lround((x - field.left()) * (Positions - 1) /
                                                        (field.width() - 1)));
        }
        hovered_(position);
    }
    void leaveEvent(QEvent*) override { hovered_(0); }

private:
    static constexpr int LeftMargin = 64;
    static constexpr int RightMargin = 112;
    static constexpr int TopMargin = 12;
    static constexpr int BottomMargin = 44;

    QRect plotField() const {
        return QRect(LeftMargin, TopMargin, width() - LeftMargin - RightMargin,
                     height() - TopMargin - BottomMargin);
    }

    // The value axis covers every value with data, widened to whole ticks.
    void range() {
        int low = 0;
        int high = 0;
        bool any = false;
        for (const auto& values : line_.layers) {
            for (const std::int16_t v : values) {
                if (v == CellGrid::NoDataValue) {
                    continue;
                }
                low = any ? std::min<int>(low, v) : v;
                high = any ? std::max<int>(high, v) : v;
                any = true;
            }
        }
        if (!any) {
            low = 0;
            high = 100;
        }
        if (high - low < 10) {
            low -= 5;
            high += 5;
        }
        step_ = niceStep(high - low, 6);
        low_ = std::floor(low / step_) * step_;
        high_ = std::ceil(high / step_) * step_;
    }

    double xOf(const QRect& field, int position) const {
        return field.left() + (position - 1) * (field.width() - 1) / double(Positions - 1);
    }
    double yOf(const QRect& field, double value) const {
        return field.bottom() - (value - low_) * (field.height() - 1) / (high_ - low_);
    }

    void drawAxes(QPainter& painter, const QRect& field) const {
        const QFontMetrics metrics(font());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(field.adjusted(0, 0, -1, -1));
        for (double v = low_; v <= high_ + step_ / 2; v += step_) {
            const double y = yOf(field, v);
            painter.drawLine(QPointF(field.left() - 5, y), QPointF(field.left(), y));
            const QString label = QString::number(v, 'f', 0);
            painter.drawText(
                QRectF(0, y - metrics.height() / 2.0, field.left() - 8, metrics.height()),
                Qt::AlignRight | Qt::AlignVCenter, label);
        }
        for (int position = 0; position <= Positions; position += 256) {
            const int shown = std::max(position, 1);
            const double x = xOf(field, shown);
            painter.drawLine(QPointF(x, field.bottom()), QPointF(x, field.bottom() + 5));
            painter.drawText(QRectF(x - 30, field.bottom() + 6, 60, metrics.height()),
                             Qt::AlignHCenter | Qt::AlignTop, QString::number(shown));
        }
        const QString along = line_.direction == LineDirection::NorthSouth
                                  ? QStringLiteral("Position along the line (1 = north)")
                                  : QStringLiteral("Position along the line (1 = west)");
        painter.drawText(QRectF(field.left(), field.bottom() + 8 + metrics.height(), field.width(),
                                metrics.height() + 4),
                         Qt::AlignHCenter | Qt::AlignTop, along);
        painter.save();
        painter.translate(12, field.center().y());
        painter.rotate(-90);
        painter.drawText(QRectF(-60, -metrics.height() / 2.0, 120, metrics.height() + 2),
                         Qt::AlignCenter, QStringLiteral("Value"));
        painter.restore();
    }

    QPen layerPen(int layer) const {
        QPen pen(plotColour(line_.direction, layer), 1.2);
        // North to south, layers 3 and 9 share the view's red; dashes tell 9 apart.
        if (layer == 9 && line_.direction == LineDirection::NorthSouth) {
            pen.setStyle(Qt::DashLine);
        }
        return pen;
    }

    void drawLayer(QPainter& painter, const QRect& field, int layer) const {
        painter.setPen(layerPen(layer));
        for (const std::vector<QPoint>& run : line_.runs(layer)) {
            if (run.size() == 1) {
                // A cell with data between two without: a dot, as there is no line to draw.
                painter.setBrush(plotColour(line_.direction, layer));
                painter.drawEllipse(QPointF(xOf(field, run[0].x()), yOf(field, run[0].y())), 1.5,
                                    1.5);
                painter.setBrush(Qt::NoBrush);
                continue;
            }
            QPainterPath path;
            path.moveTo(xOf(field, run[0].x()), yOf(field, run[0].y()));
            for (std::size_t i = 1; i < run.size(); ++i) {
                path.lineTo(xOf(field, run[i].x()), yOf(field, run[i].y()));
            }
            painter.drawPath(path);
        }
    }

    void drawLegend(QPainter& painter, const QRect& field) const {
        const QFontMetrics metrics(font());
        const int rowHeight = metrics.height() + 2;
        const QRect box(field.right() + 12, field.top(), RightMargin - 20,
                        rowHeight * ProfileLine::Layers + 8);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(box, Qt::black);
        for (int layer = 1; layer <= ProfileLine::Layers; ++layer) {
            const int y = box.top() + 4 + (layer - 1) * rowHeight + rowHeight / 2;
            QPen pen = layerPen(layer);
            pen.setWidth(2);
            painter.setPen(pen);
            painter.drawLine(box.left() + 6, y, box.left() + 30, y);
            painter.setPen(Qt::white);
            painter.drawText(QRect(box.left() + 36, y - rowHeight / 2, box.width() - 38, rowHeight),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("Layer %1").arg(layer));
        }
    }

    const ProfileLine& line_;
    std::function<void(int)> hovered_;
    int cursor_ = 0;
    double low_ = 0;
    double high_ = 100;
    double step_ = 20;
};

ProfilePlot::ProfilePlot(QWidget* parent, const CellGrid& grid)
    : QWidget(parent, Qt::Window), grid_(grid) {
    setWindowTitle(QStringLiteral("Profile plot"));
    title_ = new QLabel(this);
    canvas_ = new ProfileCanvas(this, line_, [this](int position) { showPosition(position); });
    readout_ = new QLabel(this);
    readout_->setWordWrap(true);
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readout_->setMinimumHeight(2 * readout_->fontMetrics().height() + 4);
    savePng_ = new QPushButton(QStringLiteral("Save PNG..."), this);
    saveCsv_ = new QPushButton(QStringLiteral("Save CSV..."), this);
    connect(savePng_, &QPushButton::clicked, this, &ProfilePlot::savePng);
    connect(saveCsv_, &QPushButton::clicked, this, &ProfilePlot::saveCsv);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(savePng_);
    buttons->addWidget(saveCsv_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(canvas_, 1);
    layout->addWidget(readout_);
    layout->addLayout(buttons);
    resize(880, 520);
}

void ProfilePlot::showLine(LineDirection direction, int line, const QString& tilePath) {
    line_ = ProfileLine::read(grid_, direction, line);
    tilePath_ = tilePath;
    const bool northSouth = line_.direction == LineDirection::NorthSouth;
    title_->setText(QStringLiteral("%1 profile of line %2: the cells with %3 = %4, layers 1 to 10")
                        .arg(QLatin1String(directionLabel(line_.direction)))
                        .arg(line_.line)
                        .arg(northSouth ? QStringLiteral("x") : QStringLiteral("y"))
                        .arg(line_.line - 1));
    canvas_->lineChanged();
    showPosition(0);
}

void ProfilePlot::showPosition(int position) {
    canvas_->setCursor(position);
    if (position < 1 || position > Positions) {
        readout_->setText(QStringLiteral("Move the pointer over the plot to read the values."));
        return;
    }
    const Point cell = lineCell(line_.direction, line_.line, position);
    QStringList values;
    for (int layer = 1; layer <= ProfileLine::Layers; ++layer) {
        values << QStringLiteral("%1 = %2").arg(layer).arg(
            valueText(line_.layers[static_cast<std::size_t>(layer - 1)]
                                  [static_cast<std::size_t>(position - 1)]));
    }
    readout_->setText(QStringLiteral("Position %1, cell (%2, %3): layer %4")
                          .arg(position)
                          .arg(cell.x)
                          .arg(cell.y)
                          .arg(values.join(QStringLiteral(", "))));
}

QString ProfilePlot::readout() const {
    return readout_->text();
}

QWidget* ProfilePlot::canvas() const {
    return canvas_;
}

void ProfilePlot::savePng() {
    const QString name = fileStem(line_) + QStringLiteral(".png");
    const std::optional<QString> path =
        SaveDialog::choose(this, QStringLiteral("Save PNG"), suggestedSavePath(tilePath_, name),
                           QStringLiteral("PNG pictures (*.png)"));
    if (!path) {
        return;
    }
    try {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        canvas_->grab().toImage().save(&buffer, "PNG");
        writeFileAtomically(path->toStdString(), std::vector<std::uint8_t>(png.begin(), png.end()));
    } catch (const std::exception& error) {
        showError(QString::fromStdString(error.what()));
    }
}

void ProfilePlot::saveCsv() {
    const std::optional<QString> path =
        SaveDialog::choose(this, QStringLiteral("Save CSV"),
                           suggestedSavePath(tilePath_, fileStem(line_) + QStringLiteral(".csv")),
                           QStringLiteral("CSV files (*.csv)"));
    if (!path) {
        return;
    }
    try {
        // The command line's profile command writes this text, from the same function; the grid
        // still holds the plotted tile, as a load closes the plot.
        const std::string csv = profileCsv(grid_, line_.direction, line_.line);
        writeFileAtomically(path->toStdString(), std::vector<std::uint8_t>(csv.begin(), csv.end()));
    } catch (const std::exception& error) {
        showError(QString::fromStdString(error.what()));
    }
}

} // namespace morvelin
