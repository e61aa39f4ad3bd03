/*
 * Draws a profile of nine layers along one grid line and, for a pointer column, finds the position
 * whose point shows there. Both functions map cells to pixels through lineCell, profileColumn and
 * profileRow. profilePositionUnder walks drawProfile's drawing order backwards, layers 9 to 1 and
 * positions last to first, so the first drawable point it meets is the one drawn last.
 */
#include "views/ProfileView.h"

#include <algorithm>
#include <array>

namespace morvelin {

std::int32_t profileColour(LineDirection direction, int layer) {
    static constexpr std::array<std::int32_t, 9> colours{
        16777215, // white
        16711680, // blue
        255,      // red
        65535,    // yellow
        32768,    // green
        16776960, // cyan
        8388736,  // purple
        16711935, // magenta
        255,      // red north to south; lime west to east
    };
    // On west-to-east lines, layer 9 gets its own colour here; the last table entry serves
    // north-to-south lines.
    if (layer == 9 && direction == LineDirection::WestEast) {
        return 65280;
    }
    // at() throws std::out_of_range for a layer outside 1 to 9.
    return colours.at(static_cast<std::size_t>(layer - 1));
}

void drawProfile(const CellGrid& grid, LineDirection direction, int line, Picture& picture) {
    checkLineNumber(line);
    picture.fill(0, 0, picture.width(), ViewSize, Black);
    for (int layer = 1; layer <= 9; ++layer) {
        const std::int32_t colour = profileColour(direction, layer);
        for (int j = 1; j <= CellGrid::Size; ++j) {
            const Point cell = lineCell(direction, line, j);
            const std::int16_t v = grid.read(cell.x, cell.y, layer);
            // Points above or below the picture fall outside it and are not drawn.
            picture.setPixel(profileColumn(j), profileRow(v), colour);
        }
    }
}

int profilePositionUnder(const CellGrid& grid, LineDirection direction, int line, int column) {
    // Positions start at 1: column 0 gives first max(1, 0) = 1 and last 3; column 5 gives 20 to
    // 23.
    const int first = std::max(1, 4 * column);
    const int last = std::min(CellGrid::Size, 4 * column + 3);
    for (int layer = 9; layer >= 1; --layer) {
        for (int j = last; j >= first; --j) {
            const Point cell = lineCell(direction, line, j);
            const int row = profileRow(grid.read(cell.x, cell.y, layer));
            if (row >= 0 && row < WorkSize) {
                return j;
            }
        }
    }
    return last;
}

} // namespace morvelin
