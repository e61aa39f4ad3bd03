#pragma once

#include "reports/TileLoader.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace morvelin {

// One item of a batch: a file to read, or a folder that could not be taken apart, whose
// message then stands in its place.
struct TileEntry {
    std::string path;
    std::string error;
};

// The arguments with each folder replaced by its files whose names end in ".dat" in any case,
// sorted by name, not looking into subfolders. A folder that cannot be listed, or that holds no
// such file, stays as one entry with the reason; other paths stay as they are, to be read (or
// fail) in their place.
std::vector<TileEntry> expandTiles(const std::vector<std::string>& arguments);

// The bytes one worker holds: its grid, its read buffer and its share of the rest.
constexpr std::size_t WorkerBytes = std::size_t{140} << 20;
// The bytes one worker holds that only reports what a load counted (readTileReport): its read
// buffer and the report, no grid.
constexpr std::size_t ReportWorkerBytes = std::size_t{1} << 20;

// How many workers of `workerBytes` each the memory available now holds (within a limit on the
// address space too), at least 1; 0 when that is not known.
int workersThatFit(std::size_t workerBytes);

// The number of cores, lowered so that that many workers of `workerBytes` each fit in the
// memory available now; at least 1.
int defaultJobs(std::size_t workerBytes = WorkerBytes);

struct JobResult {
    bool failed = false;
    // What the job gives for the output, or the message of its failure.
    std::string text;
    // Lines for standard error that go with it, such as the warnings of a load.
    std::string notes;
};

// One item's work on the loader of the worker that runs it.
using Job = std::function<JobResult(TileLoader& loader, std::size_t item)>;

// Runs `job` for items 0 to count - 1 on `workers` workers (no more than there are items), each
// with a loader of its own, taking the items in order as workers come free. `emit` gets every
// result on the calling thread in item order, as soon as it and all before it are done, so the
// output is the same whatever the number of workers. `done` is called on the calling thread
// whenever more items have finished, with how many. An exception from a job becomes that item's
// failure; one from `emit` stops the batch: the workers finish the items they hold, take no
// more, and the exception goes on. Where the system makes fewer threads than asked, the workers
// that started do the work (the calling thread alone, when none did). Gives the number of
// workers that ran.
int runBatch(std::size_t count, int workers, const Job& job,
             const std::function<void(std::size_t item, JobResult& result)>& emit,
             const std::function<void(std::size_t done)>& done = nullptr);

// The one progress bar of the command line: how much of the work is done, redrawn in place at
// most ten times a second, and drawn only when `shown`. With several items it reads
// "[####......] 3/10 files, 1.2 files/s"; with one, "[####......] 42%". Items that report how far
// they are (part()) fill the bar between whole items. Safe to use from several threads.
class ProgressBar {
public:
    ProgressBar(std::ostream& out, std::size_t total, bool shown);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::size_t done);
    // A function that takes the fraction done of item `item`, 0 to 1; empty when the bar is not
    // shown, so that the work need not report at all.
    std::function<void(double)> part(std::size_t item);
    // Takes the bar off its line, so that other output to the same terminal starts clean; the
    // next update draws it again.
    void clear();

    // Whether a batch of `total` files shows a bar on standard error: when it is a terminal
    // and there are more than a few files.
    static bool wanted(std::size_t total);
    // Whether standard error is a terminal, for work whose every item takes long.
    static bool onTerminal();

private:
    void setPart(std::size_t item, double fraction);
    void drawIfDue();
    void draw();

    std::ostream& out_;
    std::size_t total_;
    bool shown_;
    bool drawn_ = false;
    std::size_t done_ = 0;
    std::vector<double> parts_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

} // namespace morvelin
