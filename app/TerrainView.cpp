/*
 * Builds the terrain view window: a toolbar of choices, a TerrainCanvas, and a status line with
 * the file name. Every change of choice ends in choiceChanged. The current choices form a Key, and
 * renderIfNeeded starts at most one background render, for wanted(). The render hands its result
 * back through the shared Rendered in pending_. renderFinished then shows the picture, records the
 * failure, or starts again when the choice moved on meanwhile. shown_, running_ and failed_ keep
 * keys so that a result already had for the current choice is not rendered twice. releaseTile and
 * showTile wait for a running render and bump tile_, so keys from an earlier tile never match.
 */
#include "app/TerrainView.h"

#include "app/ErrorBox.h"
#include "app/OpenDialog.h"
#include "app/TerrainCanvas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QtConcurrent/QtConcurrentRun>

namespace morvelin {

namespace {

QString valueText(std::int16_t value) {
    // A NoData cell is written out in words rather than as its number.
    return value == CellGrid::NoDataValue ? QStringLiteral("no data") : QString::number(value);
}

} // namespace

TerrainView::TerrainView(const CellGrid& grid, QWidget* parent)
    : QMainWindow(parent, Qt::Window), grid_(grid),
      rampDialog_(std::make_unique<OpenDialog>(this)) {
    setWindowTitle(QStringLiteral("Terrain view"));

    auto* tools = addToolBar(QStringLiteral("Picture"));
    tools->setMovable(false);
    tools->setFloatable(false);
    auto* layerLabel = new QLabel(QStringLiteral("&Layer "), tools);
    layerBox_ = new QSpinBox(tools);
    layerBox_->setRange(1, CellGrid::Layers);
    // A number typed in is taken when complete, not digit by digit.
    layerBox_->setKeyboardTracking(false);
    layerLabel->setBuddy(layerBox_);
    tools->addWidget(layerLabel);
    tools->addWidget(layerBox_);
    tools->addSeparator();
    auto* rampLabel = new QLabel(QStringLiteral("&Ramp "), tools);
    rampBox_ = new QComboBox(tools);
    rampBox_->addItem(QStringLiteral("Terrain"), TerrainRamp);
    rampBox_->addItem(QStringLiteral("Grey"), GreyRamp);
    // This entry is an action, not a ramp: rampActivated opens the file dialog for it.
    rampBox_->addItem(QStringLiteral("Ramp file..."), ChooseRampFile);
    rampLabel->setBuddy(rampBox_);
    tools->addWidget(rampLabel);
    tools->addWidget(rampBox_);
    tools->addSeparator();
    hillshadeBox_ = new QCheckBox(QStringLiteral("&Hillshade"), tools);
    hillshadeBox_->setChecked(true);
    tools->addWidget(hillshadeBox_);
    auto* cellSizeLabel = new QLabel(QStringLiteral(" &Cell size "), tools);
    cellSizeBox_ = new QDoubleSpinBox(tools);
    cellSizeBox_->setRange(0.01, 100000);
    cellSizeBox_->setDecimals(2);
    cellSizeBox_->setValue(1);
    cellSizeBox_->setKeyboardTracking(false);
    cellSizeBox_->setToolTip(QStringLiteral(
        "The width of a cell in the layer's height units, for the hillshade (render's --scale)"));
    cellSizeLabel->setBuddy(cellSizeBox_);
    tools->addWidget(cellSizeLabel);
    tools->addWidget(cellSizeBox_);
    tools->addSeparator();
    auto* zoomOut = new QPushButton(QStringLiteral("-"), tools);
    zoomOut->setToolTip(QStringLiteral("Zoom out (-)"));
    auto* zoomIn = new QPushButton(QStringLiteral("+"), tools);
    zoomIn->setToolTip(QStringLiteral("Zoom in (+)"));
    fitButton_ = new QPushButton(QStringLiteral("Fit"), tools);
    fitButton_->setToolTip(QStringLiteral("The whole tile (Home)"));
    for (QPushButton* button : {zoomOut, zoomIn, fitButton_}) {
        // The keys go on reaching the picture after a click.
        button->setFocusPolicy(Qt::NoFocus);
        tools->addWidget(button);
    }

    canvas_ = new TerrainCanvas(this);
    setCentralWidget(canvas_);
    status_ = new QLabel(this);
    file_ = new QLabel(this);
    statusBar()->addWidget(status_, 1);
    statusBar()->addPermanentWidget(file_);
    resize(960, 720);

    // With keyboard tracking off, valueChanged fires once for a number typed in, not once for each
    // digit.
    connect(layerBox_, &QSpinBox::valueChanged, this, &TerrainView::choiceChanged);
    connect(rampBox_, &QComboBox::activated, this, &TerrainView::rampActivated);
    connect(hillshadeBox_, &QCheckBox::toggled, this, [this](bool on) {
        // The cell size only matters with hillshade on. Key also ignores it then.
        cellSizeBox_->setEnabled(on);
        choiceChanged();
    });
    connect(cellSizeBox_, &QDoubleSpinBox::valueChanged, this, &TerrainView::choiceChanged);
    const auto centre = [this] {
        // Integer halves plus 0.5 give the middle of the centre pixel. A width of 801 gives 400.5.
        return QPointF(canvas_->width() / 2 + 0.5, canvas_->height() / 2 + 0.5);
    };
    connect(zoomOut, &QPushButton::clicked, this, [this, centre] { canvas_->zoom(-1, centre()); });
    connect(zoomIn, &QPushButton::clicked, this, [this, centre] { canvas_->zoom(1, centre()); });
    connect(fitButton_, &QPushButton::clicked, canvas_, &TerrainCanvas::fit);
    connect(canvas_, &TerrainCanvas::pointerOverCell, this, &TerrainView::showCell);
    connect(canvas_, &TerrainCanvas::pointerOffTile, this, &TerrainView::clearCell);
    connect(&watcher_, &QFutureWatcher<void>::finished, this, &TerrainView::renderFinished);

    canvas_->setFocus();
    // With no tile yet, this only puts the "No tile is loaded." message in the canvas.
    choiceChanged();
}

TerrainView::~TerrainView() {
    // The running lambda holds a pointer to the grid, so the window waits for it before going.
    watcher_.waitForFinished();
}

void TerrainView::showTile(const QString& path) {
    // A render that ran during the load read a grid in the middle of changing.
    watcher_.waitForFinished();
    // A new tile number makes every key taken before this differ, so shown_ and failed_ from the
    // old tile no longer match.
    ++tile_;
    tileLoaded_ = true;
    file_->setText(QFileInfo(path).fileName());
    file_->setToolTip(path);
    choiceChanged();
}

void TerrainView::releaseTile() {
    watcher_.waitForFinished();
    // Any render result from before this call now fails the key check in renderFinished.
    ++tile_;
    tileLoaded_ = false;
    shown_.reset();
    canvas_->awaitPicture(QStringLiteral("No tile is loaded."));
}

int TerrainView::layer() const {
    return layerBox_->value();
}

RenderOptions TerrainView::options() const {
    RenderOptions options;
    options.layer = layer();
    // rampIndex_ only ever names a real ramp, never the "Ramp file..." entry, even while the box
    // shows that entry.
    switch (rampBox_->itemData(rampIndex_).toInt()) {
    case GreyRamp:
        options.ramp = Ramp::grey();
        break;
    case FileRamp:
        // The FileRamp entry exists only after a load succeeded, so rampFile_ holds a ramp
        // whenever this case is taken.
        options.ramp = rampFile_;
        break;
    default:
        options.ramp = Ramp::terrain();
        break;
    }
    if (hillshadeBox_->isChecked()) {
        Hillshade light;
        light.scale = cellSizeBox_->value();
        options.hillshade = light;
    }
    return options;
}

bool TerrainView::isDrawing() const {
    if (running_) {
        return true;
    }
    const Key key = wanted();
    // True when a render will still be started for the current choice: a tile is loaded and the
    // choice has neither a picture nor a failure yet.
    return tileLoaded_ && !(shown_ && *shown_ == key) && !(failed_ && *failed_ == key);
}

QString TerrainView::status() const {
    return status_->text();
}

TerrainView::Key TerrainView::wanted() const {
    Key key;
    key.tile = tile_;
    key.layer = layer();
    key.ramp = rampBox_->itemData(rampIndex_).toInt();
    // The count goes up with each file loaded, so loading a file again gives a new key. Only
    // file-ramp keys carry it, so a grey picture survives a file load.
    key.rampFile = key.ramp == FileRamp ? rampFileCount_ : 0;
    key.hillshade = hillshadeBox_->isChecked();
    key.cellSize = cellSizeBox_->value();
    return key;
}

void TerrainView::choiceChanged() {
    if (cell_) {
        // Redraws the status line, whose value depends on the layer chosen.
        showCell(cell_->x(), cell_->y());
    }
    if (!tileLoaded_) {
        canvas_->showMessage(QStringLiteral("No tile is loaded."));
        return;
    }
    // Key ignores the cell size while hillshade is off, so such a change keeps the picture.
    if (shown_ && *shown_ == wanted()) {
        return;
    }
    shown_.reset();
    // awaitPicture leaves the last frame on screen, so a quick render does not flash the message.
    canvas_->awaitPicture(QStringLiteral("Drawing layer %1...").arg(layer()));
    // Returns at once while another render runs. renderFinished then sees the changed key and
    // starts this one.
    renderIfNeeded();
}

void TerrainView::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Renders are skipped while the window is hidden, so the first showing starts one.
    renderIfNeeded();
}

