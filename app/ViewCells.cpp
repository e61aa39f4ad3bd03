#include "app/ViewCells.h"

#include "views/Picture.h"
#include "views/Shade.h"

#include <algorithm>

namespace morvelin {

namespace {

std::int16_t lineValue(const CellGrid& grid, LineDirection direction, int line, int position,
                       int layer) {
    const Point cell = lineCell(direction, line, position);
    return grid.read(cell.x, cell.y, layer);
}

} // namespace

int profilePositionUnder(const CellGrid& grid, LineDirection direction, int line, int column) {
    const int first = std::max(1, 4 * column);
    const int last = std::min(CellGrid::Size, 4 * column + 3);
    for (int layer = 9; layer >= 1; --layer) {
        for (int j = last; j >= first; --j) {
            const int row = 512 - 2 * Shade(lineValue(grid, direction, line, j, layer));
            if (row >= 0 && row < WorkSize) {
                return j;
            }
        }
    }
    return last;
}

CellUnderPointer cellUnderPointer(const CellGrid& grid, const DrawnView& view, int px, int py) {
    CellUnderPointer under;
    if (view.kind == DrawnView::Kind::Nothing) {
        return under;
    }
    if (px < 0 || py < 0 || px >= ViewSize || py >= ViewSize) {
        under.kind = CellUnderPointer::Kind::OutsideView;
        return under;
    }
    if (view.kind == DrawnView::Kind::Picture) {
        under.kind = CellUnderPointer::Kind::Picture;
        return under;
    }
    under.kind = CellUnderPointer::Kind::Cell;
    if (view.kind == DrawnView::Kind::Plan) {
        under.x = 4 * px + 3;
        under.y = 4 * py + 3;
        return under;
    }
    under.position = profilePositionUnder(grid, view.direction, view.number, px);
    const Point cell = lineCell(view.direction, view.number, under.position);
    under.x = cell.x;
    under.y = cell.y;
    return under;
}

} // namespace morvelin
