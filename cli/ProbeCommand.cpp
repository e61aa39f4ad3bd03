/*
 * Prints the 15 layers at cells of one tile. The cells come as X Y pairs on the command line or,
 * when none are given, from standard input. setup() checks the argument count, run() checks and
 * parses the points, loads the tile, and writes text lines or JSON Lines.
 */
#include "cli/ProbeCommand.h"

#include "base/Error.h"
#include "base/Text.h"
#include "cli/TileBatch.h"
#include "reports/CellValues.h"
#include "reports/Reports.h"

#include <cstdio>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelin::cli {

namespace {

// All of standard input; a million points are a few megabytes.
std::string readStandardInput() {
    std::string text;
    struct stat info {};
    // For a file redirected to standard input, the string is reserved at the file's size, so
    // appending never grows it again.
    if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
        text.reserve(static_cast<std::size_t>(info.st_size));
    }
    char chunk[1 << 16];
    // Reads 64 KiB at a time until fread gives 0, which is both end of file and error; ferror then
    // tells the two apart.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) {
        text.append(chunk, got);
    }
    if (std::ferror(stdin)) {
        throw Error("Cannot read the points from standard input.");
    }
    return text;
}

} // namespace

void ProbeCommand::addOptions(CLI::App& command) {
    command.add_option("TILE", file_, "the DAT tile to load");
    command.add_option("POINTS", numbers_, "the cells, as pairs X Y")->type_name("X Y");
    addJsonOption(command, "point");
}

void ProbeCommand::setup() {
    // An odd count leaves an X without its Y; no numbers at all is allowed and means standard
    // input.
    if (file_.empty() || numbers_.size() % 2 != 0) {
        throw UsageError("wrong number of arguments");
    }
}

int ProbeCommand::run() {
    std::vector<Point> points;
    for (std::size_t i = 0; i < numbers_.size(); i += 2) {
        points.push_back(checkedPoint(parseInteger(numbers_[i]), parseInteger(numbers_[i + 1])));
    }
    // Standard input is read only when the command line named no cell.
    if (numbers_.empty()) {
        points = parsePoints(readStandardInput(), "standard input");
    }
    TileLoader loader;
    std::cerr << warningNotes(loader.load(file_));
    if (!json()) {
        writeProbeLines(loader.grid(), points, std::cout);
    } else {
        std::string text;
        for (const Point& point : points) {
            text += probeJsonLine(point, cellValues(loader.grid(), point.x, point.y));
            // The JSON is written out every 1 MiB, so a million points never sit in memory as one
            // string.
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