void TerrainView::renderIfNeeded() {
    if (!tileLoaded_ || !isVisible() || running_) {
        return;
    }
    const Key key = wanted();
    if ((shown_ && *shown_ == key) || (failed_ && *failed_ == key)) {
        return;
    }
    running_ = key;
    // The grid is captured as a pointer and the options are copied beforehand, so the worker
    // touches no widget.
    const CellGrid* grid = &grid_;
    const RenderOptions options = this->options();
    pending_ = std::make_shared<Rendered>(Rendered{key, nullptr, QString()});
    // The lambda holds its own reference to the Rendered, so the result outlives a reset of
    // pending_.
    watcher_.setFuture(QtConcurrent::run([grid, options, rendered = pending_] {
        try {
            rendered->picture = TerrainPicture::render(*grid, options);
        } catch (const std::exception& error) {
            rendered->error = QString::fromStdString(error.what());
        }
    }));
}

void TerrainView::renderFinished() {
    // Nothing to take when no render was started through renderIfNeeded.
    if (!pending_) {
        return;
    }
    const Rendered rendered = std::move(*pending_);
    pending_.reset();
    running_.reset();
    if (tileLoaded_ && rendered.key == wanted()) {
        if (rendered.picture) {
            shown_ = rendered.key;
            canvas_->setPicture(rendered.picture);
            // Painted now rather than at the next update, which waits for a timer: the picture
            // was asked for and has been waited for.
            canvas_->repaint();
            emit pictureShown();
        } else {
            // Remembering the failure keeps renderIfNeeded from trying the same choice again.
            failed_ = rendered.key;
            canvas_->showMessage(rendered.error);
        }
        return;
    }
    // Something else was chosen meanwhile, or another tile loaded.
    renderIfNeeded();
}

