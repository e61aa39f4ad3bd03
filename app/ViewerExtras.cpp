#include "app/ViewerExtras.h"

#include "app/BackgroundTask.h"
#include "app/CellInspector.h"
#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/Globals.h"
#include "app/ImageControl.h"
#include "app/LogPane.h"
#include "app/ProfilePlot.h"
#include "app/SaveDialog.h"
#include "app/StartupFiles.h"
#include "app/TerrainView.h"
#include "app/ViewCells.h"
#include "base/OutputFile.h"
#include "geo/Geo.h"
#include "pictures/PictureFiles.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace morvelin {

namespace {

// The local files a drag carries; empty when it carries anything else as well.
QStringList localFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            return {};
        }
        files << url.toLocalFile();
    }
    return files;
}

QString viewName(const DrawnView& view) {
    switch (view.kind) {
    case DrawnView::Kind::Plan:
        return QStringLiteral("grey-%1.png").arg(view.number);
    case DrawnView::Kind::NorthSouth:
        return QStringLiteral("ns-%1.png").arg(view.number);
    case DrawnView::Kind::WestEast:
        return QStringLiteral("we-%1.png").arg(view.number);
    default:
        return QStringLiteral("picture.png");
    }
}

} // namespace

ViewerExtras::ViewerExtras(TForm1& form)
    : QObject(&form), form_(form), image_(form.Image1), logViewport_(form.Memo1->viewport()),
      numberBox_(form.Edit1), window_(&form) {
    menu_ = new QMenu(&form);
    inspect_ = menu_->addAction(QStringLiteral("Inspect cells"), this, &ViewerExtras::inspectCells);
    plot_ = menu_->addAction(QStringLiteral("Plot profile"), this, &ViewerExtras::plotProfile);
    saveView_ =
        menu_->addAction(QStringLiteral("Save view as PNG..."), this, &ViewerExtras::saveViewAsPng);
    export_ = menu_->addAction(QStringLiteral("Export tile as GeoTIFF..."), this,
                               &ViewerExtras::exportTile);
    // The terrain view: always there to open, as it says when no tile is loaded.
    terrain_ =
        menu_->addAction(QStringLiteral("Open terrain view"), this, &ViewerExtras::openTerrainView);
    terrain_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    form.addAction(terrain_);
    connect(&form, &TForm1::tileLoading, this, [this] {
        if (terrainView_ != nullptr) {
            terrainView_->releaseTile();
        }
    });
    updateActions();

    form.Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form.Image1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { contextMenu()->popup(form_.Image1->mapToGlobal(at)); });
    connect(form.Image1, &ImageControl::mouseMoved, this, &ViewerExtras::pointerMoved);
    form.Image1->installEventFilter(this);
    // Files are dropped on the window as a whole; the log pane and the number box, which would
    // take a file's name as text, leave files to it and keep taking text as before.
    form.setAcceptDrops(true);
    form.installEventFilter(this);
    form.Memo1->viewport()->installEventFilter(this);
    form.Edit1->installEventFilter(this);
    connect(&form, &TForm1::viewDrawn, this, &ViewerExtras::viewDrawn);
    connect(&form, &TForm1::tileLoaded, this, &ViewerExtras::tileLoaded);
}

QMenu* ViewerExtras::contextMenu() {
    updateActions();
    return menu_;
}

void ViewerExtras::updateActions() {
    inspect_->setEnabled(tileLoaded_);
    plot_->setEnabled(lastProfile_.isProfile());
    saveView_->setEnabled(shown_.kind != DrawnView::Kind::Nothing);
    export_->setEnabled(tileLoaded_ && exportTask_ == nullptr);
}

