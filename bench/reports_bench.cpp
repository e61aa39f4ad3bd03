// Speed of the numbers out of a tile, each with the baseline that bounds it from below.

#include "dat/SampleTile.h"
#include "reports/CellValues.h"
#include "reports/Statistics.h"
#include "reports/TileLoader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <spawn.h>
#include <streambuf>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvelin;

// The sample tile on disk, removed at exit.
struct SampleFile {
    std::string path = "/tmp/morvelin-reports-bench-" + std::to_string(getpid()) + ".dat";
    SampleFile() {
        const std::vector<std::uint8_t> bytes = makeSampleTile(1);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~SampleFile() { std::remove(path.c_str()); }
};

const std::string& samplePath() {
    static SampleFile file;
    return file.path;
}

TileLoader& loaded() {
    static TileLoader loader;
    static bool once = (loader.load(samplePath()), true);
    (void)once;
    return loader;
}

void BM_StatsAllLayers(benchmark::State& state) {
    const CellGrid& grid = loaded().grid();
    for (auto _ : state) {
        benchmark::DoNotOptimize(layerStatistics(grid));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(CellGrid::ByteCount));
}

// The floor for the statistics: every value of the grid added once into one 64-bit sum.
void BM_BaselineSumGrid(benchmark::State& state) {
    const CellGrid& grid = loaded().grid();
    const std::int16_t* values = grid.cell(0, 0);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < CellGrid::ValueCount; ++i) {
            sum += values[i];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(CellGrid::ByteCount));
}

// A million points spread over the tile, one "X Y" pair a line.
const std::string& millionPoints() {
    static const std::string text = [] {
        std::string t;
        std::uint32_t state = 99;
        for (int i = 0; i < 1000000; ++i) {
            state = state * 1103515245u + 12345u;
            const std::uint32_t x = (state >> 8) % 2048;
            state = state * 1103515245u + 12345u;
            const std::uint32_t y = (state >> 8) % 2048;
            t += std::to_string(x) + ' ' + std::to_string(y) + '\n';
        }
        return t;
    }();
    return text;
}

// Counts what is written to it and keeps nothing, like output sent to /dev/null.
class CountingBuffer : public std::streambuf {
public:
    std::size_t bytes = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize count) override {
        bytes += static_cast<std::size_t>(count);
        return count;
    }
    int_type overflow(int_type c) override {
        ++bytes;
        return c;
    }
};

// What probe does after the load for a million points read from standard input: parse them,
// look up their cells and write the output lines.
void BM_ProbeMillionPointsCore(benchmark::State& state) {
    const CellGrid& grid = loaded().grid();
    const std::string& input = millionPoints();
    CountingBuffer counter;
    std::ostream out(&counter);
    for (auto _ : state) {
        counter.bytes = 0;
        writeProbeLines(grid, parsePoints(input, "standard input"), out);
    }
    state.counters["output_MB"] = static_cast<double>(counter.bytes) / 1e6;
}

// A run of the program itself: its wall time and peak resident memory.
struct ChildRun {
    double seconds = 0;
    double peakMegabytes = 0;
    int status = -1;
};

// Runs morvelin-cli with the arguments, standard input from `input` (or /dev/null) and standard
// output thrown away, under /usr/bin/time for its peak memory: a child that this process forks
// or spawns itself counts this process's pages in its peak until it execs.
ChildRun runCli(const std::vector<std::string>& arguments, const std::string& input = "") {
    static const std::string peakFile =
        "/tmp/morvelin-reports-bench-" + std::to_string(getpid()) + ".peak";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> command{"/usr/bin/time", "-f", "%M", "-o", peakFile, MORVELIN_CLI};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (const std::string& a : command) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    double kilobytes = 0;
    std::ifstream(peakFile) >> kilobytes;
    std::remove(peakFile.c_str());
    run.peakMegabytes = kilobytes * 1024.0 / 1e6;
    return run;
}

// The million points as a file, to be standard input.
const std::string& millionPointsFile() {
    struct File {
        std::string path = "/tmp/morvelin-reports-bench-" + std::to_string(getpid()) + ".points";
        File() { std::ofstream(path, std::ios::binary) << millionPoints(); }
        ~File() { std::remove(path.c_str()); }
    };
    static File file;
    return file.path;
}

// The whole command, load included, for a million points from standard input; the baseline
// is the same process for no points at all: start, load, exit.
void BM_ProbeMillionPointsCli(benchmark::State& state) {
    const bool points = state.range(0) == 1;
    const std::string& input = points ? millionPointsFile() : std::string();
    const std::vector<std::string> arguments{"probe", samplePath()};
    ChildRun run;
    for (auto _ : state) {
        run = runCli(arguments, input);
        state.SetIterationTime(run.seconds);
    }
    if (run.status != 0) {
        state.SkipWithError("morvelin-cli probe failed");
    }
    state.SetLabel(points ? "1,000,000 points" : "no points (the load alone)");
}

// 200 copies of the sample tile in a folder of their own, removed at exit.
const std::string& twoHundredCopies() {
    struct Copies {
        std::string path = "/tmp/morvelin-reports-bench-" + std::to_string(getpid()) + "-copies";
        Copies() {
            std::filesystem::create_directories(path);
            const std::vector<std::uint8_t> bytes = makeSampleTile(1);
            // Each copy goes to the disk before any run, so that no write-back of 1.2 GB runs
            // alongside the measurements.
            for (int i = 0; i < 200; ++i) {
                const std::string copy = path + "/copy-" + std::to_string(1000 + i) + ".dat";
                const int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0 ||
                    write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
                    std::perror(copy.c_str());
                }
                fsync(fd);
                close(fd);
            }
        }
        ~Copies() { std::filesystem::remove_all(path); }
    };
    static Copies copies;
    return copies.path;
}

void BM_InfoJsonTwoHundredTiles(benchmark::State& state) {
    const std::string jobs = std::to_string(state.range(0));
    const std::vector<std::string> arguments{"info", twoHundredCopies(), "--json", "--jobs", jobs};
    runCli(arguments);
    ChildRun run;
    double seconds = 0;
    for (auto _ : state) {
        run = runCli(arguments);
        state.SetIterationTime(run.seconds);
        seconds += run.seconds;
    }
    if (run.status != 0) {
        state.SkipWithError("morvelin-cli info failed");
    }
    state.counters["files_per_s"] = 200.0 * static_cast<double>(state.iterations()) / seconds;
    state.counters["peak_MB"] = run.peakMegabytes;
    state.SetLabel("--jobs " + jobs);
}

BENCHMARK(BM_StatsAllLayers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineSumGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeMillionPointsCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeMillionPointsCli)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoJsonTwoHundredTiles)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
