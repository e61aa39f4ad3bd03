#pragma once

#include "app/ViewState.h"

#include <QObject>

class QAction;
class QMenu;

namespace morvelin {

class BackgroundTask;
class CellGrid;
class Picture;
class TForm1;
class ToolWindows;

// The image control's context menu: its items, each enabled only when there is something for
// it, and the work of the items that open no tool window: saving the view as PNG and exporting
// the tile as GeoTIFF. `grid` and `view` are what the window loads into and draws into.
class ViewMenu : public QObject {
    Q_OBJECT

public:
    ViewMenu(TForm1& form, const CellGrid& grid, const Picture& view, const ViewState& state,
             ToolWindows& tools);

    // The menu, its items enabled as things stand now.
    QMenu* contextMenu();
    QAction* inspectAction() const { return inspect_; }
    QAction* plotAction() const { return plot_; }
    QAction* saveViewAction() const { return saveView_; }
    QAction* exportAction() const { return export_; }
    QAction* terrainAction() const { return terrain_; }

    void saveViewAsPng();
    void exportTile();
    // The export running now; null when none is.
    BackgroundTask* exportTask() const { return exportTask_; }

    // Enables each item that has something to work on now.
    void updateItems();

private:
    void addItems();

    TForm1& form_;
    const CellGrid& grid_;
    const Picture& view_;
    const ViewState& state_;
    ToolWindows& tools_;
    QMenu* menu_;
    QAction* inspect_ = nullptr;
    QAction* plot_ = nullptr;
    QAction* saveView_ = nullptr;
    QAction* export_ = nullptr;
    QAction* terrain_ = nullptr;
    BackgroundTask* exportTask_ = nullptr;
};

} // namespace morvelin