bool ViewerExtras::eventFilter(QObject* watched, QEvent* event) {
    if (watched == image_ && event->type() == QEvent::Leave) {
        pointerLeft();
    } else if (watched == window_ || watched == logViewport_ || watched == numberBox_) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            if (!localFiles(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = localFiles(drop->mimeData());
            if (files.isEmpty()) {
                break;
            }
            drop->acceptProposedAction();
            // Opened once the drop has returned, so that a long load does not keep the program
            // the file came from waiting for the end of the drag.
            QTimer::singleShot(0, this, [this, files] { openFiles(form_, files); });
            return true;
        }
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ViewerExtras::viewDrawn(const DrawnView& view) {
    shown_ = view;
    viewStale_ = false;
    if (view.isProfile()) {
        lastProfile_ = view;
        if (plotWindow_ != nullptr && plotWindow_->isVisible()) {
            plotWindow_->setLine(
                ProfileLine::read(globals::CellGrid, lastProfile_.kind, lastProfile_.number));
        }
    }
    updateActions();
    updateInspector();
}

void ViewerExtras::tileLoaded() {
    tileLoaded_ = true;
    viewStale_ = shown_.kind == DrawnView::Kind::Plan || shown_.isProfile();
    // The plot's line and its CSV come from the grid, which now holds another tile.
    lastProfile_ = DrawnView{};
    if (plotWindow_ != nullptr) {
        plotWindow_->close();
    }
    if (terrainView_ != nullptr) {
        terrainView_->showTile(globals::DatFileName);
    }
    updateActions();
    updateInspector();
}

void ViewerExtras::pointerMoved(int x, int y) {
    pointer_ = QPoint(x, y);
    updateInspector();
}

void ViewerExtras::pointerLeft() {
    pointer_.reset();
    updateInspector();
}

void ViewerExtras::inspectCells() {
    if (inspector_ == nullptr) {
        inspector_ = new CellInspector(&form_);
        // Beside the main window, where it hides none of the view: to its right, or to its
        // left when the screen ends first.
        const QRect main = form_.frameGeometry();
        int left = main.right() + 8;
        if (const QScreen* screen = form_.screen();
            screen != nullptr && left + inspector_->width() > screen->availableGeometry().right()) {
            left = std::max(screen->availableGeometry().left(),
                            main.left() - inspector_->width() - 16);
        }
        inspector_->move(left, form_.geometry().top());
    }
    inspector_->show();
    inspector_->raise();
    updateInspector();
}

void ViewerExtras::updateInspector() {
    if (inspector_ == nullptr) {
        return;
    }
    if (shown_.kind == DrawnView::Kind::Nothing) {
        inspector_->showMessage(QStringLiteral("Nothing is drawn in the view yet."));
        return;
    }
    if (!pointer_) {
        inspector_->showMessage(QStringLiteral("The pointer is outside the view."));
        return;
    }
    const CellUnderPointer under =
        cellUnderPointer(globals::CellGrid, shown_, pointer_->x(), pointer_->y());
    switch (under.kind) {
    case CellUnderPointer::Kind::Nothing:
        inspector_->showMessage(QStringLiteral("Nothing is drawn in the view yet."));
        return;
    case CellUnderPointer::Kind::OutsideView:
        inspector_->showMessage(QStringLiteral("The pointer is outside the view."));
        return;
    case CellUnderPointer::Kind::Picture:
        inspector_->showMessage(
            QStringLiteral("The view shows an imported picture, not cells of the tile."));
        return;
    case CellUnderPointer::Kind::Cell:
        break;
    }
    if (viewStale_) {
        inspector_->showMessage(QStringLiteral(
            "The view shows a tile that is no longer loaded: draw it again to inspect it."));
        return;
    }
    QString where;
    if (shown_.kind == DrawnView::Kind::Plan) {
        where = QStringLiteral("Plan view of layer %1, pixel (%2, %3)")
                    .arg(shown_.number)
                    .arg(pointer_->x())
                    .arg(pointer_->y());
    } else {
        where = QStringLiteral("%1 profile of line %2, position %3 of the line")
                    .arg(shown_.kind == DrawnView::Kind::NorthSouth ? QStringLiteral("N->S")
                                                                    : QStringLiteral("W->E"))
                    .arg(shown_.number)
                    .arg(under.position);
    }
    inspector_->showCell(where, under.x, under.y, globals::CellGrid.cell(under.x, under.y));
}

void ViewerExtras::openTerrainView() {
    if (terrainView_ == nullptr) {
        terrainView_ = new TerrainView(globals::CellGrid, &form_);
        if (tileLoaded_) {
            terrainView_->showTile(globals::DatFileName);
        }
        // The cell inspector follows the pointer over the terrain view too.
        connect(terrainView_, &TerrainView::pointerOverCell, this, [this](int x, int y) {
            if (inspector_ != nullptr) {
                inspector_->showCell(
                    QStringLiteral("Terrain view of layer %1").arg(terrainView_->layer()), x, y,
                    globals::CellGrid.cell(x, y));
            }
        });
        connect(terrainView_, &TerrainView::pointerOffTile, this, &ViewerExtras::updateInspector);
    }
    terrainView_->show();
    terrainView_->raise();
    terrainView_->activateWindow();
}

void ViewerExtras::plotProfile() {
    if (!lastProfile_.isProfile()) {
        return;
    }
    if (plotWindow_ == nullptr) {
        plotWindow_ = new ProfilePlot(&form_);
    }
    plotWindow_->setLine(
        ProfileLine::read(globals::CellGrid, lastProfile_.kind, lastProfile_.number));
    plotWindow_->show();
    plotWindow_->raise();
}

void ViewerExtras::saveViewAsPng() {
    if (shown_.kind == DrawnView::Kind::Nothing) {
        return;
    }
    const std::optional<QString> path = SaveDialog::choose(
        &form_, QStringLiteral("Save view as PNG"), suggestedSavePath(viewName(shown_)),
        QStringLiteral("PNG pictures (*.png)"));
    if (!path) {
        return;
    }
    try {
        // The command line writes its views with the same call, so the bytes are the same.
        savePng(globals::WorkBitmap, ViewSize, ViewSize, path->toStdString());
    } catch (const std::exception& error) {
        showError(QString::fromStdString(error.what()));
    }
}

void ViewerExtras::exportTile() {
    if (!tileLoaded_ || exportTask_ != nullptr) {
        return;
    }
    const QString name =
        QFileInfo(globals::DatFileName).completeBaseName() + QStringLiteral(".tif");
    const std::optional<QString> path =
        SaveDialog::choose(&form_, QStringLiteral("Export tile as GeoTIFF"),
                           suggestedSavePath(name), QStringLiteral("GeoTIFF (*.tif *.tiff)"));
    if (!path) {
        return;
    }
    const std::string target = path->toStdString();
    // The command line's export with its defaults, written as it writes it: under a temporary
    // name beside the target, renamed when complete and removed when not.
    exportTask_ = new BackgroundTask(
        &form_, QStringLiteral("Export tile as GeoTIFF"),
        QStringLiteral("Exporting the tile to %1").arg(*path),
        [target](const BackgroundTask::Progress& progress) {
            bool stopped = false;
            PendingOutput output(target);
            exportGrid(
                globals::CellGrid, output.temporaryPath(), target, ExportOptions{},
                [&progress, &stopped](double done) { stopped = !progress(done); },
                [&stopped] { return stopped; });
            // A cancel after GDAL's last report still keeps the file from its place.
            if (progress(1.0)) {
                output.commit();
            }
        });
    connect(exportTask_, &BackgroundTask::finished, this,
            [this](bool cancelled, const QString& error) {
                if (!cancelled && !error.isEmpty()) {
                    showError(error);
                }
                exportTask_->deleteLater();
                exportTask_ = nullptr;
                updateActions();
            });
    exportTask_->start();
    updateActions();
}

} // namespace morvelin
