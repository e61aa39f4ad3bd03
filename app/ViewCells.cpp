/*
 * Finds the tile cell shown at a view pixel, first ruling out the cases with no cell: nothing
 * drawn (reported as Nothing wherever the pointer is), a pixel beyond the view, or a picture.
 */
#include "app/ViewCells.h"

#include "views/Picture.h"
#include "views/PlanView.h"
#include "views/ProfileView.h"

namespace morvelin {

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
    Point cell = planCell(px, py);
    // A profile's column alone picks the position along its line, and the cell comes from that
    // line, replacing the plan cell; the pixel's row plays no part.
    if (view.isProfile()) {
        under.position = profilePositionUnder(grid, view.direction, view.number, px);
        cell = lineCell(view.direction, view.number, under.position);
    }
    under.x = cell.x;
    under.y = cell.y;
    return under;
}

} // namespace morvelin
