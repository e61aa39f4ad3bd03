/*
 * Draws a folder of tiles as one reduced overview: openFolder plans the tiles and starts up to two
 * reader threads that take tile indexes from a shared atomic counter, load and reduce each tile,
 * and queue the result to the window's thread. There tileRead puts it into the overview, paints
 * that tile's square into the RGBA buffer the QImage wraps, and updates the progress. WorldCanvas
 * scales that picture to fit and turns pointer positions back into picture pixels.
 */
#include "app/WorldMap.h"

#include "base/Text.h"
#include "reports/Batch.h"
#include "reports/TileLoader.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace morvelin {

namespace {

// The map fits the world in this many pixels on its longer side: the overview's heights and
// pixels then take at most 24 MiB.
constexpr int MapSide = 2048;
// Tiles read at once; each reader holds a grid of 126 MB.
constexpr int MostReaders = 2;

QString mapName(const WorldTile& tile) {
    return QString::fromStdString(mapNameText(tile.at));
}

} // namespace

WorldMap::WorldMap(QWidget* parent, OpenTile openTile)
    : QWidget(parent, Qt::Window), openTile_(std::move(openTile)) {
    setWindowTitle(QStringLiteral("World map"));
    setObjectName(QStringLiteral("WorldMap"));
    canvas_ = new WorldCanvas(*this);
    pointer_ = new QLabel(this);
    notes_ = new QLabel(this);
    notes_->setWordWrap(true);
    progress_ = new QProgressBar(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(canvas_, 1);
    layout->addWidget(pointer_);
    layout->addWidget(notes_);
    layout->addWidget(progress_);
    resize(640, 600);
    connect(canvas_, &WorldCanvas::pointerMoved, this, &WorldMap::pointerAt);
    // Opens the first tile whose square, in picture pixels, holds the point; a click in a gap
    // between tiles, or before any folder is opened, does nothing.
    connect(canvas_, &WorldCanvas::doubleClicked, this, [this](QPointF pixel) {
        if (!overview_) {
            return;
        }
        const int side = overview_->tilePixels();
        for (const WorldTile& tile : plan_.tiles) {
            const QRectF area(overview_->left(tile), overview_->top(tile), side, side);
            if (area.contains(pixel)) {
                openTile_(tile.path);
                return;
            }
        }
    });
}

WorldMap::~WorldMap() {
    stop();
}

// Readers see the flag before taking another tile and leave; a tile already being read is finished
// and queued, and the generation check in tileRead drops it once openFolder has moved on. The flag
// is lowered so the next readers can run.
void WorldMap::stop() {
    stopping_ = true;
    for (std::thread& worker : workers_) {
        worker.join();
    }
    workers_.clear();
    stopping_ = false;
}

void WorldMap::openFolder(const std::string& folder) {
    // Scanning and planning run before stop(), so when either throws, the drawing under way and
    // everything shown stay as they were.
    const WorldScan scan = scanWorld({folder});
    WorldPlan plan = planWorld(scan.tiles);

    stop();
    folder_ = folder;
    plan_ = std::move(plan);
    overview_ = std::make_unique<WorldOverview>(plan_, defaultCellsPerPixel(plan_, MapSide));
    // The terrain ramp alone: a shading needs the width of a cell in height units, which
    // tiles do not state, and at one unit hills of thousands are drawn black. Its colours are
    // those of every height a reduction can give, so that tiles drawn early keep theirs.
    painter_ = std::make_unique<HeightPainter>(overview_->heights(), Ramp::terrain(), std::nullopt,
                                               CellGrid::NoDataValue + 1, 32767);
    pixels_ = RgbaPicture(overview_->width(), overview_->height());
    // All bytes zero is transparent in RGBA, so tiles not yet drawn and gaps show the canvas's
    // dark fill.
    for (int y = 0; y < pixels_.height(); ++y) {
        std::memset(pixels_.row(y), 0, static_cast<std::size_t>(pixels_.width()) * 4);
    }
    // The QImage refers to pixels_'s bytes without copying them, so each painted tile shows on the
    // next repaint; the two are replaced together.
    image_ = QImage(pixels_.bytes(), pixels_.width(), pixels_.height(), pixels_.width() * 4,
                    QImage::Format_RGBA8888);
    skipped_.clear();
    for (const std::string& warning : scan.warnings) {
        skipped_ << QString::fromStdString(warning);
    }
    failed_.clear();
    done_ = 0;
    next_ = 0;
    const int generation = ++generation_;
    setWindowTitle(
        QStringLiteral("World map - %1").arg(QString::fromStdString(displayPath(folder))));
    updateProgress();
    canvas_->update();

    const int readers = std::clamp(defaultJobs(WorkerBytes), 1, MostReaders);
    for (int r = 0; r < readers; ++r) {
        workers_.emplace_back([this, generation] {
            TileLoader loader;
            const int pixels = overview_->tilePixels();
            // next_++ is atomic, so each index goes to one reader only. Readers read plan_ and
            // overview_ without a lock, which holds because openFolder replaces them only after
            // stop() has joined every reader.
            for (std::size_t item; !stopping_ && (item = next_++) < plan_.tiles.size();) {
                std::vector<std::int16_t> reduced(static_cast<std::size_t>(pixels) *
                                                  static_cast<std::size_t>(pixels));
                QString error;
                // A tile that fails to load or reduce still sends a result, its error in place of
                // heights, so it is counted as done.
                try {
                    loader.load(plan_.tiles[item].path);
                    reduceLayer(loader.grid(), 1, overview_->cellsPerPixel(), reduced.data(),
                                static_cast<std::size_t>(pixels));
                } catch (const std::exception& e) {
                    error = QString::fromStdString(e.what());
                }
                // Placed and drawn on the window's thread, which alone touches the picture; a
                // call still queued when the window goes is dropped with it.
                QMetaObject::invokeMethod(
                    this,
                    [this, generation, item, reduced = std::move(reduced), error] {
                        tileRead(generation, item, reduced, error);
                    },
                    Qt::QueuedConnection);
            }
        });
    }
}

void WorldMap::tileRead(int generation, std::size_t tile, const std::vector<std::int16_t>& reduced,
                        const QString& error) {
    // A result from a folder opened earlier: its index belongs to another plan, so it is dropped
    // before touching the counts.
    if (generation != generation_) {
        return;
    }
    const WorldTile& placed = plan_.tiles[tile];
    if (error.isEmpty()) {
        overview_->put(placed, reduced);
        const int side = overview_->tilePixels();
        painter_->draw(overview_->left(placed), overview_->top(placed),
                       overview_->left(placed) + side, overview_->top(placed) + side, pixels_);
    } else {
        // The tile's square stays transparent and its error counts in the notes.
        failed_ << error;
    }
    ++done_;
    updateProgress();
    canvas_->update();
    emit tileDrawn(done_, static_cast<int>(plan_.tiles.size()));
    // Each result, read or failed, adds one, so this fires with the last result of the folder.
    if (finished()) {
        emit allDrawn();
    }
}

void WorldMap::updateProgress() {
    const int total = static_cast<int>(plan_.tiles.size());
    // At least 0 to 1, so an empty plan does not leave the bar in its busy state.
    progress_->setRange(0, std::max(total, 1));
    progress_->setValue(done_);
    progress_->setFormat(QStringLiteral("%1 of %2 tiles drawn").arg(done_).arg(total));
    QStringList notes;
    if (!skipped_.isEmpty()) {
        notes
            << QStringLiteral("%1 files left out: they are not whole tiles.").arg(skipped_.size());
    }
    if (!failed_.isEmpty()) {
        notes << QStringLiteral("%1 tiles could not be read.").arg(failed_.size());
    }
    notes_->setText(notes.join(QLatin1Char(' ')));
    notes_->setToolTip((skipped_ + failed_).join(QLatin1Char('\n')));
    notes_->setVisible(!notes.isEmpty());
}

void WorldMap::pointerAt(std::optional<QPointF> pixel) {
    if (!overview_ || !pixel) {
        pointer_->clear();
        return;
    }
    const int side = overview_->tilePixels();
    // Offsets within the tile times cells per pixel give the cell: at 4 cells per pixel, a point
    // 10.7 pixels from the tile's left edge is cell 42 across.
    const int k = overview_->cellsPerPixel();
    for (const WorldTile& tile : plan_.tiles) {
        const double x = pixel->x() - overview_->left(tile);
        const double y = pixel->y() - overview_->top(tile);
        if (x >= 0 && y >= 0 && x < side && y < side) {
            pointer_->setText(QStringLiteral("Tile %1, cell %2 %3")
                                  .arg(mapName(tile))
                                  .arg(static_cast<int>(x * k))
                                  .arg(static_cast<int>(y * k)));
            return;
        }
    }
    // Outside every tile, whole tile steps from the plan's column and row name the slot: with
    // 256-pixel tiles and plan column 10, x = 600 gives column 12.
    const int column = plan_.column + static_cast<int>(pixel->x()) / side;
    const int row = plan_.row + static_cast<int>(pixel->y()) / side;
    pointer_->setText(QStringLiteral("No tile at %1_%2").arg(column).arg(row));
}

WorldCanvas::WorldCanvas(WorldMap& map) : QWidget(&map), map_(map) {
    setMouseTracking(true);
    setMinimumSize(256, 256);
}

// The largest scale at which the picture fits, centred: 2048 x 1024 in a 600 x 600 canvas scales
// to 600 x 300, 150 pixels from the top.
QRectF WorldCanvas::placed() const {
    const QImage& image = map_.picture();
    if (image.isNull()) {
        return {};
    }
    const double scale = std::min(width() / static_cast<double>(image.width()),
                                  height() / static_cast<double>(image.height()));
    const QSizeF size(image.width() * scale, image.height() * scale);
    return {QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

QPointF WorldCanvas::shownAt(QPointF pixel) const {
    const QRectF area = placed();
    const double scale = area.width() / map_.picture().width();
    return area.topLeft() + pixel * scale;
}

std::optional<QPointF> WorldCanvas::pixelAt(QPointF point) const {
    const QRectF area = placed();
    if (area.isEmpty() || !area.contains(point)) {
        return std::nullopt;
    }
    const double scale = area.width() / map_.picture().width();
    const QPointF pixel = (point - area.topLeft()) / scale;
    // Held just under the width and height, so a point on the right or bottom edge, which
    // contains() accepts, lands in the last pixel.
    return QPointF(std::min(pixel.x(), map_.picture().width() - 1e-9),
                   std::min(pixel.y(), map_.picture().height() - 1e-9));
}

void WorldCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    const QRectF area = placed();
    const WorldOverview* overview = map_.overview();
    if (area.isEmpty() || overview == nullptr) {
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, map_.picture());
    // A tile's side in widget pixels; squares narrower than 28 get outlines but no name.
    const double side = overview->tilePixels() * area.width() / map_.picture().width();
    painter.setPen(QPen(QColor(255, 255, 255, 160), 1));
    const bool named = side >= 28;
    for (const WorldTile& tile : map_.plan().tiles) {
        const QRectF outline(shownAt(QPointF(overview->left(tile), overview->top(tile))),
                             QSizeF(side, side));
        painter.drawRect(outline);
        if (named) {
            painter.drawText(outline.adjusted(3, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop,
                             mapName(tile));
        }
    }
}

void WorldCanvas::mouseMoveEvent(QMouseEvent* event) {
    emit pointerMoved(pixelAt(event->position()));
}

void WorldCanvas::leaveEvent(QEvent*) {
    emit pointerMoved(std::nullopt);
}

void WorldCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (const std::optional<QPointF> pixel = pixelAt(event->position())) {
        emit doubleClicked(*pixel);
    }
}

} // namespace morvelin
