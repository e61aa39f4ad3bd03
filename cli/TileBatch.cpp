/*
 * Runs per-tile jobs through runBatch and turns their JobResults into output in the order of the
 * entries. The first lambda runs on a worker and turns an entry that already carries an error into
 * a failed result without calling the job. The second takes each result on the printing side and
 * clears the progress bar before writing, so text is not drawn over it. The third advances the
 * bar; status and anyPrinted are touched only by the second.
 */
#include "cli/TileBatch.h"

#include "base/Error.h"
#include "base/Text.h"
#include "cli/Command.h"
#include "cli/StandardOutput.h"
#include "reports/Reports.h"

#include <iostream>

namespace morvelin::cli {

std::string warningNotes(const TileLoad& load) {
    std::string notes;
    for (const std::string& warning : load.warnings) {
        notes += displayPath(load.path) + ": " + warning + "\n";
    }
    return notes;
}

void checkStandardOutput() {
    const std::string failure = standardOutputFailure();
    if (!failure.empty()) {
        throw Error(failure);
    }
}

int runTiles(const std::vector<TileEntry>& entries, int workers, const BatchOutput& output,
             const TileJob& job) {
    ProgressBar bar(std::cerr, entries.size(), output.progressBar);
    int status = SuccessStatus;
    bool anyPrinted = false;
    runBatch(
        entries.size(), workers,
        [&entries, &job, &bar](TileLoader& loader, std::size_t item) {
            const TileEntry& entry = entries[item];
            if (!entry.error.empty()) {
                // An entry that failed to expand is reported in its own place, with its own error.
                return JobResult{true, entry.error, {}};
            }
            return job(loader, item, bar.part(item));
        },
        [&](std::size_t item, JobResult& result) {
            bar.clear();
            // Notes go to standard error before the result is printed, whether or not the tile
            // failed.
            std::cerr << result.notes;
            if (result.failed) {
                status = FailureStatus;
                if (output.json) {
                    std::cout << errorJsonLine(entries[item].path, result.text);
                } else {
                    // Flushing first keeps earlier tiles' standard output ahead of this error when
                    // both streams reach the same terminal.
                    std::cout.flush();
                    std::cerr << result.text << "\n";
                }
                return;
            }
            if (result.text.empty()) {
                return;
            }
            // In text mode a blank line separates tiles; the first printed tile gets none, and
            // tiles with empty text do not count.
            if (anyPrinted && !output.json) {
                std::cout << "\n";
            }
            std::cout << result.text;
            anyPrinted = true;
        },
        [&bar](std::size_t done) { bar.update(done); });
    // Checked once after all tiles, so a failed standard output throws instead of returning the
    // status.
    checkStandardOutput();
    return status;
}

} // namespace morvelin::cli
