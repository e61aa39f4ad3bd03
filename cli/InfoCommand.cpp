/*
 * Prints, for each tile named on the command line or found in a named folder, the lines the log
 * pane shows after opening it, either as text or as one JSON line per tile. The folders are
 * expanded into entries first, and runTiles then gives each entry's index to a worker. Each worker
 * reads only the tile's report and returns its output, without loading the grid.
 */
#include "cli/InfoCommand.h"

#include "cli/TileBatch.h"
#include "reports/Reports.h"

namespace morvelin::cli {

void InfoCommand::addOptions(CLI::App& command) {
    addTilesArgument(command, "DAT files, or folders standing for their files ending in .dat");
    addJsonOption(command, "file");
    addJobsOption(command);
}

void InfoCommand::setup() {
    requireTiles();
}

int InfoCommand::run() {
    const std::vector<TileEntry> entries = expandTiles(tiles());
    const bool asJson = json();
    return runTiles(entries, jobs(ReportWorkerBytes), {asJson, ProgressBar::wanted(entries.size())},
                    [&entries, asJson](TileLoader&, std::size_t item, const auto&) {
                        // The report needs the counts only, so the worker's grid stays
                        // untouched.
                        const TileLoad load = readTileReport(entries[item].path);
                        // The JSON form is a single line from infoJsonLine. The text form ends
                        // each line with a newline, so that the tiles' outputs follow one another.
                        if (asJson) {
                            return JobResult{false, infoJsonLine(load), {}};
                        }
                        std::string text;
                        for (const std::string& line : load.lines) {
                            text += line + "\n";
                        }
                        return JobResult{false, text, {}};
                    });
}

} // namespace morvelin::cli
