// info, stats, probe and profile: numbers out of tiles, as text or as JSON Lines, for one tile
// or for thousands read by several workers at once.

#include "base/Error.h"
#include "base/OutputFile.h"
#include "base/Text.h"
#include "cli/Commands.h"
#include "reports/Batch.h"
#include "reports/CellValues.h"
#include "reports/LayerList.h"
#include "reports/Reports.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelin::cli {

namespace {

const char* const StatsJobsHelp =
    "files read at once; each worker holds one 126 MB grid, so cap N by memory (about 140 MB a "
    "worker). Default: the number of cores, fewer when the free memory holds fewer workers";
const char* const InfoJobsHelp =
    "files read at once (default: the number of cores); info counts without storing a cell, so "
    "a worker holds no grid, only its 256 KB read buffer";

// The options of info or stats. They are held through a shared_ptr, so the command's callback can
// read them after CLI11 fills them in. jobs, layers and bins stay text until the callback parses
// and checks them.
struct BatchArguments {
    std::vector<std::string> tiles;
    bool json = false;
    std::string jobs;
    std::string layers;
    std::string bins;
    // The memory a worker holds, for the default number of workers.
    std::size_t workerBytes = WorkerBytes;
};

// The options that info and stats share.
void addBatchOptions(CLI::App* command, BatchArguments& arguments, const char* jobsHelp) {
    command->add_option("TILE", arguments.tiles,
                        "DAT files, or folders standing for their files ending in .dat");
    command->add_flag("--json", arguments.json, "one JSON object a file, one line each");
    command->add_option("--jobs", arguments.jobs, jobsHelp)->type_name("N");
}

// With no --jobs, defaultJobs chooses the number of workers from the memory one worker holds:
// WorkerBytes for stats, ReportWorkerBytes for info. A given value must be at least 1, so --jobs 0
// ends the run with an Error rather than a usage error.
int jobsOf(const BatchArguments& arguments) {
    if (arguments.jobs.empty()) {
        return defaultJobs(arguments.workerBytes);
    }
    const int jobs = parseInteger(arguments.jobs);
    if (jobs < 1) {
        throw Error("--jobs " + arguments.jobs + " reads no file at a time: give 1 or more.");
    }
    return jobs;
}

// The lines a load warns with, for standard error: the file and its warning.
std::string warningNotes(const TileLoad& load) {
    // Gives one line for each warning, each starting with the file's display path. A load without
    // warnings gives an empty text, which prints nothing.
    std::string notes;
    for (const std::string& warning : load.warnings) {
        notes += displayPath(load.path) + ": " + warning + "\n";
    }
    return notes;
}

using TileJob = std::function<JobResult(TileLoader& loader, const std::string& path)>;

// A failed standard output ends the run, with the system's reason as the write gave it.
void checkOutput() {
    const std::string failure = standardOutputFailure();
    if (!failure.empty()) {
        throw Error(failure);
    }
}

// Runs `job` over the tiles in argument order and prints each file's output in that order:
// with --json one line a file, a failed one as {"file", "error"}; without it the text blocks
// separated by one empty line, and the failures on standard error. Any failure makes the
// status 1; the other files are still done.

void runTiles(const std::vector<TileEntry>& entries, const BatchArguments& arguments,
              const TileJob& job) {
    // The number of workers is worked out, and so --jobs is checked, before any tile is read.
    const int jobs = jobsOf(arguments);
    ProgressBar bar(std::cerr, entries.size(), ProgressBar::wanted(entries.size()));
    bool anyPrinted = false;
    // The first callback produces one item's JobResult with a worker's loader. The second prints a
    // finished result. The third moves the progress bar forward.
    runBatch(
        entries.size(), jobs,
        [&entries, &job](TileLoader& loader, std::size_t item) {
            const TileEntry& entry = entries[item];
            // An entry that expandTiles gave an error is never loaded: its error text becomes the
            // failure's text.
            if (!entry.error.empty()) {
                return JobResult{true, entry.error, {}};
            }
            return job(loader, entry.path);
        },
        [&](std::size_t item, JobResult& result) {
            // The bar is cleared before anything is written, so notes and output never land in the
            // middle of a drawn bar line.
            bar.clear();
            std::cerr << result.notes;
            if (result.failed) {
                // The failure status is kept while the remaining files still run; nothing here
                // sets it back to success.
                exitStatus() = FailureStatus;
                if (arguments.json) {
                    std::cout << jsonLine(errorJson(entries[item].path, result.text));
                } else {
                    // Standard output is flushed before the error is written to standard error, so
                    // when both streams go to one terminal the failure shows after the earlier
                    // files' output.
                    std::cout.flush();
                    std::cerr << result.text << "\n";
                }
                return;
            }
            // One empty line goes between text blocks. The first block printed, not the first
            // file, gets none, so a failed first file leaves no leading blank line. JSON lines
            // need no separator.
            if (anyPrinted && !arguments.json) {
                std::cout << "\n";
            }
            std::cout << result.text;
            anyPrinted = true;
        },
        [&bar](std::size_t done) { bar.update(done); });
    // A failed write to standard output is turned into an Error only after every file has been
    // done.
    checkOutput();
}

void addInfo(CLI::App& app) {
    auto arguments = std::make_shared<BatchArguments>();
    CLI::App* info =
        addCommand(app, "info", "the log pane's lines after \"Open DAT\" on each TILE");
    // info's workers hold a read buffer and no grid, so the default number of workers is sized by
    // ReportWorkerBytes rather than WorkerBytes.
    arguments->workerBytes = ReportWorkerBytes;
    addBatchOptions(info, *arguments, InfoJobsHelp);
    info->callback([info, arguments] {
        checkArguments(*info);
        // With no TILE, the run stops with a usage error before any work starts.
        if (arguments->tiles.empty()) {
            throw UsageError{"wrong number of arguments"};
        }
        const bool json = arguments->json;
        runTiles(expandTiles(arguments->tiles), *arguments,
                 [json](TileLoader& /*loader*/, const std::string& path) {
                     // The report needs the counts only, so the worker's grid stays untouched.
                     const TileLoad load = readTileReport(path);
                     if (json) {
                         return JobResult{false, jsonLine(infoJson(load)), {}};
                     }
                     std::string text;
                     for (const std::string& line : load.lines) {
                         text += line + "\n";
                     }
                     return JobResult{false, text, {}};
                 });
    });
}

void addStats(CLI::App& app) {
    auto arguments = std::make_shared<BatchArguments>();
    CLI::App* stats =
        addCommand(app, "stats", "valid and NoData counts, min, max, mean and stddev of layers");
    addBatchOptions(stats, *arguments, StatsJobsHelp);
    stats
        ->add_option("--layers", arguments->layers, "the layers, as 1-10 or 1,3,5-7 (default 1-15)")
        ->type_name("LIST");
    stats
        ->add_option("--histogram", arguments->bins,
                     "also count the valid values in BINS equal bins over [min, max]")
        ->type_name("BINS");
    stats->callback([stats, arguments] {
        checkArguments(*stats);
        if (arguments->tiles.empty()) {
            throw UsageError{"wrong number of arguments"};
        }
        // Both are checked before any file is read.
        const std::vector<int> layers =
            arguments->layers.empty() ? allLayers() : parseLayerList(arguments->layers);
        int bins = 0;
        if (!arguments->bins.empty()) {
            bins = parseInteger(arguments->bins);
            checkHistogramBins(bins);
        }
        const bool json = arguments->json;
        const std::vector<TileEntry> entries = expandTiles(arguments->tiles);
        // A File Name line heads each text block only when there are two or more files, so a
        // single tile's output is the table alone.
        const bool named = entries.size() > 1;
        runTiles(
            entries, *arguments,
            [json, named, &layers, bins](TileLoader& loader, const std::string& path) {
                // loader.load fills the worker's grid, and the reports are then computed from that
                // grid.
                const TileLoad load = loader.load(path);
                const std::vector<LayerReport> reports = layerReports(loader.grid(), layers, bins);
                if (json) {
                    // Warnings travel as notes to standard error, so each line on standard output
                    // stays one JSON object.
                    return JobResult{false, jsonLine(statsJson(path, reports)), warningNotes(load)};
                }
                return JobResult{
                    false,
                    (named ? "File Name: " + displayPath(path) + "\n" : std::string()) +
                        statsText(reports),
                    warningNotes(load)};
            });
    });
}

// All of standard input; a million points are a few megabytes.
std::string readStandardInput() {
    std::string text;
    struct stat info {};
    // Only a regular file has a size worth reserving for. A pipe or a terminal lets the text grow
    // as chunks arrive.
    if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
        text.reserve(static_cast<std::size_t>(info.st_size));
    }
    char chunk[1 << 16];
    // fread returns 0 both at the end of input and on an error; the ferror check below tells the
    // two apart.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) {
        text.append(chunk, got);
    }
    if (std::ferror(stdin)) {
        throw Error("Cannot read the points from standard input.");
    }
    return text;
}

