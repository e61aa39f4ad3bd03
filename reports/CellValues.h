#pragma once

#include "grid/CellGrid.h"
#include "grid/Coordinates.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace morvelin {

using CellValues = std::array<std::int16_t, CellGrid::Layers>;

// The 15 layers of cell (x, y), layer 1 first. x and y must lie in 0..2047.
CellValues cellValues(const CellGrid& grid, int x, int y);

// Points written one "X Y" pair a line, the two integers separated by spaces or tabs; blank
// lines are skipped and a line may end in CR. `source` names the text in error messages, such
// as "standard input". Throws an Error naming the line for anything else, and naming the point
// for a point outside the tile.
std::vector<Point> parsePoints(std::string_view text, const std::string& source);

// Appends "X Y v1 v2 ... v15" and a newline, NoData written as "nodata".
void appendProbeLine(std::string& out, Point point, const CellValues& values);

// Writes the probe lines of all the points to `out`, in their order.
void writeProbeLines(const CellGrid& grid, const std::vector<Point>& points, std::ostream& out);

// The cells of line n, 2048 of them, in order along the line: north to south along x = n - 1,
// or west to east along y = n - 1.
std::vector<CellValues> lineValues(const CellGrid& grid, LineDirection direction, int line);

// The line's values as CSV (RFC 4180: CRLF line ends): a header row
// "position,x,y,layer1,...,layer15", then one row per cell, position 1 to 2048 along the line,
// NoData as an empty field.
std::string profileCsv(const CellGrid& grid, LineDirection direction, int line);

} // namespace morvelin
