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

// The cell whose value the view shows at pixel (px, py) of the 512 x 512 view: in a plan view
// cell (4 px + 3, 4 py + 3); in a profile the cell given by profilePositionUnder().
CellUnderPointer cellUnderPointer(const CellGrid& grid, const DrawnView& view, int px, int py);

// The position j (1 to 2048) along profile line `line` whose point is drawn last in `column`
// (0 to 511). Column X holds the positions j with j / 4 == X: 1 to 3 for column 0, 4X to 4X + 3
// after it. The profile draws layer by layer, 1 to 9, and along the line within a layer, so the
// point drawn last is the highest layer that has a point landing inside the 1024 x 1024 working
// picture, and of that layer the last such position. A point is drawn (and so counts) even when
// it lands in the rows below the visible 512; a value too high or too low for the picture, such
// as NoData, draws nothing and does not count. When no point of the column is drawn at all, the
// column's last position stands for it, the one that would have been drawn last.
int profilePositionUnder(const CellGrid& grid, LineDirection direction, int line, int column);

} // namespace morvelin
