// Export to COG and import of a GeoTIFF, each against GDAL's own work on the same data in the
// same run: gdal_translate -of COG with the same creation options from an uncompressed GeoTIFF
// of the same bands, and GDAL's read of the raster plus the write of the tile's bytes.

#include "base/OutputFile.h"
#include "bench/Baselines.h"
#include "bench/Launcher.h"
#include "dat/DatReader.h"
#include "dat/SampleTile.h"
#include "geo/Geo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvelin;

const std::vector<std::string> CogOptions{"-of", "COG",           "-co", "COMPRESS=DEFLATE",
                                          "-co", "PREDICTOR=2",   "-co", "NUM_THREADS=ALL_CPUS",
                                          "-co", "OVERVIEWS=AUTO"};

// The sample tile, and the same tile as GIS rasters: all 15 layers as an uncompressed GeoTIFF,
// and layer 1 alone as a 2048 x 2048 Int16 GeoTIFF.
struct GeoFiles {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("morvelin-geo-bench-" + std::to_string(getpid()));
    std::string tile = (folder / "sample.dat").string();
    std::string plain = (folder / "plain.tif").string();
    std::string dem = (folder / "dem.tif").string();
    std::vector<std::uint8_t> demTile;

    GeoFiles() {
        std::filesystem::create_directories(folder);
        writeFileAtomically(tile, makeSampleTile(1));
        CellGrid grid;
        TDatHeader header;
        loadDat(tile, grid, header);
        const std::string cog = (folder / "setup.tif").string();
        exportGrid(grid, cog, cog, ExportOptions{});
        baseline::gdalTranslate(cog, plain, {"-co", "COMPRESS=NONE"});
        baseline::gdalTranslate(plain, dem, {"-b", "1", "-co", "COMPRESS=NONE"});
        std::filesystem::remove(cog);
        demTile = importRaster(dem, {}).bytes;
    }
    ~GeoFiles() { std::filesystem::remove_all(folder); }
    std::string out(const std::string& name) const { return (folder / name).string(); }
};

GeoFiles& geoFiles() {
    static GeoFiles files;
    return files;
}

CellGrid& benchGrid() {
    static CellGrid grid;
    return grid;
}

// What `morvelin-cli export TILE -o OUT` does: load, write the COG under a temporary name,
// flush and rename.
void BM_ExportCog(benchmark::State& state) {
    const GeoFiles& files = geoFiles();
    const std::string target = files.out("export.tif");
    for (auto _ : state) {
        TDatHeader header;
        loadDat(files.tile, benchGrid(), header);
        PendingOutput output(target);
        exportGrid(benchGrid(), output.temporaryPath(), target, ExportOptions{});
        output.commit();
    }
    std::remove(target.c_str());
}

void BM_ExportCogBaseline(benchmark::State& state) {
    const GeoFiles& files = geoFiles();
    const std::string target = files.out("translate.tif");
    for (auto _ : state) {
        baseline::gdalTranslate(files.plain, target, CogOptions);
    }
    std::remove(target.c_str());
}

// The whole commands as a user runs them, each a process of its own: `morvelin-cli export TILE
// -o OUT` against `gdal_translate -of COG` with the same creation options from the uncompressed
// GeoTIFF of the same bands, with the peak memory of each.
void measureProcess(benchmark::State& state, const std::vector<std::string>& command) {
    double mib = 0;
    for (auto _ : state) {
        const bench::Measured run = bench::runMeasured(command);
        if (run.status != 0) {
            state.SkipWithError((command[0] + " failed").c_str());
            break;
        }
        mib = run.peakMegabytes;
    }
    state.counters["peak_MiB"] = mib;
}

void BM_CliExportCog(benchmark::State& state) {
    const GeoFiles& files = geoFiles();
    measureProcess(state, {MORVELIN_CLI, "export", files.tile, "-o", files.out("cli.tif")});
    std::remove(files.out("cli.tif").c_str());
}

void BM_GdalTranslateCog(benchmark::State& state) {
    const GeoFiles& files = geoFiles();
    std::vector<std::string> command{MORVELIN_GDAL_TRANSLATE, "-q"};
    command.insert(command.end(), CogOptions.begin(), CogOptions.end());
    command.push_back(files.plain);
    command.push_back(files.out("gdal.tif"));
    measureProcess(state, command);
    std::remove(files.out("gdal.tif").c_str());
}

// What `morvelin-cli import DEM -o OUT.dat` does.
void BM_ImportGeoTiff(benchmark::State& state) {
    const GeoFiles& files = geoFiles();
    const std::string target = files.out("import.dat");
    for (auto _ : state) {
        writeFileAtomically(target, importRaster(files.dem, {}).bytes);
    }
    std::remove(target.c_str());
}

void BM_ImportBaseline(benchmark::State& state) {
    const GeoFiles& files = geoFiles();
    const std::string target = files.out("baseline.dat");
    for (auto _ : state) {
        benchmark::DoNotOptimize(baseline::gdalReadBand(files.dem, 1).data());
        writeFileAtomically(target, files.demTile);
    }
    std::remove(target.c_str());
}

// `morvelin-cli import DEM -o OUT.dat` against `gdal_translate -of ENVI` of the same band: both
// read one 2048 x 2048 Int16 band and write it as a file of their own format.
void BM_CliImport(benchmark::State& state) {
    const GeoFiles& files = geoFiles();
    measureProcess(state,
                   {MORVELIN_CLI, "import", files.dem, "-o", files.out("cli.dat"), "--force"});
    std::remove(files.out("cli.dat").c_str());
}

void BM_GdalTranslateEnvi(benchmark::State& state) {
    const GeoFiles& files = geoFiles();
    measureProcess(state,
                   {MORVELIN_GDAL_TRANSLATE, "-q", "-of", "ENVI", files.dem, files.out("dem.bin")});
    for (const char* name : {"dem.bin", "dem.hdr", "dem.bin.aux.xml"}) {
        std::remove(files.out(name).c_str());
    }
}

BENCHMARK(BM_ExportCog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportCogBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CliExportCog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalTranslateCog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportGeoTiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CliImport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalTranslateEnvi)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
