#include "cli/StatsCommand.h"

#include "base/Text.h"
#include "cli/TileBatch.h"
#include "reports/Reports.h"

namespace morvelin::cli {

void StatsCommand::addOptions(CLI::App& command) {
    addTilesArgument(command, "DAT files, or folders standing for their files ending in .dat");
    addJsonOption(command, "file");
    addJobsOption(command);
    addLayersOption(command, "the layers, as 1-10 or 1,3,5-7 (default 1-15)");
    command
        .add_option("--histogram", bins_,
                    "also count the valid values in BINS equal bins over [min, max]")
        ->type_name("BINS");
}

void StatsCommand::setup() {
    requireTiles();
}

int StatsCommand::run() {
    // The layers and bins are checked before any file is read. The table lists the layers in
    // ascending order, each once, however the list names them.
    const std::vector<int> layers = layersAscending();
    int bins = 0;
    if (!bins_.empty()) {
        bins = parseInteger(bins_);
        checkHistogramBins(bins);
    }
    const bool asJson = json();
    const std::vector<TileEntry> entries = expandTiles(tiles());
    const bool named = entries.size() > 1;
    return runTiles(
        entries, jobs(WorkerBytes), {asJson, ProgressBar::wanted(entries.size())},
        [&](TileLoader& loader, std::size_t item, const auto&) {
            const std::string& path = entries[item].path;
            const TileLoad load = loader.load(path);
            const std::vector<LayerReport> reports = layerReports(loader.grid(), layers, bins);
            if (asJson) {
                return JobResult{false, statsJsonLine(path, reports), warningNotes(load)};
            }
            return JobResult{false,
                             (named ? "File Name: " + displayPath(path) + "\n" : std::string()) +
                                 statsText(reports),
                             warningNotes(load)};
        });
}

} // namespace morvelin::cli
