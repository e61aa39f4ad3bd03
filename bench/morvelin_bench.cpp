// Speed and memory of the viewer's work, each with the baseline that bounds it from below.
// Run: ./scripts/bench.sh   (Release build, one process, all benchmarks)

#include "app/ImageControl.h"
#include "bench/Launcher.h"
#include "dat/DatReader.h"
#include "dat/DatWriter.h"
#include "dat/SampleTile.h"
#include "views/Views.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvelin;

enum class Kind { Ground, Full, Var };

// A tile of `blocks` blocks of one kind; var blocks carry 8 values a cell.
std::vector<std::uint8_t> tileOf(Kind kind, int blocks) {
    DatWriter out;
    out.header(0, 0, 0, 0);
    for (int n = 0; n < blocks; ++n) {
        switch (kind) {
        case Kind::Ground:
            out.ground(static_cast<std::int16_t>(n & 0x3FFF), 5);
            break;
        case Kind::Full:
            out.full([n](int i) { return (n + i) & 0x3FFF; });
            break;
        case Kind::Var:
            out.var(9, [n](int i) {
                std::vector<std::uint16_t> values;
                for (int k = 0; k < 8; ++k) {
                    values.push_back(static_cast<std::uint16_t>((n + i + k) & 0x3FFF));
                }
                return values;
            });
            break;
        }
    }
    return out.bytes;
}

