#pragma once

#include "grid/CellGrid.h"
#include "grid/Coordinates.h"
#include "views/Picture.h"

namespace morvelin {

// The cell a plan view shows at pixel (X, Y): (4X + 3, 4Y + 3), the last of its 4 x 4 block to
// be drawn.
constexpr Point planCell(int x, int y) {
    return {4 * x + 3, 4 * y + 3};
}

// Plan view of one layer into the top-left 512 x 512 pixels of a picture at least that large,
// each pixel showing its planCell(). Levels 0 to 255 are grey, 256 and above pure red; a negative
// level leaves the pixel black.
void drawPlanView(const CellGrid& grid, int layer, Picture& picture);

} // namespace morvelin
