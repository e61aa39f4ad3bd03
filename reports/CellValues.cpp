#include "reports/CellValues.h"

#include "base/Error.h"
#include "base/Text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace morvelin {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

void appendNumber(std::string& out, long long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Writes a number of at most five digits and its sign, and gives the end. The probe writes a
// million lines of them, for which std::to_chars's general case is measurably slower.
char* putSmallNumber(char* at, int value) {
    auto magnitude = static_cast<unsigned>(value < 0 ? -value : value);
    if (value < 0) {
        *at++ = '-';
    }
    char digits[5];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && count < 5);
    while (count > 0) {
        *at++ = digits[--count];
    }
    return at;
}

// An optional sign and decimal digits, nothing else. A number too large for 64 bits is still a
// number, and one outside the tile: `outside` is then set.
bool parseCoordinate(std::string_view text, long long& value, bool& outside) {
    std::size_t i = !text.empty() && text[0] == '+' ? 1 : 0;
    if (i == text.size() || (text[i] == '-' && i == 1)) {
        return false;
    }
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (end != last) {
        return false;
    }
    outside = error == std::errc::result_out_of_range;
    return error == std::errc() || outside;
}

} // namespace

CellValues cellValues(const CellGrid& grid, int x, int y) {
    CellValues values;
    std::memcpy(values.data(), grid.cell(x, y), sizeof values);
    return values;
}

std::vector<Point> parsePoints(std::string_view text, const std::string& source) {
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::string_view words[3];
        std::size_t count = 0;
        for (std::size_t i = 0; i < line.size();) {
            if (isBlank(line[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < line.size() && !isBlank(line[end])) {
                ++end;
            }
            if (count < 3) {
                words[count] = line.substr(i, end - i);
            }
            ++count;
            i = end;
        }
        if (count == 0) {
            continue;
        }
        const auto where = [&]() {
            return "Line " + decimal(static_cast<long long>(lineNumber)) + " of " + source + ": ";
        };
        long long x = 0;
        long long y = 0;
        bool xOutside = false;
        bool yOutside = false;
        if (count != 2 || !parseCoordinate(words[0], x, xOutside) ||
            !parseCoordinate(words[1], y, yOutside)) {
            throw Error(where() + "\"" + std::string(line) +
                        "\" is not a point: give x and y as two integers.");
        }
        if (xOutside || yOutside || x < 0 || x >= CellGrid::Size || y < 0 || y >= CellGrid::Size) {
            throw Error(where() + pointOutsideTile(words[0], words[1]));
        }
        points.push_back({static_cast<int>(x), static_cast<int>(y)});
    }
    return points;
}

void appendProbeLine(std::string& out, Point point, const CellValues& values) {
    // Two coordinates and 15 values of at most 6 characters each, with their separators: the
    // line is put together in place and appended once.
    char line[2 * 5 + CellGrid::Layers * 7 + 8];
    char* at = putSmallNumber(line, point.x);
    *at++ = ' ';
    at = putSmallNumber(at, point.y);
    for (const std::int16_t v : values) {
        *at++ = ' ';
        if (v == CellGrid::NoDataValue) {
            std::memcpy(at, "nodata", 6);
            at += 6;
        } else {
            at = putSmallNumber(at, v);
        }
    }
    *at++ = '\n';
    out.append(line, at);
}

void writeProbeLines(const CellGrid& grid, const std::vector<Point>& points, std::ostream& out) {
    // Scattered points each miss the caches; asking for the cells some points ahead lets those
    // waits overlap instead of coming one after another. The text goes out in pieces of a
    // fixed size: a million lines are some 80 MB.
    constexpr std::size_t Ahead = 16;
    constexpr std::size_t Piece = std::size_t{1} << 20;
    std::string text;
    text.reserve(Piece + 256);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i + Ahead < points.size()) {
            const Point& later = points[i + Ahead];
            __builtin_prefetch(grid.cell(later.x, later.y));
        }
        appendProbeLine(text, points[i], cellValues(grid, points[i].x, points[i].y));
        if (text.size() >= Piece) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<CellValues> lineValues(const CellGrid& grid, LineDirection direction, int line) {
    checkLineNumber(line);
    std::vector<CellValues> values(CellGrid::Size);
    for (int position = 1; position <= CellGrid::Size; ++position) {
        const Point cell = lineCell(direction, line, position);
        values[static_cast<std::size_t>(position - 1)] = cellValues(grid, cell.x, cell.y);
    }
    return values;
}

std::string profileCsv(const CellGrid& grid, LineDirection direction, int line) {
    const std::vector<CellValues> values = lineValues(grid, direction, line);
    std::string csv = "position,x,y";
    for (int layer = 1; layer <= CellGrid::Layers; ++layer) {
        csv += ",layer";
        appendNumber(csv, layer);
    }
    csv += "\r\n";
    for (int position = 1; position <= CellGrid::Size; ++position) {
        const Point cell = lineCell(direction, line, position);
        appendNumber(csv, position);
        csv += ',';
        appendNumber(csv, cell.x);
        csv += ',';
        appendNumber(csv, cell.y);
        for (const std::int16_t v : values[static_cast<std::size_t>(position - 1)]) {
            csv += ',';
            if (v != CellGrid::NoDataValue) {
                appendNumber(csv, v);
            }
        }
        csv += "\r\n";
    }
    return csv;
}

} // namespace morvelin
