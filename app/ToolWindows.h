#pragma once

#include "app/ViewState.h"

#include <QString>

#include <QObject>
#include <QPoint>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace morvelin {

class CellGrid;
class CellInspector;
class ProfilePlot;
class TerrainView;
class WorldMap;

// The tool windows beside the main window: the cell inspector, which follows the pointer over
// the view and over the terrain view, the profile plot, which follows the profile drawn last,
// the terrain view, which shows the loaded tile in colour, and the World map of a folder of
// tiles. The first three show the cells of `grid`, the grid the window loads into, as `state`
// describes what is drawn and loaded; the World map reads its tiles on its own.
class ToolWindows : public QObject {
    Q_OBJECT

public:
    ToolWindows(QWidget& window, const CellGrid& grid, const ViewState& state);

    // Made when first asked for; null until then.
    CellInspector* inspector() const { return inspector_; }
    ProfilePlot* plot() const { return plot_; }
    TerrainView* terrainView() const { return terrainView_; }
    WorldMap* worldMap() const { return worldMap_; }

    // Shows the cell inspector beside the window.
    void inspectCells();
    // Shows the profile plot of the profile drawn last, if there is one.
    void plotProfile();
    // Shows the terrain view of the loaded tile, or its message that no tile is loaded.
    void openTerrainView();
    // Shows the World map of the folder's tiles; a double-click on a tile hands its path to
    // `openTile`. A folder without whole tiles, or with two tiles of one map name, goes to the
    // error box and the map keeps what it showed.
    // The folder and the tiles' paths are names as the file system has them (bytes).
    void openWorldMap(const std::string& folder, std::function<void(const std::string&)> openTile);

    // The pointer at (x, y) over the image control, or gone from it.
    void pointerMoved(int x, int y);
    void pointerLeft();

    // After the view was drawn again: the inspector and a visible plot follow it.
    void viewDrawn();
    // After another tile was loaded: the plot's line and its CSV came from the grid, which now
    // holds another tile, so the plot closes.
    void tileLoaded();
    // Before a load overwrites the grid: the terrain view's render, which reads it on another
    // thread, ends first.
    void tileLoading();

private:
    void updateInspector();

    QWidget& window_;
    const CellGrid& grid_;
    const ViewState& state_;
    CellInspector* inspector_ = nullptr;
    ProfilePlot* plot_ = nullptr;
    TerrainView* terrainView_ = nullptr;
    WorldMap* worldMap_ = nullptr;
    std::optional<QPoint> pointer_;
};

} // namespace morvelin
