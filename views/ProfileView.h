#pragma once

#include "grid/CellGrid.h"
#include "grid/Coordinates.h"
#include "views/Picture.h"
#include "views/Shade.h"

#include <cstdint>

namespace morvelin {

// Where a profile draws the point of position j (1 to 2048) along its line: column j / 4 and,
// for value v, row 512 - 2 * Shade(v) of the 1024 x 1024 working picture. Values too high or too
// low for the picture, NoData among them, land outside it and are not drawn.
constexpr int profileColumn(int position) {
    return position / 4;
}
constexpr int profileRow(std::int16_t value) {
    return 512 - 2 * Shade(value);
}

// Profile of layers 1 to 9 along line n (x = n - 1 north to south, or y = n - 1 west to east):
// rows 0 to 511 cleared across the whole width, then the point of each position, layer by layer
// so that a higher layer covers.
void drawProfile(const CellGrid& grid, LineDirection direction, int line, Picture& picture);

// The position j (1 to 2048) along line `line` whose point the profile draws last in `column`
// (0 to 511). Column X holds the positions j with j / 4 == X: 1 to 3 for column 0, 4X to 4X + 3
// after it. The profile draws layer by layer, 1 to 9, and along the line within a layer, so the
// point drawn last is the highest layer that has a point landing inside the 1024 x 1024 working
// picture, and of that layer the last such position. A point is drawn (and so counts) even when
// it lands in the rows below the visible 512; a value too high or too low for the picture, such
// as NoData, draws nothing and does not count. When no point of the column is drawn at all, the
// column's last position stands for it, the one that would have been drawn last.
int profilePositionUnder(const CellGrid& grid, LineDirection direction, int line, int column);

// The colour of a layer's points in a profile.
std::int32_t profileColour(LineDirection direction, int layer);

} // namespace morvelin
