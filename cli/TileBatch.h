#pragma once

// Work on many tiles, as info, stats and export do it: several workers at once, each with a
// grid of its own (reports/Batch.h), the output in the order of the tiles whatever the number of
// workers, and one progress bar on standard error.

#include "reports/Batch.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace morvelin::cli {

// One tile's work on the loader of the worker that runs it; `progress`, when not empty, takes
// the fraction of this tile done.
using TileJob = std::function<JobResult(TileLoader& loader, std::size_t item,
                                        const std::function<void(double)>& progress)>;

struct BatchOutput {
    // One JSON line a tile, a failed one as {"file", "error"}; otherwise each tile's text, one
    // empty line between tiles, and failures on standard error.
    bool json = false;
    // Whether the progress bar is drawn.
    bool progressBar = false;
};

// Runs `job` over the entries on `workers` workers and prints each tile's output, and then its
// notes on standard error, in the entries' order. A failure takes its tile's place and makes the
// status 1; the other tiles are still done. Throws an Error when standard output cannot be
// written, at the first tile whose output fails, with no further tile read.
int runTiles(const std::vector<TileEntry>& entries, int workers, const BatchOutput& output,
             const TileJob& job);

// The lines a load warns with, for standard error: the file and its warning.
std::string warningNotes(const TileLoad& load);

// A failed standard output ends the run, with the system's reason as the write gave it.
void checkStandardOutput();

} // namespace morvelin::cli
