#pragma once

#include "app/DrawnView.h"

#include <QObject>
#include <QPoint>

#include <optional>

class QAction;
class QMenu;

namespace morvelin {

class BackgroundTask;
class CellInspector;
class ProfilePlot;
class TForm1;
class TerrainView;

// What the window offers beyond its fixed controls, attached from outside so that the controls
// themselves stay as they are: files dropped on the window, the image control's context menu,
// the cell inspector, the profile plot, saving the view and exporting the tile. It follows the
// window through its viewDrawn and tileLoaded signals and lives as long as the window.
class ViewerExtras : public QObject {
    Q_OBJECT

public:
    explicit ViewerExtras(TForm1& form);

    // The context menu of the image control, its items enabled as things stand now.
    QMenu* contextMenu();
    QAction* inspectAction() const { return inspect_; }
    QAction* plotAction() const { return plot_; }
    QAction* saveViewAction() const { return saveView_; }
    QAction* exportAction() const { return export_; }
    QAction* terrainAction() const { return terrain_; }

    // The tool windows, made when first asked for; null until then.
    CellInspector* inspector() const { return inspector_; }
    ProfilePlot* plot() const { return plotWindow_; }
    // The export running now; null when none is.
    BackgroundTask* exportTask() const { return exportTask_; }
    TerrainView* terrainView() const { return terrainView_; }

    void inspectCells();
    void plotProfile();
    void saveViewAsPng();
    void exportTile();
    void openTerrainView();

    // The pointer at (x, y) over the image control, or gone from it.
    void pointerMoved(int x, int y);
    void pointerLeft();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDrawn(const DrawnView& view);
    void tileLoaded();
    void updateActions();
    void updateInspector();

    TForm1& form_;
    // What the event filter watches, kept apart from the window: while the window is being
    // destroyed its controls still send events, and the window itself is no longer a TForm1.
    const QObject* image_;
    const QObject* logViewport_;
    const QObject* numberBox_;
    const QObject* window_;
    QMenu* menu_;
    QAction* inspect_;
    QAction* plot_;
    QAction* saveView_;
    QAction* export_;
    QAction* terrain_;
    CellInspector* inspector_ = nullptr;
    ProfilePlot* plotWindow_ = nullptr;
    BackgroundTask* exportTask_ = nullptr;
    TerrainView* terrainView_ = nullptr;

    DrawnView shown_;
    // A tile was loaded after the view was drawn: the view's cells are no longer in the grid.
    bool viewStale_ = false;
    bool tileLoaded_ = false;
    // The profile drawn last while its tile is still loaded.
    DrawnView lastProfile_;
    std::optional<QPoint> pointer_;
};

} // namespace morvelin