std::string writeTemp(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = "/tmp/morvelin-bench-" + std::to_string(getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

struct Files {
    std::string full = writeTemp("full.dat", tileOf(Kind::Full, dat::TileBlockCount));
    std::string sample = writeTemp("sample.dat", makeSampleTile(1));
    std::map<std::pair<int, int>, std::string> growth;
    std::vector<std::string> all() const {
        std::vector<std::string> paths{full, sample};
        for (const auto& entry : growth) {
            paths.push_back(entry.second);
        }
        return paths;
    }
};

Files& files() {
    static Files f;
    return f;
}

CellGrid& grid() {
    static CellGrid g;
    return g;
}

std::vector<std::string> load(const std::string& path, CellGrid& cells) {
    TDatHeader header;
    return loadDat(path, cells, header);
}

void BM_LoadFullTile(benchmark::State& state) {
    load(files().full, grid());
    for (auto _ : state) {
        benchmark::DoNotOptimize(load(files().full, grid()));
    }
    state.SetBytesProcessed(state.iterations() * 8519698);
}

void BM_LoadSampleTile(benchmark::State& state) {
    load(files().sample, grid());
    for (auto _ : state) {
        benchmark::DoNotOptimize(load(files().sample, grid()));
    }
}

// The floor for any load: the whole file read into a buffer, and layers 1 to 10 of every cell set.
void BM_BaselineReadAndReset(benchmark::State& state) {
    const std::string& path = state.range(0) == 0 ? files().full : files().sample;
    std::vector<std::uint8_t> buffer(16u << 20);
    grid().reset();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        std::size_t total = 0;
        for (ssize_t got; (got = read(fd, buffer.data() + total, buffer.size() - total)) > 0;) {
            total += static_cast<std::size_t>(got);
        }
        close(fd);
        benchmark::DoNotOptimize(buffer.data());
        grid().reset();
        benchmark::ClobberMemory();
    }
}

// A fresh grid each time: the first touch of its 120 MiB dominates.
void BM_FirstLoadFreshGrid(benchmark::State& state) {
    const auto pages = state.range(0) == 1 ? CellGrid::Pages::Huge : CellGrid::Pages::Small;
    for (auto _ : state) {
        CellGrid fresh(pages);
        benchmark::DoNotOptimize(load(files().full, fresh));
    }
    state.SetLabel(pages == CellGrid::Pages::Huge ? "huge pages asked for" : "4 KiB pages");
}

void BM_LoadGrowth(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const int blocks = static_cast<int>(state.range(1));
    std::string& path = files().growth[{static_cast<int>(state.range(0)), blocks}];
    if (path.empty()) {
        path = writeTemp("growth-" + std::to_string(state.range(0)) + "-" + std::to_string(blocks),
                         tileOf(kind, blocks));
    }
    load(path, grid());
    for (auto _ : state) {
        benchmark::DoNotOptimize(load(path, grid()));
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<double>(in.tellg());
    state.counters["file_MB"] = size / 1e6;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
    state.SetLabel(kind == Kind::Ground ? "ground"
                   : kind == Kind::Full ? "full"
                                        : "var (8 values)");
}

void BM_PlanView(benchmark::State& state) {
    load(files().sample, grid());
    Picture work(WorkSize, WorkSize);
    for (auto _ : state) {
        drawPlanView(grid(), 1, work);
        benchmark::DoNotOptimize(work.row(0));
    }
}

// The floor for the plan view: the 262,144 south-east cells read into an array.
void BM_PlanBaseline(benchmark::State& state) {
    load(files().sample, grid());
    std::vector<std::int16_t> cells(ViewSize * ViewSize);
    for (auto _ : state) {
        std::size_t i = 0;
        for (int x = 0; x < ViewSize; ++x) {
            for (int y = 0; y < ViewSize; ++y) {
                cells[i++] = grid().read(4 * x + 3, 4 * y + 3, 1);
            }
        }
        benchmark::DoNotOptimize(cells.data());
    }
}

void BM_Profile(benchmark::State& state) {
    load(files().sample, grid());
    Picture work(WorkSize, WorkSize);
    const auto direction =
        state.range(0) == 0 ? LineDirection::NorthSouth : LineDirection::WestEast;
    for (auto _ : state) {
        drawProfile(grid(), direction, 1300, work);
        benchmark::DoNotOptimize(work.row(0));
    }
    state.SetLabel(direction == LineDirection::NorthSouth ? "north-south" : "west-east");
}

void BM_Import(benchmark::State& state) {
    Picture source(ImportSize, ImportSize);
    for (int y = 0; y < ImportSize; ++y) {
        for (int x = 0; x < ImportSize; ++x) {
            source.setPixel(x, y, x * 65793 / 2 + y);
        }
    }
    Picture work(WorkSize, WorkSize);
    for (auto _ : state) {
        importDoubled(source, work);
        benchmark::DoNotOptimize(work.row(0));
    }
}

void BM_HandOver(benchmark::State& state) {
    ImageControl control;
    control.resize(512, 512);
    Picture work(WorkSize, WorkSize);
    for (auto _ : state) {
        control.setPicture(work);
        benchmark::DoNotOptimize(control.image().constBits());
    }
}

// Peak resident memory of a command, in MB, reported as a counter.
double peakMegabytes(const std::vector<std::string>& command, std::string* output = nullptr) {
    const bench::Measured run = bench::runMeasured(command);
    if (output) {
        *output = run.output;
    }
    return run.peakMegabytes;
}

void BM_PeakMemoryCliInfo(benchmark::State& state) {
    double mb = 0;
    for (auto _ : state) {
        mb = peakMegabytes({MORVELIN_CLI, "info", files().full});
    }
    state.counters["peak_MB"] = mb;
}

// Peak resident memory of "morvelin-cli bmp" on the worst of the damaged pictures of at most
// 1 MB: the largest picture a compressed file may claim, and claims the file cannot hold.
void BM_PeakMemoryCliBmp(benchmark::State& state) {
    const std::string damaged = MORVELIN_DAMAGED_DIR;
    const std::string out = "/tmp/morvelin-bench-" + std::to_string(getpid()) + "-bmp.png";
    double mb = 0;
    for (auto _ : state) {
        mb = 0;
        for (const char* name : {"rle8-claims-128mb.bmp", "claims-8192.bmp", "cut-rgb24.bmp"}) {
            mb =
                std::max(mb, peakMegabytes({MORVELIN_CLI, "bmp", damaged + "/" + name, "-o", out}));
        }
    }
    std::remove(out.c_str());
    state.counters["peak_MB"] = mb;
}

void BM_PeakMemoryWindow(benchmark::State& state) {
    double kb = 0;
    for (auto _ : state) {
        std::string out;
        peakMegabytes({MORVELIN_WINDOW_PROBE, files().full}, &out);
        kb = std::stod(out.empty() ? "0" : out);
    }
    state.counters["peak_MB"] = kb / 1024.0;
}

BENCHMARK(BM_LoadFullTile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineReadAndReset)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSampleTile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineReadAndReset)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLoadFreshGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadGrowth)
    ->ArgsProduct({{0, 1, 2}, {16384, 32768, 65536}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Profile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Import)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeakMemoryCliInfo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakMemoryCliBmp)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeakMemoryWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // GDAL's programs that the benchmarks start load the plugin from the build folder, and
    // write no side files (.aux.xml) beside the tiles they read.
    setenv("GDAL_DRIVER_PATH", MORVELIN_GDAL_PLUGIN_DIR, 1);
    setenv("GDAL_PAM_ENABLED", "NO", 1);
    morvelin::bench::startLauncher();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string& path : files().all()) {
        std::remove(path.c_str());
    }
    return 0;
}
