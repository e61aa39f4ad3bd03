#include "cli/ProbeCommand.h"

#include "base/Error.h"
#include "base/Text.h"
#include "cli/TileBatch.h"
#include "reports/CellValues.h"
#include "reports/Reports.h"

#include <cstdio>
#include <iostream>

namespace morvelin::cli {

namespace {

// The points of standard input, read as they come: only the points are kept, eight bytes each,
// never the text (two million points are 2 GB of it at most).
std::vector<Point> readStandardInputPoints() {
    // No line of a point is anywhere near this long; a longer one is refused when it ends.
    constexpr std::size_t LongestLine = 1 << 20;
    const std::string source = "standard input";
    std::vector<Point> points;
    std::size_t lineNumber = 0;
    std::string pending;
    char chunk[1 << 16];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) {
        pending.append(chunk, got);
        const std::size_t lastNewline = pending.rfind('\n');
        if (lastNewline == std::string::npos) {
            if (pending.size() > LongestLine) {
                throw Error("Line " + decimal(static_cast<std::int64_t>(lineNumber + 1)) + " of " +
                            source + ": " + shownText(pending, '"') +
                            " is not a point: give x and y as two integers.");
            }
            continue;
        }
        addPoints(std::string_view(pending).substr(0, lastNewline + 1), source, lineNumber, points);
        pending.erase(0, lastNewline + 1);
    }
    if (std::ferror(stdin)) {
        throw Error("Cannot read the points from standard input.");
    }
    addPoints(pending, source, lineNumber, points);
    return points;
}

} // namespace

void ProbeCommand::addOptions(CLI::App& command) {
    command.add_option("TILE", file_, "the DAT tile to load");
    command.add_option("POINTS", numbers_, "the cells, as pairs X Y")->type_name("X Y");
    addJsonOption(command, "point");
}

void ProbeCommand::setup() {
    if (file_.empty() || numbers_.size() % 2 != 0) {
        throw UsageError("wrong number of arguments");
    }
}

int ProbeCommand::run() {
    std::vector<Point> points;
    for (std::size_t i = 0; i < numbers_.size(); i += 2) {
        points.push_back(checkedPoint(parseInteger(numbers_[i]), parseInteger(numbers_[i + 1])));
    }
    if (numbers_.empty()) {
        points = readStandardInputPoints();
    }
    TileLoader loader;
    std::cerr << warningNotes(loader.load(file_));
    if (!json()) {
        writeProbeLines(loader.grid(), points, std::cout);
    } else {
        std::string text;
        for (const Point& point : points) {
            text += probeJsonLine(point, cellValues(loader.grid(), point.x, point.y));
            if (text.size() >= (std::size_t{1} << 20)) {
                std::cout << text;
                text.clear();
            }
        }
        std::cout << text;
    }
    checkStandardOutput();
    return SuccessStatus;
}

} // namespace morvelin::cli
