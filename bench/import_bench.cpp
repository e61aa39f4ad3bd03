// import as a user runs it, whole processes against GDAL's own tool in the same run:
//   morvelin-cli import DEM.tif -o OUT.dat  against  gdal_translate -of ENVI DEM.tif OUT.bin
// on the sample tile's layer 1 as an uncompressed 2048 x 2048 Int16 GeoTIFF; and --fit of a
// NumPy array in Fortran order against the same array in C order, and of a thin raster, with
// peak memory. Interleave the runs (--benchmark_enable_random_interleaving=true) so that a
// busy moment of the machine falls on both sides alike.

#include "base/OutputFile.h"
#include "bench/Baselines.h"
#include "bench/Launcher.h"
#include "dat/DatReader.h"
#include "dat/SampleTile.h"
#include "geo/Geo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvelin;
namespace fs = std::filesystem;

// A .npy file of side x side Int16 values, in C or Fortran order.
void writeArray(const std::string& path, int side, bool fortran) {
    std::string text = std::string("{'descr': '<i2', 'fortran_order': ") +
                       (fortran ? "True" : "False") + ", 'shape': (" + std::to_string(side) + ", " +
                       std::to_string(side) + "), }";
    while ((10 + text.size() + 1) % 64 != 0) {
        text += ' ';
    }
    text += '\n';
    std::ofstream out(path, std::ios::binary);
    out.write("\x93NUMPY\x01\x00", 8);
    out.put(static_cast<char>(text.size() & 0xFF));
    out.put(static_cast<char>(text.size() >> 8));
    out << text;
    std::vector<std::int16_t> line(static_cast<std::size_t>(side));
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            // Value (row, column); a Fortran file holds column i in one piece.
            const int row = fortran ? j : i;
            const int column = fortran ? i : j;
            line[static_cast<std::size_t>(j)] =
                static_cast<std::int16_t>((row * 7 + column * 3) % 8000);
        }
        out.write(reinterpret_cast<const char*>(line.data()),
                  static_cast<std::streamsize>(line.size() * sizeof(std::int16_t)));
    }
}

struct ImportFiles {
    fs::path folder;
    std::string dem;
    std::string cOrder;
    std::string fortranOrder;
    std::string thin;

    ImportFiles() {
        std::string pattern = (fs::temp_directory_path() / "morvelin-import-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        const std::string tile = out("sample.dat");
        writeFileAtomically(tile, makeSampleTile(1));
        CellGrid grid;
        TDatHeader header;
        loadDat(tile, grid, header);
        const std::string cog = out("sample.tif");
        ExportOptions layer1;
        layer1.layers = {1};
        exportGrid(grid, cog, cog, layer1);
        dem = out("dem.tif");
        baseline::gdalTranslate(cog, dem, {"-co", "COMPRESS=NONE"});
        cOrder = out("c.npy");
        fortranOrder = out("fortran.npy");
        writeArray(cOrder, 6000, false);
        writeArray(fortranOrder, 6000, true);
        // One column of 50,000 pixels: one request for the whole tile took 820 MB.
        thin = out("thin.bin");
        std::vector<std::int16_t> column(50000);
        for (std::size_t i = 0; i < column.size(); ++i) {
            column[i] = static_cast<std::int16_t>(i / 20);
        }
        std::ofstream(thin, std::ios::binary)
            .write(reinterpret_cast<const char*>(column.data()),
                   static_cast<std::streamsize>(column.size() * sizeof(std::int16_t)));
        std::ofstream(out("thin.hdr")) << "ENVI\nsamples = 1\nlines = 50000\nbands = 1\n"
                                          "header offset = 0\nfile type = ENVI Standard\n"
                                          "data type = 2\ninterleave = bsq\nbyte order = 0\n";
    }
    ~ImportFiles() { fs::remove_all(folder); }
    std::string out(const std::string& name) const { return (folder / name).string(); }
};

ImportFiles& importFiles() {
    static ImportFiles files;
    return files;
}

void runEach(benchmark::State& state, const std::vector<std::string>& command) {
    double mb = 0;
    for (auto _ : state) {
        const bench::Measured run = bench::runMeasured(command);
        if (run.status != 0) {
            state.SkipWithError((command[0] + " failed").c_str());
            break;
        }
        mb = run.peakMegabytes;
    }
    state.counters["peak_MB"] = mb;
}

void BM_CliImport(benchmark::State& state) {
    const ImportFiles& files = importFiles();
    runEach(state, {MORVELIN_CLI, "import", files.dem, "-o", files.out("import.dat"), "--force"});
}

void BM_GdalTranslateEnvi(benchmark::State& state) {
    const ImportFiles& files = importFiles();
    runEach(state, {MORVELIN_GDAL_TRANSLATE, "-q", "-of", "ENVI", files.dem, files.out("dem.bin")});
}

// Arg 0: the array in C order; 1: the same array in Fortran order.
void BM_CliImportFitNumpy(benchmark::State& state) {
    const ImportFiles& files = importFiles();
    runEach(state, {MORVELIN_CLI, "import", state.range(0) == 0 ? files.cOrder : files.fortranOrder,
                    "--fit", "-o", files.out("array.dat"), "--force"});
}

void BM_CliImportFitThin(benchmark::State& state) {
    const ImportFiles& files = importFiles();
    runEach(state,
            {MORVELIN_CLI, "import", files.thin, "--fit", "-o", files.out("thin.dat"), "--force"});
}

BENCHMARK(BM_CliImport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalTranslateEnvi)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CliImportFitNumpy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CliImportFitThin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
