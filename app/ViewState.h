#pragma once

#include "app/DrawnView.h"

#include <QString>

namespace morvelin {

// What the window shows and holds, as the view menu and the tool windows need to know it. The
// window's viewDrawn and tileLoaded signals keep it (ViewerExtras).
struct ViewState {
    // What the image control shows since the last hand-over.
    DrawnView shown;
    // A tile was loaded after the view was drawn: the view's cells are no longer in the grid.
    bool stale = false;
    // The profile drawn last while its tile is still loaded.
    DrawnView lastProfile;
    // The tile loaded last; empty before any.
    QString tilePath;

    bool tileLoaded() const { return !tilePath.isEmpty(); }
};

} // namespace morvelin
