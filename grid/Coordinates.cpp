/*
 * Range checks for layer numbers, line numbers and cell coordinates; each failure throws an Error
 * whose message quotes the rejected value as written by decimal().
 */
#include "grid/Coordinates.h"

#include "base/Error.h"
#include "base/Text.h"

namespace morvelin {

void checkLayerNumber(int layer) {
    if (layer < 1 || layer > CellGrid::Layers) {
        throw Error("Layer " + decimal(layer) + " does not exist: layers are numbered 1 to 15.");
    }
}

void checkLineNumber(int line) {
    if (line < 1 || line > CellGrid::Size) {
        throw Error("Line " + decimal(line) + " does not exist: lines are numbered 1 to 2048.");
    }
}

// Takes the coordinates as text so a caller can quote input too large for any integer;
// checkedPoint passes its own decimal rendering.
std::string pointOutsideTile(std::string_view x, std::string_view y) {
    return "The point (" + std::string(x) + ", " + std::string(y) +
           ") lies outside the tile: x and y run from 0 to 2047.";
}

Point checkedPoint(long long x, long long y) {
    // Compared as long long before narrowing: once inside 0 to Size - 1, both values fit in int
    // and keep them through the casts.
    if (x < 0 || x >= CellGrid::Size || y < 0 || y >= CellGrid::Size) {
        throw Error(pointOutsideTile(decimal(x), decimal(y)));
    }
    return {static_cast<int>(x), static_cast<int>(y)};
}

} // namespace morvelin
