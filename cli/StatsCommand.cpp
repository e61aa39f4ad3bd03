/*
 * Implements stats over many tiles. setup requires tiles and refuses --sums unless both --total
 * and --json are given. run parses the layers and the bins, then takes one of two paths. Without
 * --total, runTiles prints one report for each tile. With --total, every tile is added into a
 * single StatisticsTotal, and only that total is printed.
 */
#include "cli/StatsCommand.h"

#include "base/Text.h"
#include "cli/TileBatch.h"
#include "reports/Reports.h"
#include "reports/Totals.h"

#include <iostream>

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
    command.add_flag("--total", total_,
                     "add all the tiles up and print only that: one table, or with --json one "
                     "object {\"files\": N, \"layers\": [...]} (exact integer sums: the same "
                     "whatever the order and the number of workers)");
    command.add_flag("--sums", sums_,
                     "with --total --json: each layer also gives its exact \"sum\" and "
                     "\"sum_of_squares\", integers that totals of several runs add up by (as "
                     "python/morvelin_dask.py does)");
}

void StatsCommand::setup() {
    requireTiles();
    if (sums_ && !(total_ && json())) {
        throw UsageError("--sums needs --total and --json");
    }
}

int StatsCommand::run() {
    // The layers and bins are checked before any file is read. The table lists the layers in
    // ascending order, each once, however the list names them.
    const std::vector<int> layers = layersAscending();
    // Zero bins means no histogram; a given count is checked before any file is read.
    int bins = 0;
    if (!bins_.empty()) {
        bins = parseInteger(bins_);
        checkHistogramBins(bins);
    }
    if (total_) {
        return runTotal(layers, bins);
    }
    const bool asJson = json();
    const std::vector<TileEntry> entries = expandTiles(tiles());
    // A File Name line is added only when there are several files.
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

int StatsCommand::runTotal(const std::vector<int>& layers, int bins) {
    const std::vector<TileEntry> entries = expandTiles(tiles());
    // Every job adds its tile's grid into this one total, so the jobs return no text of their own;
    // only their warnings come back, as notes.
    StatisticsTotal total(layers, bins);
    // Failures are named on standard error even with --json, which prints the one total.
    const int status =
        runTiles(entries, jobs(WorkerBytes), {false, ProgressBar::wanted(entries.size())},
                 [&](TileLoader& loader, std::size_t item, const auto&) {
                     const TileLoad load = loader.load(entries[item].path);
                     total.add(loader.grid());
                     return JobResult{false, {}, warningNotes(load)};
                 });
    // The total is printed once all files are done, even when some failed; `status` is still
    // returned, so those failures reach the exit status.
    std::cout << (json() ? totalJsonLine(total.files(), total.layers(), total.histograms(), sums_)
                         : totalText(total.layers(), total.histograms()));
    checkStandardOutput();
    return status;
}

} // namespace morvelin::cli
