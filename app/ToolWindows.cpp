/*
 * Keeps the tool windows that stand beside the main window: the cell inspector, the profile plot,
 * the terrain view and the world map. Each is made on first use as a child of the main window and
 * kept, except a world map whose first folder fails to open. The main window reports to this class
 * when a view is drawn, when a tile is about to load and when it has loaded, and when the pointer
 * moves. These reports are passed on to the windows that exist. The grid and view state are only
 * read. tileLoading must come before the grid changes and tileLoaded after it, so the terrain view
 * never renders from a grid mid-load.
 */
#include "app/ToolWindows.h"

#include "app/CellInspector.h"
#include "app/ErrorBox.h"
#include "app/ProfilePlot.h"
#include "app/TerrainView.h"
#include "app/ViewCells.h"
#include "app/WorldMap.h"
#include "base/Error.h"
#include "grid/CellGrid.h"

#include <QScreen>

#include <algorithm>

namespace morvelin {

ToolWindows::ToolWindows(QWidget& window, const CellGrid& grid, const ViewState& state)
    : QObject(&window), window_(window), grid_(grid), state_(state) {}

void ToolWindows::viewDrawn() {
    // The plot follows the drawn line only while it is open and a profile is what the view shows.
    if (state_.shown.isProfile() && plot_ != nullptr && plot_->isVisible()) {
        plot_->showLine(state_.lastProfile.direction, state_.lastProfile.number, state_.tilePath);
    }
    updateInspector();
}

void ToolWindows::tileLoaded() {
    if (plot_ != nullptr) {
        // The plotted line belongs to the previous tile, so the plot is closed rather than
        // redrawn.
        plot_->close();
    }
    if (terrainView_ != nullptr) {
        terrainView_->showTile(state_.tilePath);
    }
    updateInspector();
}

void ToolWindows::tileLoading() {
    if (terrainView_ != nullptr) {
        terrainView_->releaseTile();
    }
}

void ToolWindows::pointerMoved(int x, int y) {
    // The pointer is kept in view pixels; updateInspector turns it into a cell.
    pointer_ = QPoint(x, y);
    updateInspector();
}

void ToolWindows::pointerLeft() {
    pointer_.reset();
    updateInspector();
}

void ToolWindows::inspectCells() {
    if (inspector_ == nullptr) {
        inspector_ = new CellInspector(&window_);
        // Beside the main window, where it hides none of the view: to its right, or to its
        // left when the screen ends first.
        const QRect main = window_.frameGeometry();
        // An 8-pixel gap to the right. When that runs past the screen, the inspector goes left
        // with a 16-pixel gap, but never past the screen's left edge.
        int left = main.right() + 8;
        if (const QScreen* screen = window_.screen();
            screen != nullptr && left + inspector_->width() > screen->availableGeometry().right()) {
            left = std::max(screen->availableGeometry().left(),
                            main.left() - inspector_->width() - 16);
        }
        // The top is aligned with the main window's client area, not its frame.
        inspector_->move(left, window_.geometry().top());
    }
    inspector_->show();
    inspector_->raise();
    updateInspector();
}

void ToolWindows::updateInspector() {
    if (inspector_ == nullptr) {
        return;
    }
    const DrawnView& shown = state_.shown;
    if (shown.kind == DrawnView::Kind::Nothing) {
        inspector_->showMessage(QStringLiteral("Nothing is drawn in the view yet."));
        return;
    }
    if (!pointer_) {
        inspector_->showMessage(QStringLiteral("The pointer is outside the view."));
        return;
    }
    const CellUnderPointer under = cellUnderPointer(grid_, shown, pointer_->x(), pointer_->y());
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
    // The cell coordinates would index the tile loaded now, not the one drawn.
    if (state_.stale) {
        inspector_->showMessage(QStringLiteral(
            "The view shows a tile that is no longer loaded: draw it again to inspect it."));
        return;
    }
    QString where;
    // A plan view reports the pixel under the pointer; a profile reports the position along its
    // line.
    if (shown.kind == DrawnView::Kind::Plan) {
        where = QStringLiteral("Plan view of layer %1, pixel (%2, %3)")
                    .arg(shown.number)
                    .arg(pointer_->x())
                    .arg(pointer_->y());
    } else {
        where = QStringLiteral("%1 profile of line %2, position %3 of the line")
                    .arg(QLatin1String(directionLabel(shown.direction)))
                    .arg(shown.number)
                    .arg(under.position);
    }
    inspector_->showCell(where, under.x, under.y, grid_.cell(under.x, under.y));
}

void ToolWindows::plotProfile() {
    // Without a drawn profile there is no line to plot.
    if (!state_.lastProfile.isProfile()) {
        return;
    }
    if (plot_ == nullptr) {
        plot_ = new ProfilePlot(&window_, grid_);
    }
    plot_->showLine(state_.lastProfile.direction, state_.lastProfile.number, state_.tilePath);
    plot_->show();
    plot_->raise();
}

void ToolWindows::openTerrainView() {
    if (terrainView_ == nullptr) {
        terrainView_ = new TerrainView(grid_, &window_);
        // A terrain view made after a tile loaded never got tileLoaded, so it is told of the tile
        // here.
        if (state_.tileLoaded()) {
            terrainView_->showTile(state_.tilePath);
        }
        // The cell inspector follows the pointer over the terrain view too.
        connect(terrainView_, &TerrainView::pointerOverCell, this, [this](int x, int y) {
            if (inspector_ != nullptr) {
                inspector_->showCell(
                    QStringLiteral("Terrain view of layer %1").arg(terrainView_->layer()), x, y,
                    grid_.cell(x, y));
            }
        });
        // Off the tile, the inspector goes back to what the pointer over the main view shows.
        connect(terrainView_, &TerrainView::pointerOffTile, this, &ToolWindows::updateInspector);
    }
    terrainView_->show();
    terrainView_->raise();
    terrainView_->activateWindow();
}

void ToolWindows::openWorldMap(const std::string& folder,
                               std::function<void(const std::string&)> openTile) {
    const bool made = worldMap_ == nullptr;
    if (made) {
        worldMap_ = new WorldMap(&window_, std::move(openTile));
    }
    try {
        worldMap_->openFolder(folder);
    } catch (const Error& error) {
        // Only a window made by this call is deleted; an existing map is kept.
        if (made) {
            delete worldMap_;
            worldMap_ = nullptr;
        }
        showError(QString::fromStdString(error.what()));
        return;
    }
    worldMap_->show();
    worldMap_->raise();
}

} // namespace morvelin