void TerrainView::rampActivated(int index) {
    if (rampBox_->itemData(index).toInt() != ChooseRampFile) {
        rampIndex_ = index;
        choiceChanged();
        return;
    }
    // The box snaps back to the ramp in use, whether the dialog is cancelled or not.
    rampBox_->setCurrentIndex(rampIndex_);
    if (!rampDialog_->execute()) {
        return;
    }
    const QString path = rampDialog_->fileName();
    try {
        rampFile_ = Ramp::load(rampDialog_->systemName());
    } catch (const std::exception& error) {
        // On a failed load, the previous ramp file and the choice stay as they were.
        showError(QString::fromStdString(error.what()));
        return;
    }
    ++rampFileCount_;
    int fileItem = rampBox_->findData(FileRamp);
    // The first load inserts the file entry where "Ramp file..." stood, pushing that down by one.
    // With Terrain 0, Grey 1 and "Ramp file..." 2, the file takes 2. Later loads reuse the entry.
    if (fileItem < 0) {
        fileItem = index;
        rampBox_->insertItem(fileItem, QString(), FileRamp);
    }
    rampBox_->setItemText(fileItem, QFileInfo(path).fileName());
    rampBox_->setItemData(fileItem, path, Qt::ToolTipRole);
    rampBox_->setCurrentIndex(fileItem);
    rampIndex_ = fileItem;
    choiceChanged();
}

void TerrainView::showCell(int x, int y) {
    // Kept even without a tile, so choiceChanged can redraw the line after a layer change.
    cell_ = QPoint(x, y);
    if (!tileLoaded_) {
        status_->clear();
        return;
    }
    status_->setText(QStringLiteral("x %1, y %2, layer %3: %4")
                         .arg(x)
                         .arg(y)
                         .arg(layer())
                         .arg(valueText(grid_.read(x, y, layer()))));
    emit pointerOverCell(x, y);
}

void TerrainView::clearCell() {
    // The inspector is told too, through the signal.
    cell_.reset();
    status_->clear();
    emit pointerOffTile();
}

} // namespace morvelin
