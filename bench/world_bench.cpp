// Speed of a world of tiles: the VRT of 10,000 tiles against gdalbuildvrt over the same files
// through the DAT driver, the overview of 64 tiles on one and two workers against one tile's
// load and reduction measured alone, and stats --total of the 64 tiles against the per-file
// stats of the same run.

#include "dat/SampleTile.h"
#include "reports/TileLoader.h"
#include "world/Overview.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvelin;

// Runs a program to its end with its output thrown away; gives the wall time, or a negative
// time when it failed.
double runTimed(const std::vector<std::string>& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : command) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// A folder of the benchmark's own, removed at exit.
struct Folder {
    std::string path;
    explicit Folder(const std::string& name)
        : path("/tmp/morvelin-world-bench-" + std::to_string(getpid()) + "-" + name) {
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// 10,000 tiles of 100 x 100 map names, each a whole tile of ground blocks by its header and its
// size, the blocks themselves a hole in a sparse file: what the world and gdalbuildvrt read of a
// tile is its header and its size.
const Folder& tenThousandTiles() {
    static const Folder folder = [] {
        Folder made("sparse");
        for (int row = 0; row < 100; ++row) {
            for (int column = 0; column < 100; ++column) {
                const std::string path =
                    made.path + "/" + std::to_string(column) + "_" + std::to_string(row) + ".dat";
                std::uint8_t header[18] = {
                    static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row), 1, 0, 0, 8};
                // Fixed and ground blocks: 65,536 each, little-endian at 10 and 14.
                header[12] = 1;
                header[16] = 1;
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0 || write(fd, header, sizeof header) != sizeof header ||
                    ftruncate(fd, 18 + 6 * 65536) != 0) {
                    std::perror(path.c_str());
                }
                close(fd);
            }
        }
        std::ofstream list(made.path + ".list");
        for (const auto& entry : std::filesystem::directory_iterator(made.path)) {
            list << entry.path().string() << "\n";
        }
        return made;
    }();
    return folder;
}

void BM_WorldTenThousandTiles(benchmark::State& state) {
    const std::string vrt = tenThousandTiles().path + ".vrt";
    for (auto _ : state) {
        const double seconds =
            runTimed({MORVELIN_CLI, "world", tenThousandTiles().path, "-o", vrt});
        if (seconds < 0) {
            state.SkipWithError("morvelin-cli world failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["vrt_MB"] = static_cast<double>(std::filesystem::file_size(vrt)) / 1e6;
    std::filesystem::remove(vrt);
}

// gdalbuildvrt over the same files, opening each through the DAT driver's plugin.
void BM_BaselineGdalbuildvrt(benchmark::State& state) {
#if defined(MORVELIN_GDAL_PLUGIN_DIR)
    setenv("GDAL_DRIVER_PATH", MORVELIN_GDAL_PLUGIN_DIR, 1);
#endif
    if (std::getenv("GDAL_DRIVER_PATH") == nullptr) {
        state.SkipWithError("no DAT driver: the plugin gdal_MORVELIN is not built here and "
                            "GDAL_DRIVER_PATH is not set");
        return;
    }
    const std::string vrt = tenThousandTiles().path + "-gdal.vrt";
    for (auto _ : state) {
        const double seconds = runTimed({MORVELIN_GDALBUILDVRT, "-overwrite", "-input_file_list",
                                         tenThousandTiles().path + ".list", vrt});
        if (seconds < 0) {
            state.SkipWithError("gdalbuildvrt failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove(vrt);
}

// 64 sample tiles of one world, 8 x 8 map names.
const Folder& sixtyFourTiles() {
    static const Folder folder = [] {
        Folder made("tiles");
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                const std::vector<std::uint8_t> bytes = makeWorldSampleTile(7, column, row);
                const std::string path =
                    made.path + "/" + std::to_string(column) + "_" + std::to_string(row) + ".dat";
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0 ||
                    write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
                    std::perror(path.c_str());
                }
                // On the disk before any run, so that no write-back runs beside them.
                fsync(fd);
                close(fd);
            }
        }
        return made;
    }();
    return folder;
}

// The overview of the 64 tiles on N workers: tiles a second. The picture is kept small (64
// cells a pixel, 256 x 256) so that the run is the tiles' work; the default picture of 4096 x
// 4096 adds its drawing and its PNG.
void BM_OverviewSixtyFourTiles(benchmark::State& state) {
    const std::string jobs = std::to_string(state.range(0));
    const std::string cells = std::to_string(state.range(1));
    const std::string png = sixtyFourTiles().path + ".png";
    double seconds = 0;
    for (auto _ : state) {
        const double run = runTimed({MORVELIN_CLI, "overview", sixtyFourTiles().path, "-o", png,
                                     "--jobs", jobs, "--cells-per-pixel", cells});
        if (run < 0) {
            state.SkipWithError("morvelin-cli overview failed");
            break;
        }
        state.SetIterationTime(run);
        seconds += run;
    }
    state.counters["tiles_per_s"] = 64.0 * static_cast<double>(state.iterations()) / seconds;
    state.counters["ms_per_tile"] =
        1000 * seconds / (64.0 * static_cast<double>(state.iterations()));
    state.SetLabel("--jobs " + jobs + " --cells-per-pixel " + cells);
    std::filesystem::remove(png);
}

// One tile's load and its reduction, in this process, a tile after another: what each tile of
// the overview costs at least.
void BM_BaselineLoadAndReduceTile(benchmark::State& state) {
    const int cells = static_cast<int>(state.range(0));
    TileLoader loader;
    const int side = 2048 / cells;
    std::vector<std::int16_t> reduced(static_cast<std::size_t>(side * side));
    int tile = 0;
    for (auto _ : state) {
        const std::string path = sixtyFourTiles().path + "/" + std::to_string(tile % 8) + "_" +
                                 std::to_string(tile / 8 % 8) + ".dat";
        loader.load(path);
        reduceLayer(loader.grid(), 1, cells, reduced.data(), static_cast<std::size_t>(side));
        benchmark::DoNotOptimize(reduced.data());
        ++tile;
    }
    state.SetLabel("--cells-per-pixel " + std::to_string(cells));
}

// stats of the 64 tiles on N workers, added up (--total) or a row for each file: what adding up
// costs beside reading the tiles.
void statsOfSixtyFour(benchmark::State& state, bool total) {
    const std::string jobs = std::to_string(state.range(0));
    std::vector<std::string> command = {MORVELIN_CLI, "stats",  sixtyFourTiles().path,
                                        "--json",     "--jobs", jobs};
    if (total) {
        command.emplace_back("--total");
    }
    double seconds = 0;
    for (auto _ : state) {
        const double run = runTimed(command);
        if (run < 0) {
            state.SkipWithError("morvelin-cli stats failed");
            break;
        }
        state.SetIterationTime(run);
        seconds += run;
    }
    state.counters["ms_per_tile"] =
        1000 * seconds / (64.0 * static_cast<double>(state.iterations()));
    state.SetLabel("--jobs " + jobs);
}

void BM_StatsTotalSixtyFourTiles(benchmark::State& state) {
    statsOfSixtyFour(state, true);
}

void BM_BaselineStatsPerFileSixtyFourTiles(benchmark::State& state) {
    statsOfSixtyFour(state, false);
}

BENCHMARK(BM_WorldTenThousandTiles)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineGdalbuildvrt)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewSixtyFourTiles)
    ->Args({1, 64})
    ->Args({2, 64})
    ->Args({2, 4})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineLoadAndReduceTile)->Arg(64)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsTotalSixtyFourTiles)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineStatsPerFileSixtyFourTiles)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
