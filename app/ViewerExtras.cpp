/*
 * Builds the drop target, tool windows and view menu around the window and keeps the ViewState
 * they all read current from the window's signals: each handler updates the state first, then
 * tells the menu and the tool windows, which read it.
 */
#include "app/ViewerExtras.h"

#include "app/DropTarget.h"
#include "app/Form1.h"
#include "app/ImageControl.h"
#include "app/ToolWindows.h"
#include "app/ViewMenu.h"

#include <QEvent>

namespace morvelin {

ViewerExtras::ViewerExtras(TForm1& form, const CellGrid& grid, const Picture& view)
    : QObject(&form), image_(form.Image1), drops_(new DropTarget(form)),
      tools_(new ToolWindows(form, grid, state_)),
      menu_(new ViewMenu(form, grid, view, state_, *tools_)) {
    connect(form.Image1, &ImageControl::mouseMoved, tools_, &ToolWindows::pointerMoved);
    form.Image1->installEventFilter(this);
    connect(&form, &TForm1::viewDrawn, this, &ViewerExtras::viewDrawn);
    connect(&form, &TForm1::tileLoaded, this, &ViewerExtras::tileLoaded);
    connect(&form, &TForm1::tileLoading, tools_, &ToolWindows::tileLoading);
}

bool ViewerExtras::eventFilter(QObject* watched, QEvent* event) {
    if (watched == image_ && event->type() == QEvent::Leave) {
        tools_->pointerLeft();
    }
    return QObject::eventFilter(watched, event);
}

void ViewerExtras::viewDrawn(const DrawnView& view) {
    state_.shown = view;
    state_.stale = false;
    if (view.isProfile()) {
        state_.lastProfile = view;
    }
    menu_->updateItems();
    tools_->viewDrawn();
}

void ViewerExtras::tileLoaded(const QString& path) {
    state_.tilePath = path;
    // Only a plan view or a profile shows grid cells, so only they go stale; a picture stays as it
    // was.
    state_.stale = state_.shown.kind == DrawnView::Kind::Plan || state_.shown.isProfile();
    // The last profile's cells belonged to the old tile, so it is cleared and Plot profile is
    // disabled by the update below.
    state_.lastProfile = DrawnView{};
    tools_->tileLoaded();
    menu_->updateItems();
}

} // namespace morvelin
