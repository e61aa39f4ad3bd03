/*
 * Writes one line of a tile as CSV. setup() checks the arguments and the direction word. run()
 * checks the line number before loading the tile, builds the CSV in memory, and writes it to
 * standard output or, with -o, to a file.
 */
#include "cli/ProfileCommand.h"

#include "base/OutputFile.h"
#include "base/Text.h"
#include "cli/TileBatch.h"
#include "reports/CellValues.h"

#include <iostream>

namespace morvelin::cli {

void ProfileCommand::addOptions(CLI::App& command) {
    command.add_option("TILE", file_, "the DAT tile to load");
    command.add_option("DIRECTION", direction_, "ns (north to south) or we (west to east)");
    command.add_option("N", line_, "the line, 1 to 2048");
    addOutputOption(command, "OUT.csv", "the CSV file to write (default: standard output)");
}

void ProfileCommand::setup() {
    refuseEmptyOutput();
    if (file_.empty() || line_.empty()) {
        throw UsageError("wrong number of arguments");
    }
    // directionOfWord gives no value for a word other than ns or we.
    if (!directionOfWord(direction_)) {
        throw UsageError("the direction is ns or we, not " + direction_);
    }
}

int ProfileCommand::run() {
    // The line is checked before the load, as the window checks it before it logs.
    const int line = parseInteger(line_);
    checkLineNumber(line);
    // Standard output cannot clash with the tile, so only a named output is compared with it.
    if (!output().empty()) {
        refuseSameFile(file_, output());
    }
    TileLoader loader;
    std::cerr << warningNotes(loader.load(file_));
    // setup() has already refused any word directionOfWord does not know, so the value is present
    // here.
    const std::string csv = profileCsv(loader.grid(), *directionOfWord(direction_), line);
    if (output().empty()) {
        std::cout << csv;
        checkStandardOutput();
        return SuccessStatus;
    }
    // The CSV follows the Replace rule: an existing file is replaced only once the new one is
    // whole.
    writeFileAtomically(output(), std::vector<std::uint8_t>(csv.begin(), csv.end()));
    return SuccessStatus;
}

} // namespace morvelin::cli
