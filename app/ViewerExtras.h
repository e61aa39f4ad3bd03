#pragma once

#include "app/ViewState.h"

#include <QObject>

namespace morvelin {

class CellGrid;
class DropTarget;
class Picture;
class TForm1;
class ToolWindows;
class ViewMenu;

// What the window offers beyond its fixed controls, attached from outside so that the controls
// themselves stay as they are: files dropped on the window (DropTarget), the image control's
// context menu (ViewMenu) and the tool windows (ToolWindows). It keeps what they need to know of
// the window through its viewDrawn and tileLoaded signals, and lives as long as the window.
// `grid` and `view` are the grid the window loads into and the picture it draws into.
class ViewerExtras : public QObject {
    Q_OBJECT

public:
    ViewerExtras(TForm1& form, const CellGrid& grid, const Picture& view);

    ViewMenu& menu() const { return *menu_; }
    ToolWindows& tools() const { return *tools_; }
    const ViewState& state() const { return state_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDrawn(const DrawnView& view);
    void tileLoaded(const QString& path);

    ViewState state_;
    // What the filter watches, kept apart from the window: while the window is being destroyed
    // its controls still send events, and the window itself is no longer a TForm1.
    const QObject* image_;
    DropTarget* drops_;
    ToolWindows* tools_;
    ViewMenu* menu_;
};

} // namespace morvelin
