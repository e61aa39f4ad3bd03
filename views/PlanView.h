#pragma once

#include "grid/CellGrid.h"
#include "grid/Coordinates.h"
#include "views/Picture.h"

namespace morvelin {

// Plan view of one layer into the top-left 512 x 512 pixels of a picture at least that large:
// pixel (X, Y) shows cell (4X + 3, 4Y + 3), the last of its 4 x 4 block to be drawn. Levels 0 to
// 255 are grey, 256 and above pure red; a negative level leaves the pixel black.
void drawPlanView(const CellGrid& grid, int layer, Picture& picture);

} // namespace morvelin
