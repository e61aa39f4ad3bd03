#pragma once

#include "CellGrid.h"
#include "Picture.h"

#include <cstdint>
#include <string>

namespace morvelin {

constexpr int WorkSize = 1024;
constexpr int ViewSize = 512;
constexpr int ImportSize = 256;

// Shade level of a cell value: (v + 9567) / 76, the quotient truncated toward zero, so that
// NoDataValue gives -305 rather than -306.
constexpr int Shade(std::int16_t value) {
    return (static_cast<int>(value) + 9567) / 76;
}

// Throw an Error naming the number and the valid range when it selects nothing in the grid.
void checkLayerNumber(int layer);
void checkLineNumber(int line);

// Plan view of one layer into the top-left 512 x 512 pixels: pixel (X, Y) shows cell
// (4X + 3, 4Y + 3), the last of its 4 x 4 block to be drawn. Levels 0 to 255 are grey, 256 and
// above pure red; a negative level leaves the pixel black.
void drawPlanView(const CellGrid& grid, int layer, Picture& picture);

enum class ProfileDirection { NorthSouth, WestEast };

// Profile of layers 1 to 9 along line n (x = n - 1 north to south, or y = n - 1 west to east):
// rows 0 to 511 cleared across the whole width, then the point of position j (counted from 1)
// at column j / 4 and row 512 - 2 * Shade(v), layer by layer so that a higher layer covers.
void drawProfile(const CellGrid& grid, ProfileDirection direction, int line, Picture& picture);

// The colour of a layer's points in a profile.
std::int32_t profileColour(ProfileDirection direction, int layer);

// Copies the top-left 256 x 256 pixels of `source` into the top-left 512 x 512 of `work`, each
// pixel doubled into a 2 x 2 square. Pixels outside a smaller source read as the invalid colour
// and so turn black.
void importDoubled(const Picture& source, Picture& work);

// The readout of the pixel probe at pointer position (x, y) over `work`.
std::string probeText(const Picture& work, int x, int y);

} // namespace morvelin
