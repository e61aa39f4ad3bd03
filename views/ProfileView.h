#pragma once

#include "grid/CellGrid.h"
#include "grid/Coordinates.h"
#include "views/Picture.h"

#include <cstdint>

namespace morvelin {

// Profile of layers 1 to 9 along line n (x = n - 1 north to south, or y = n - 1 west to east):
// rows 0 to 511 cleared across the whole width, then the point of position j (counted from 1)
// at column j / 4 and row 512 - 2 * Shade(v), layer by layer so that a higher layer covers.
void drawProfile(const CellGrid& grid, LineDirection direction, int line, Picture& picture);

// The colour of a layer's points in a profile.
std::int32_t profileColour(LineDirection direction, int layer);

} // namespace morvelin
