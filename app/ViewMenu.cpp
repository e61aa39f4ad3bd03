#include "app/ViewMenu.h"

#include "app/BackgroundTask.h"
#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/ImageControl.h"
#include "app/SaveDialog.h"
#include "app/ToolWindows.h"
#include "base/OutputFile.h"
#include "base/Text.h"
#include "geo/Geo.h"
#include "pictures/PictureFiles.h"
#include "views/Picture.h"
#include "views/QgisStyle.h"

#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>

namespace morvelin {

namespace {

// The name a saved view is first offered under, as the command line would write it.
QString viewName(const DrawnView& view) {
    switch (view.kind) {
    case DrawnView::Kind::Plan:
        return QStringLiteral("grey-%1.png").arg(view.number);
    case DrawnView::Kind::Profile:
        return QStringLiteral("%1-%2.png")
            .arg(QLatin1String(directionWord(view.direction)))
            .arg(view.number);
    default:
        return QStringLiteral("picture.png");
    }
}

} // namespace

ViewMenu::ViewMenu(TForm1& form, const CellGrid& grid, const Picture& view, const ViewState& state,
                   ToolWindows& tools)
    : QObject(&form), form_(form), grid_(grid), view_(view), state_(state), tools_(tools),
      menu_(new QMenu(&form)) {
    addItems();
    updateItems();
    form.Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form.Image1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { contextMenu()->popup(form_.Image1->mapToGlobal(at)); });
}

// The items in the order the menu shows them.
void ViewMenu::addItems() {
    inspect_ =
        menu_->addAction(QStringLiteral("Inspect cells"), &tools_, &ToolWindows::inspectCells);
    plot_ = menu_->addAction(QStringLiteral("Plot profile"), &tools_, &ToolWindows::plotProfile);
    saveView_ =
        menu_->addAction(QStringLiteral("Save view as PNG..."), this, &ViewMenu::saveViewAsPng);
    export_ =
        menu_->addAction(QStringLiteral("Export tile as GeoTIFF..."), this, &ViewMenu::exportTile);
    // Always there to open: with no tile loaded the view says so.
    terrain_ = menu_->addAction(QStringLiteral("Open terrain view"), &tools_,
                                &ToolWindows::openTerrainView);
    terrain_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    form_.addAction(terrain_);
}

void ViewMenu::updateItems() {
    inspect_->setEnabled(state_.tileLoaded());
    plot_->setEnabled(state_.lastProfile.isProfile());
    saveView_->setEnabled(state_.shown.kind != DrawnView::Kind::Nothing);
    export_->setEnabled(state_.tileLoaded() && exportTask_ == nullptr);
}

QMenu* ViewMenu::contextMenu() {
    updateItems();
    return menu_;
}

void ViewMenu::saveViewAsPng() {
    if (state_.shown.kind == DrawnView::Kind::Nothing) {
        return;
    }
    const std::optional<QString> path =
        SaveDialog::choose(&form_, QStringLiteral("Save view as PNG"),
                           suggestedSavePath(state_.tilePath, viewName(state_.shown)),
                           QStringLiteral("PNG pictures (*.png)"));
    if (!path) {
        return;
    }
    try {
        // The command line writes its views with the same call, so the bytes are the same.
        savePng(view_, ViewSize, ViewSize, path->toStdString());
    } catch (const std::exception& error) {
        showError(QString::fromStdString(error.what()));
    }
}

void ViewMenu::exportTile() {
    if (!state_.tileLoaded() || exportTask_ != nullptr) {
        return;
    }
    const QString name = QFileInfo(state_.tilePath).completeBaseName() + QStringLiteral(".tif");
    const std::optional<QString> path = SaveDialog::choose(
        &form_, QStringLiteral("Export tile as GeoTIFF"), suggestedSavePath(state_.tilePath, name),
        QStringLiteral("GeoTIFF (*.tif *.tiff)"));
    if (!path) {
        return;
    }
    const std::string target = path->toStdString();
    // The command line's export with its defaults, written as it writes it: under a temporary
    // name beside the target, renamed when complete and removed when not.
    const CellGrid& grid = grid_;
    exportTask_ = new BackgroundTask(
        &form_, QStringLiteral("Export tile as GeoTIFF"),
        QStringLiteral("Exporting the tile to %1").arg(QString::fromStdString(displayPath(target))),
        [target, &grid](const BackgroundTask::Progress& progress) {
            bool stopped = false;
            PendingOutput output(target);
            exportGrid(
                grid, output.temporaryPath(), target, ExportOptions{},
                [&progress, &stopped](double done) { stopped = !progress(done); },
                [&stopped] { return stopped; });
            // A cancel after GDAL's last report still keeps the file from its place.
            if (progress(1.0)) {
                output.commit();
                // The style QGIS opens the file with, as the command line writes it; a style the
                // user edited stays.
                writeQgisStyle(stylePathFor(target), layersStyle(ExportOptions{}.layers), false);
            }
        });
    connect(exportTask_, &BackgroundTask::finished, this,
            [this](bool cancelled, const QString& error) {
                if (!cancelled && !error.isEmpty()) {
                    showError(error);
                }
                exportTask_->deleteLater();
                exportTask_ = nullptr;
                updateItems();
            });
    exportTask_->start();
    updateItems();
}

} // namespace morvelin
