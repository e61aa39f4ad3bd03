// The renderer against gdaldem hillshade on the same layer, stored as an uncompressed GeoTIFF,
// in the same run. The renderer runs on every core, so all of these count wall-clock time.

#include "bench/Launcher.h"
#include "dat/DatReader.h"
#include "dat/SampleTile.h"
#include "views/Render.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvelin;
namespace fs = std::filesystem;

// Runs a program to its end and gives its peak resident memory in MB, -1 when it failed.
double runProcess(const std::vector<std::string>& command) {
    const bench::Measured run = bench::runMeasured(command);
    return run.status == 0 ? run.peakMegabytes : -1;
}

// The sample tile (seed 1) as a DAT file and loaded into a grid, and its layer 1 as an
// uncompressed GeoTIFF, north up, one unit a cell, made once for the whole run.
struct RenderFiles {
    fs::path folder;
    std::string dat;
    std::string tiff;
    std::string ramp;
    std::unique_ptr<CellGrid> grid = std::make_unique<CellGrid>();

    RenderFiles() {
        std::string pattern = (fs::temp_directory_path() / "morvelin-render-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        dat = (folder / "sample.dat").string();
        const std::vector<std::uint8_t> bytes = makeSampleTile(1);
        std::ofstream(dat, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        TDatHeader header;
        loadDat(dat, *grid, header);

        std::vector<std::uint8_t> raw;
        for (int y = 0; y < CellGrid::Size; ++y) {
            for (int x = 0; x < CellGrid::Size; ++x) {
                const auto v = static_cast<std::uint16_t>(grid->read(x, y, 1));
                raw.push_back(static_cast<std::uint8_t>(v & 0xFF));
                raw.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        }
        std::ofstream((folder / "layer.raw").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(raw.data()),
                   static_cast<std::streamsize>(raw.size()));
        std::ofstream((folder / "layer.vrt").string())
            << R"(<VRTDataset rasterXSize="2048" rasterYSize="2048">
  <GeoTransform>0, 1, 0, 0, 0, -1</GeoTransform>
  <VRTRasterBand dataType="Int16" band="1" subClass="VRTRawRasterBand">
    <NoDataValue>-32768</NoDataValue>
    <SourceFilename relativeToVRT="1">layer.raw</SourceFilename>
    <ImageOffset>0</ImageOffset><PixelOffset>2</PixelOffset><LineOffset>4096</LineOffset>
    <ByteOrder>LSB</ByteOrder>
  </VRTRasterBand>
</VRTDataset>
)";
        // A colour file that both gdaldem color-relief and `render --ramp` read.
        ramp = (folder / "ramp.txt").string();
        std::ofstream(ramp) << "nv 0 0 0 0\n-11000 0 0 80\n-1 60 120 200\n0 40 140 60\n"
                               "1000 200 190 90\n3000 140 100 60\n6000 250 250 250\n";
        tiff = (folder / "layer.tif").string();
        runProcess({MORVELIN_GDAL_TRANSLATE, "-q", "-of", "GTiff", "-co", "COMPRESS=NONE",
                    (folder / "layer.vrt").string(), tiff});
    }
    ~RenderFiles() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string out(const std::string& name) const { return (folder / name).string(); }
};

RenderFiles& renderFiles() {
    static RenderFiles files;
    return files;
}

// Arg 0: terrain ramp and hillshade; 1: the hillshade alone, grey.
void BM_RenderHillshade(benchmark::State& state) {
    RenderOptions options;
    options.hillshade = Hillshade{};
    if (state.range(0) == 1) {
        options.ramp.reset();
    }
    const CellGrid& grid = *renderFiles().grid;
    for (auto _ : state) {
        RgbaPicture picture = renderLayer(grid, options);
        benchmark::DoNotOptimize(picture.bytes());
    }
}

// Arg 0: gdaldem hillshade as it comes; 1: with -compute_edges, the edges the renderer draws.
void BM_GdaldemHillshade(benchmark::State& state) {
    const RenderFiles& files = renderFiles();
    std::vector<std::string> command{MORVELIN_GDALDEM, "hillshade", "-q"};
    if (state.range(0) == 1) {
        command.push_back("-compute_edges");
    }
    command.push_back(files.tiff);
    command.push_back(files.out("gdaldem.tif"));
    double mb = 0;
    for (auto _ : state) {
        mb = runProcess(command);
        if (mb < 0) {
            state.SkipWithError("gdaldem failed");
            break;
        }
    }
    state.counters["peak_MB"] = mb;
}

// The whole command: load the DAT file, render, encode and write the PNG.
void BM_CliRender(benchmark::State& state) {
    const RenderFiles& files = renderFiles();
    double mb = 0;
    for (auto _ : state) {
        mb = runProcess(
            {MORVELIN_CLI, "render", files.dat, "1", "-o", files.out("render.png"), "--hillshade"});
        if (mb < 0) {
            state.SkipWithError("morvelin-cli render failed");
            break;
        }
    }
    state.counters["peak_MB"] = mb;
}

// The whole commands, each a process of its own, writing the same kinds of PNG: `render --ramp
// FILE` against `gdaldem color-relief -alpha` with the same colour file (both RGBA, NoData
// transparent), and `render --ramp none --hillshade` against `gdaldem hillshade -compute_edges`
// (the same shade; ours RGBA with NoData transparent, gdaldem's grey).
void BM_CliRenderPng(benchmark::State& state) {
    const RenderFiles& files = renderFiles();
    std::vector<std::string> command{MORVELIN_CLI, "render", files.dat,
                                     "1",          "-o",     files.out("render.png")};
    if (state.range(0) == 0) {
        command.insert(command.end(), {"--ramp", files.ramp});
    } else {
        command.insert(command.end(), {"--ramp", "none", "--hillshade"});
    }
    double mb = 0;
    for (auto _ : state) {
        mb = runProcess(command);
        if (mb < 0) {
            state.SkipWithError("morvelin-cli render failed");
            break;
        }
    }
    state.counters["peak_MiB"] = mb;
}

void BM_GdaldemPng(benchmark::State& state) {
    const RenderFiles& files = renderFiles();
    std::vector<std::string> command{MORVELIN_GDALDEM};
    if (state.range(0) == 0) {
        command.insert(command.end(), {"color-relief", "-q", "-alpha", "-of", "PNG", files.tiff,
                                       files.ramp, files.out("gdaldem.png")});
    } else {
        command.insert(command.end(), {"hillshade", "-q", "-compute_edges", "-of", "PNG",
                                       files.tiff, files.out("gdaldem.png")});
    }
    double mb = 0;
    for (auto _ : state) {
        mb = runProcess(command);
        if (mb < 0) {
            state.SkipWithError("gdaldem failed");
            break;
        }
    }
    state.counters["peak_MiB"] = mb;
}

BENCHMARK(BM_RenderHillshade)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdaldemHillshade)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CliRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CliRenderPng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdaldemPng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
