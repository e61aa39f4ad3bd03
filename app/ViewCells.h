#pragma once

#include "app/DrawnView.h"
#include "grid/CellGrid.h"

namespace morvelin {

// Where a pointer over the image control lands in the tile.
struct CellUnderPointer {
    enum class Kind { Cell, OutsideView, Picture, Nothing };

    Kind kind = Kind::Nothing;
    int x = 0;
    int y = 0;
    // Over a profile: the position along the line, 1 to 2048; 0 otherwise.
    int position = 0;
};

// The cell whose value the view shows at pixel (px, py) of the 512 x 512 view: a plan view's
// planCell(), a profile's profilePositionUnder() along its line.
CellUnderPointer cellUnderPointer(const CellGrid& grid, const DrawnView& view, int px, int py);

} // namespace morvelin