// The arguments of probe and profile. numbers holds probe's X Y pairs as text, while direction,
// line and output are used by profile only.
struct CellArguments {
    std::string file;
    std::vector<std::string> numbers;
    std::string direction;
    std::string line;
    bool json = false;
    std::string output;
};

void addProbe(CLI::App& app) {
    auto arguments = std::make_shared<CellArguments>();
    CLI::App* probe = addCommand(app, "probe",
                                 "the 15 layers of cells (x 0 to 2047 west to east, y 0 to 2047 "
                                 "north to south); without X Y, one \"X Y\" a line from "
                                 "standard input");
    probe->add_option("TILE", arguments->file, "the DAT tile to load");
    probe->add_option("POINTS", arguments->numbers, "the cells, as pairs X Y")->type_name("X Y");
    probe->add_flag("--json", arguments->json, "one JSON object a point, one line each");
    probe->callback([probe, arguments] {
        checkArguments(*probe);
        // An odd count of numbers leaves the last X without its Y.
        if (arguments->file.empty() || arguments->numbers.size() % 2 != 0) {
            throw UsageError{"wrong number of arguments"};
        }
        std::vector<Point> points;
        // Each pair is parsed and checked as a point before the tile is loaded, so a bad
        // coordinate stops the run before any reading.
        for (std::size_t i = 0; i < arguments->numbers.size(); i += 2) {
            points.push_back(checkedPoint(parseInteger(arguments->numbers[i]),
                                          parseInteger(arguments->numbers[i + 1])));
        }
        // Points are read from standard input only when none were given on the command line;
        // "probe TILE" alone reads lines such as "10 20".
        if (arguments->numbers.empty()) {
            points = parsePoints(readStandardInput(), "standard input");
        }
        TileLoader loader;
        // Load warnings go to standard error, which keeps standard output for the cells' values.
        std::cerr << warningNotes(loader.load(arguments->file));
        if (!arguments->json) {
            writeProbeLines(loader.grid(), points, std::cout);
        } else {
            std::string text;
            for (const Point& point : points) {
                text += jsonLine(probeJson(point, cellValues(loader.grid(), point.x, point.y)));
                // The JSON text is written out each time it reaches 1 MiB (1 << 20 bytes), so a
                // million points never build one string holding all their lines.
                if (text.size() >= (std::size_t{1} << 20)) {
                    std::cout << text;
                    text.clear();
                }
            }
            std::cout << text;
        }
        checkOutput();
    });
}

