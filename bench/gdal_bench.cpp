// The GDAL plugin in GDAL's own programs, each against its baseline in the same run: gdalinfo of
// the tile against gdalinfo of its GeoTIFF export, gdalinfo -stats against morvelin-cli stats,
// gdal_translate to COG against morvelin-cli export and against gdal_translate of the tile's
// GeoTIFF export, a QGIS render of a world of four tiles against the same render of their COG
// exports, and the memory one open dataset holds after reading every band. Every figure is a whole
// process started by the launcher, timed from start to end (wall-clock); the plugin is loaded from
// the build folder (GDAL_DRIVER_PATH, set in main for every process the launcher starts).

#include "bench/Launcher.h"
#include "dat/SampleTile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bench = morvelin::bench;

const std::vector<std::string> CogOptions{"-co", "COMPRESS=DEFLATE",     "-co", "PREDICTOR=2",
                                          "-co", "NUM_THREADS=ALL_CPUS", "-co", "OVERVIEWS=AUTO"};

void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The sample tile and its GeoTIFF export; four tiles of a world (0_0, 1_0, 0_1, 1_1) with a
// VRT over them, and their COG exports placed by map name with a VRT over those.
struct GdalFiles {
    fs::path folder;
    std::string tile;
    std::string tiff;
    std::string world;
    std::string cogWorld;

    GdalFiles() {
        std::string pattern = (fs::temp_directory_path() / "morvelin-gdal-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        tile = out("sample.dat");
        write(tile, morvelin::makeSampleTile(1));
        tiff = out("sample.tif");
        bench::runMeasured({MORVELIN_CLI, "export", tile, "-o", tiff, "--format", "GTiff"});
        std::vector<std::string> tiles{MORVELIN_GDALBUILDVRT, "-q", out("world.vrt")};
        std::vector<std::string> cogs{MORVELIN_GDALBUILDVRT, "-q", out("cogs.vrt")};
        const int names[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            std::vector<std::uint8_t> bytes =
                morvelin::makeSampleTile(static_cast<unsigned>(i + 1));
            bytes[0] = static_cast<std::uint8_t>(names[i][0]);
            bytes[1] = static_cast<std::uint8_t>(names[i][1]);
            const std::string name =
                std::to_string(names[i][0]) + "_" + std::to_string(names[i][1]);
            write(out(name + ".dat"), bytes);
            bench::runMeasured({MORVELIN_CLI, "export", out(name + ".dat"), "-o",
                                out(name + ".tif"), "--origin", "map"});
            tiles.push_back(out(name + ".dat"));
            cogs.push_back(out(name + ".tif"));
        }
        bench::runMeasured(tiles);
        bench::runMeasured(cogs);
        world = out("world.vrt");
        cogWorld = out("cogs.vrt");
    }
    ~GdalFiles() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string out(const std::string& name) const { return (folder / name).string(); }
};

GdalFiles& gdalFiles() {
    static GdalFiles files;
    return files;
}

// Times the command from start to end, each iteration a fresh process, and gives its peak
// memory as a counter.
void timeProcess(benchmark::State& state, const std::vector<std::string>& command) {
    double mb = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bench::Measured run = bench::runMeasured(command);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (run.status != 0) {
            state.SkipWithError(("failed: " + command[0]).c_str());
            return;
        }
        state.SetIterationTime(took.count());
        mb = run.peakMegabytes;
    }
    state.counters["peak_MB"] = mb;
}

void BM_GdalinfoTile(benchmark::State& state) {
    timeProcess(state, {MORVELIN_GDALINFO, gdalFiles().tile});
}

void BM_GdalinfoGeoTiffBaseline(benchmark::State& state) {
    timeProcess(state, {MORVELIN_GDALINFO, gdalFiles().tiff});
}

void BM_GdalinfoStatsTile(benchmark::State& state) {
    timeProcess(state, {MORVELIN_GDALINFO, "-stats", gdalFiles().tile});
}

void BM_CliStatsBaseline(benchmark::State& state) {
    timeProcess(state, {MORVELIN_CLI, "stats", gdalFiles().tile});
}

void BM_TranslateCogTile(benchmark::State& state) {
    std::vector<std::string> command{MORVELIN_GDAL_TRANSLATE, "-q", "-of", "COG"};
    command.insert(command.end(), CogOptions.begin(), CogOptions.end());
    command.push_back(gdalFiles().tile);
    command.push_back(gdalFiles().out("translated.tif"));
    timeProcess(state, command);
}

// The same gdal_translate from the tile's GeoTIFF export: GDAL's COG writer alike, the source
// read through GTiff instead of the driver, so that the ratio of the two is the driver's reading
// cost (`export` writes its COG with a writer of its own, faster than GDAL's).
void BM_TranslateCogGeoTiffBaseline(benchmark::State& state) {
    std::vector<std::string> command{MORVELIN_GDAL_TRANSLATE, "-q", "-of", "COG"};
    command.insert(command.end(), CogOptions.begin(), CogOptions.end());
    command.push_back(gdalFiles().tiff);
    command.push_back(gdalFiles().out("translated-tiff.tif"));
    timeProcess(state, command);
}

void BM_CliExportBaseline(benchmark::State& state) {
    timeProcess(state,
                {MORVELIN_CLI, "export", gdalFiles().tile, "-o", gdalFiles().out("exported.tif")});
}

// The first render alone, as the script measures it (QGIS's start is the same for both), and
// the render again in the same session as a counter.
void qgisRender(benchmark::State& state, const std::string& raster) {
    double mb = 0;
    double again = 0;
    for (auto _ : state) {
        const bench::Measured run = bench::runMeasured(
            {"/usr/bin/python3", MORVELIN_QGIS_RENDER, raster, "1024", gdalFiles().out("r.png")});
        if (run.status != 0 || run.output.empty()) {
            state.SkipWithError("the QGIS render failed");
            return;
        }
        std::size_t end = 0;
        state.SetIterationTime(std::stod(run.output, &end));
        again = std::stod(run.output.substr(end)) * 1000;
        mb = run.peakMegabytes;
    }
    state.counters["peak_MB"] = mb;
    state.counters["again_ms"] = again;
}

void BM_QgisRenderWorld(benchmark::State& state) {
    qgisRender(state, gdalFiles().world);
}

void BM_QgisRenderCogWorldBaseline(benchmark::State& state) {
    qgisRender(state, gdalFiles().cogWorld);
}

// Arg 0: the tile; 1: its GeoTIFF export, the baseline. GDAL's block cache is held to 1 MB in
// both, so that the GeoTIFF's blocks are not counted; the plugin keeps none in it anyway
// (arg 2: the tile with GDAL's default cache).
void BM_PeakMemoryReadAllBands(benchmark::State& state) {
    const std::string& raster = state.range(0) == 1 ? gdalFiles().tiff : gdalFiles().tile;
    std::vector<std::string> command{"/usr/bin/env"};
    if (state.range(0) != 2) {
        command.push_back("GDAL_CACHEMAX=1");
    }
    command.insert(command.end(), {"/usr/bin/python3", MORVELIN_READ_BANDS, raster});
    timeProcess(state, command);
}

BENCHMARK(BM_GdalinfoTile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_GdalinfoGeoTiffBaseline)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_GdalinfoStatsTile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_CliStatsBaseline)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_TranslateCogTile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_TranslateCogGeoTiffBaseline)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_CliExportBaseline)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_QgisRenderWorld)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_QgisRenderCogWorldBaseline)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_PeakMemoryReadAllBands)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace
