#pragma once

// How the window, the commands and the reports name a place in the tile, and the one check of
// each name: layers 1 to 15, lines 1 to 2048 in one of two directions, cells (x, y) from 0 to
// 2047. A check throws an Error whose message names the number and the valid range.

#include "grid/CellGrid.h"

#include <optional>
#include <string>
#include <string_view>

namespace morvelin {

// A line of cells: north to south along x = n - 1, or west to east along y = n - 1, for line n.
enum class LineDirection { NorthSouth, WestEast };

// The direction's word on the command line and in file names: "ns" or "we".
constexpr const char* directionWord(LineDirection direction) {
    return direction == LineDirection::NorthSouth ? "ns" : "we";
}

// The direction that a word names, nothing for any other word.
constexpr std::optional<LineDirection> directionOfWord(std::string_view word) {
    for (const LineDirection direction : {LineDirection::NorthSouth, LineDirection::WestEast}) {
        if (word == directionWord(direction)) {
            return direction;
        }
    }
    return std::nullopt;
}

// The direction as the window's buttons name it: "N->S" or "W->E".
constexpr const char* directionLabel(LineDirection direction) {
    return direction == LineDirection::NorthSouth ? "N->S" : "W->E";
}

// "Layer 16 does not exist: layers are numbered 1 to 15."
void checkLayerNumber(int layer);

// "Line 0 does not exist: lines are numbered 1 to 2048."
void checkLineNumber(int line);

struct Point {
    int x = 0;
    int y = 0;
};

// The point (x, y); throws an Error naming it when it lies outside the tile.
Point checkedPoint(long long x, long long y);

// The message for a point outside the tile, its coordinates quoted as they were written, which
// may be numbers too large for any integer type.
std::string pointOutsideTile(std::string_view x, std::string_view y);

// The cell at position `position` (1 to 2048) along line `line` (1 to 2048).
constexpr Point lineCell(LineDirection direction, int line, int position) {
    return direction == LineDirection::NorthSouth ? Point{line - 1, position - 1}
                                                  : Point{position - 1, line - 1};
}

} // namespace morvelin