void addProfile(CLI::App& app) {
    auto arguments = std::make_shared<CellArguments>();
    CLI::App* profile = addCommand(
        app, "profile",
        "the 15 layers of the 2048 cells along line N as CSV: ns N is x = N - 1 north to south, "
        "we N is y = N - 1 west to east");
    profile->add_option("TILE", arguments->file, "the DAT tile to load");
    profile->add_option("DIRECTION", arguments->direction,
                        "ns (north to south) or we (west to east)");
    profile->add_option("N", arguments->line, "the line, 1 to 2048");
    CLI::Option* output = profile
                              ->add_option("-o", arguments->output,
                                           "the CSV file to write (default: standard output)")
                              ->type_name("OUT.csv");
    profile->callback([profile, arguments, output] {
        checkArguments(*profile);
        // An empty name is a mistake in a script, not a wish for standard output.
        if (output->count() > 0 && arguments->output.empty()) {
            throw UsageError{"-o needs a value"};
        }
        if (arguments->file.empty() || arguments->line.empty()) {
            throw UsageError{"wrong number of arguments"};
        }
        const std::string& direction = arguments->direction;
        if (direction != "ns" && direction != "we") {
            throw UsageError{"the direction is ns or we, not " + direction};
        }
        // The line is checked before the load, as the window checks it before it logs.
        const int line = parseInteger(arguments->line);
        checkLine(line);
        // Only a named output file can clash with the tile; standard output is not compared.
        if (!arguments->output.empty()) {
            refuseSameFile(arguments->file, arguments->output);
        }
        TileLoader loader;
        std::cerr << warningNotes(loader.load(arguments->file));
        const std::string csv = profileCsv(
            loader.grid(), direction == "ns" ? LineDirection::NorthSouth : LineDirection::WestEast,
            line);
        // With no -o, the CSV goes to standard output and that write is checked. With -o, it goes
        // through writeFileAtomically.
        if (arguments->output.empty()) {
            std::cout << csv;
            checkOutput();
            return;
        }
        writeFileAtomically(arguments->output, std::vector<std::uint8_t>(csv.begin(), csv.end()));
    });
}

} // namespace

// Registers the four report commands on app. Each command keeps its arguments in a shared_ptr held
// by its callback, so they outlive this call.
void addReportCommands(CLI::App& app) {
    addInfo(app);
    addStats(app);
    addProbe(app);
    addProfile(app);
}

} // namespace morvelin::cli
