#pragma once

#include "grid/CellGrid.h"
#include "views/Picture.h"

namespace morvelin {

// Throws an Error naming the number and the valid range when it selects no layer of a cell.
void checkLayerNumber(int layer);

// Plan view of one layer into the top-left 512 x 512 pixels of a picture at least that large:
// pixel (X, Y) shows cell (4X + 3, 4Y + 3), the last of its 4 x 4 block to be drawn. Levels 0 to
// 255 are grey, 256 and above pure red; a negative level leaves the pixel black.
void drawPlanView(const CellGrid& grid, int layer, Picture& picture);

} // namespace morvelin
