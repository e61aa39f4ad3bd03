// The terrain view: from choosing a layer to the first complete frame against the renderer's own
// time for that layer, one frame of zoom or pan at 1920 x 1080 against a plain drawImage of a
// 1920 x 1080 picture, and the memory the view holds beyond the grid. Each against its baseline
// in the same run:
//   ./scripts/bench.sh --benchmark_filter='Terrain'

#include "app/TerrainCanvas.h"
#include "app/TerrainView.h"
#include "bench/Launcher.h"
#include "dat/DatReader.h"
#include "dat/SampleTile.h"
#include "views/Reductions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QSpinBox>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvelin;

constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;

// The sample tile (seed 1) as a file and loaded into a grid, made once for the run.
struct TerrainFiles {
    std::string dat = "/tmp/morvelin-terrain-bench-" + std::to_string(getpid()) + ".dat";
    std::unique_ptr<CellGrid> grid = std::make_unique<CellGrid>();

    TerrainFiles() {
        const std::vector<std::uint8_t> bytes = makeSampleTile(1);
        std::ofstream(dat, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        TDatHeader header;
        loadDat(dat, *grid, header);
    }
    ~TerrainFiles() { std::remove(dat.c_str()); }
};

TerrainFiles& terrainFiles() {
    static TerrainFiles files;
    return files;
}

// The program's allocator setting, so that each picture is fresh memory from the system as in
// the program. It holds for the rest of the run; these benchmarks are linked, and so run, last.
void asInTheProgram() {
    static const bool once = (returnLargeBlocksToTheSystem(), true);
    (void)once;
}

RenderOptions layerOneShaded() {
    RenderOptions options;
    options.hillshade = Hillshade{};
    return options;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs the event loop until the canvas has painted a frame of a picture more than `frames`. The
// loop sleeps while it waits, so that it takes no core from the render; a timer wakes it now
// and then to look at the clock.
bool waitForFrame(const TerrainCanvas& canvas, int frames) {
    QElapsedTimer limit;
    limit.start();
    QTimer wake;
    wake.start(100);
    while (canvas.picturesPainted() <= frames && limit.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return canvas.picturesPainted() > frames;
}

// The baseline: the renderer's own time for layer 1 with the terrain ramp and the hillshade.
void BM_TerrainBaselineRender(benchmark::State& state) {
    asInTheProgram();
    const CellGrid& grid = *terrainFiles().grid;
    for (auto _ : state) {
        RgbaPicture picture = renderLayer(grid, layerOneShaded());
        benchmark::DoNotOptimize(picture.bytes());
    }
}

// The renderer's picture with its reductions, made ready for the screen: the view's work off
// the user-interface thread.
void BM_TerrainPicture(benchmark::State& state) {
    asInTheProgram();
    const CellGrid& grid = *terrainFiles().grid;
    for (auto _ : state) {
        auto picture = TerrainPicture::render(grid, layerOneShaded());
        benchmark::DoNotOptimize(picture.get());
    }
}

// The steps of that work apart. Arg 0: the reductions alone; 1: the reductions with the
// conversion to Qt's premultiplied pixels, as the view makes them.
void BM_TerrainReductions(benchmark::State& state) {
    const CellGrid& grid = *terrainFiles().grid;
    RgbaPicture full = renderLayer(grid, layerOneShaded());
    for (auto _ : state) {
        if (state.range(0) == 0) {
            auto reduced = reduceRendered(grid, layerOneShaded(), full, 3);
            benchmark::DoNotOptimize(reduced.data());
        } else {
            state.PauseTiming();
            RgbaPicture copy(full.width(), full.height());
            std::memcpy(copy.row(0), full.bytes(), std::size_t{4} * 2048 * 2048);
            state.ResumeTiming();
            auto reduced = reduceRendered(grid, layerOneShaded(), copy, 3,
                                          [&copy](int first, int end, std::vector<RgbaPicture>& r) {
                                              convertToScreenPixels(copy, r, first, end);
                                          });
            benchmark::DoNotOptimize(reduced.data());
        }
    }
}

// From choosing layer 1 in the shown view (after layer 2) to the end of the first frame that
// shows it: the render in the background, the hand-over and the paint of a 1920 x 1080 canvas.
void BM_TerrainChooseLayerToFirstFrame(benchmark::State& state) {
    asInTheProgram();
    TerrainView view(*terrainFiles().grid, nullptr);
    view.canvas()->setFixedSize(ScreenWidth, ScreenHeight);
    view.show();
    view.showTile(QString::fromStdString(terrainFiles().dat));
    TerrainCanvas& canvas = *view.canvas();
    if (!waitForFrame(canvas, 0)) {
        state.SkipWithError("no first frame");
        return;
    }
    for (auto _ : state) {
        const int before = canvas.picturesPainted();
        view.layerBox()->setValue(2);
        if (!waitForFrame(canvas, before)) {
            state.SkipWithError("no frame of layer 2");
            return;
        }
        const int frames = canvas.picturesPainted();
        const auto start = std::chrono::steady_clock::now();
        view.layerBox()->setValue(1);
        if (!waitForFrame(canvas, frames)) {
            state.SkipWithError("no frame of layer 1");
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
    }
}

// One frame at 1920 x 1080, the paint routine alone into an offscreen picture, the tile placed
// as a zoom or a pan leaves it. Each frame moves the tile by a pixel, as a pan does.
// Arg 0: the layer (1: opaque; 2: NoData around the towns, blended over the background);
// arg 1: the scale in 1/1000 pixels a cell.
void BM_TerrainFrame(benchmark::State& state) {
    RenderOptions options = layerOneShaded();
    options.layer = static_cast<int>(state.range(0));
    const double scale = static_cast<double>(state.range(1)) / 1000;
    TerrainCanvas canvas;
    canvas.resize(ScreenWidth, ScreenHeight);
    canvas.setPicture(TerrainPicture::render(*terrainFiles().grid, options));
    QImage screen(ScreenWidth, ScreenHeight, QImage::Format_RGB32);
    std::vector<double> frames;
    int step = 0;
    for (auto _ : state) {
        const double shift = step++ % 64;
        // Cell (1000, 1000) near the top-left corner, the view covered by the tile.
        canvas.setPlacement(
            {std::floor(-1000 * scale) - shift, std::floor(-1000 * scale) - shift, scale});
        const auto start = std::chrono::steady_clock::now();
        {
            QPainter painter(&screen);
            canvas.paintFrame(painter);
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        frames.push_back(took.count());
        benchmark::DoNotOptimize(screen.constBits());
    }
    state.counters["median_ms"] = median(frames);
}

// The baseline: a plain drawImage of a 1920 x 1080 picture into the same offscreen picture.
// Arg 0: an opaque picture (RGB32), 1: one with alpha (premultiplied ARGB32).
void BM_TerrainBaselineDrawImage(benchmark::State& state) {
    QImage picture(ScreenWidth, ScreenHeight,
                   state.range(0) == 0 ? QImage::Format_RGB32
                                       : QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < ScreenHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < ScreenWidth; ++x) {
            const int a = state.range(0) == 0 ? 255 : (x * 7 + y) % 256;
            row[x] = qPremultiply(qRgba(x % 256, y % 256, (x + y) % 256, a));
        }
    }
    QImage screen(ScreenWidth, ScreenHeight, QImage::Format_RGB32);
    std::vector<double> frames;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            QPainter painter(&screen);
            painter.drawImage(0, 0, picture);
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        frames.push_back(took.count());
        benchmark::DoNotOptimize(screen.constBits());
    }
    state.counters["median_ms"] = median(frames);
}

// The window's resident memory after loading the sample tile, with the terrain view's first
// picture, and after five more layers; its peak before and after the view.
void BM_TerrainMemory(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        const bench::Measured run =
            bench::runMeasured({MORVELIN_TERRAIN_PROBE, terrainFiles().dat});
        if (run.status != 0) {
            state.SkipWithError("the probe failed");
            return;
        }
        out = run.output;
    }
    std::istringstream numbers(out);
    double loaded = 0, shown = 0, again = 0, peakLoaded = 0, peak = 0;
    numbers >> loaded >> shown >> again >> peakLoaded >> peak;
    state.counters["held_MiB"] = (shown - loaded) / 1024;
    state.counters["held_after_5_layers_MiB"] = (again - loaded) / 1024;
    state.counters["peak_over_load_MiB"] = (peak - peakLoaded) / 1024;
    state.counters["picture_MiB"] =
        double(TerrainPicture::render(*terrainFiles().grid, layerOneShaded())->bytes()) /
        (1024 * 1024);
}

BENCHMARK(BM_TerrainBaselineRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TerrainPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TerrainReductions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TerrainChooseLayerToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TerrainFrame)
    ->ArgsProduct({{1}, {16000, 3000, 1000, 750, 528, 300}})
    ->Args({2, 1000})
    ->Args({2, 528})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_TerrainBaselineDrawImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TerrainMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
