// Rasters and names an attacker or an unlucky user may hand to import and export: names that
// point to the network, rasters whose shape blows up the memory of a resampling, and damaged or
// unusual NumPy arrays. The commands run as real processes where a limit or a trace is needed.

#include "dat/DatReader.h"
#include "grid/CellGrid.h"
#include "tests/TempFile.h"
#include "tests/geo/Program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace morvelin {
namespace {

using test::Ran;
using test::runProgram;
using Folder = test::TempFolder;

constexpr int Size = CellGrid::Size;

Ran cli(const std::vector<std::string>& arguments, rlim_t addressSpace = 0) {
    std::vector<std::string> command{MORVELIN_CLI};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command, addressSpace);
}

CellGrid& grid() {
    static CellGrid cells;
    return cells;
}

void load(const std::string& path) {
    TDatHeader header;
    loadDat(path, grid(), header);
}

// A raster GDAL reads through its ENVI driver: the values as they lie in memory, and a header.
std::string envi(const Folder& folder, const std::string& name, int width, int height,
                 const std::vector<std::int16_t>& values) {
    const std::string raw = folder / (name + ".bin");
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()),
               static_cast<std::streamsize>(values.size() * sizeof(std::int16_t)));
    std::ofstream(folder / (name + ".hdr"))
        << "ENVI\nsamples = " << width << "\nlines = " << height
        << "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 2\n"
           "interleave = bsq\nbyte order = 0\n";
    return raw;
}

// ---- The network ----------------------------------------------------------------------------

// Whether `strace -f` can follow a program here; a container may forbid tracing.
bool canTrace() {
    return runProgram({"strace", "-f", "-qq", "-e", "trace=connect", "-o", "/dev/null", "true"})
               .status == 0;
}

// The far end is always 127.0.0.1, port 1, where nothing listens: were the program to connect,
// the trace would show it, and nothing outside this machine is ever asked.
TEST(Offline, NoNameOnTheCommandLineOrInAFileMakesAConnection) {
    if (!canTrace()) {
        GTEST_SKIP() << "strace is missing or may not trace here";
    }
    const Folder folder;
    ASSERT_EQ(cli({"sample", folder / "t.dat"}).status, 0);
    const auto vrt = [&](const std::string& name, const std::string& source) {
        std::ofstream(folder / name)
            << "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\"><VRTRasterBand dataType=\"Int16\" "
               "band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"0\">"
            << source
            << "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>"
               "</VRTDataset>\n";
        return folder / name;
    };
    const std::string url = "http://127.0.0.1:1/a.tif";
    const std::string offline = "Morvelin reads nothing over the network";
    struct Row {
        std::vector<std::string> arguments;
        std::string message; // the start of the message, then `offline` somewhere in it
    };
    const std::string out = folder / "o.dat";
    const Row rows[] = {
        {{"import", "/vsicurl/" + url, "-o", out}, "Cannot read \"/vsicurl/" + url + "\": "},
        {{"import", url, "-o", out}, "Cannot read \"" + url + "\": "},
        {{"import", "/vsizip/{/vsicurl/http://127.0.0.1:1/a.zip}/a.tif", "-o", out},
         "Cannot read \"/vsizip/"},
        {{"import", "NETCDF:\"http://127.0.0.1:1/a.nc\":z", "-o", out}, "Cannot read \"NETCDF:"},
        {{"import", vrt("curl.vrt", "/vsicurl/" + url), "-o", out}, "Cannot read \""},
        {{"import", vrt("http.vrt", url), "-o", out}, "Cannot read \""},
        {{"import", vrt("netcdf.vrt", "NETCDF:&quot;http://127.0.0.1:1/a.nc&quot;:z"), "-o", out},
         "Cannot read \""},
        {{"import", vrt("wms.vrt", "WMS:http://127.0.0.1:1/wms"), "-o", out}, "Cannot read \""},
        {{"export", folder / "t.dat", "-o", folder / "o.tif", "--crs",
          "/vsicurl/http://127.0.0.1:1/crs.wkt"},
         "The CRS \"/vsicurl/"},
        {{"export", folder / "t.dat", "-o", folder / "o.tif", "--crs",
          "http://127.0.0.1:1/crs.wkt"},
         "The CRS \"http:"},
    };
    for (const Row& row : rows) {
        const std::string trace = folder / "trace";
        std::vector<std::string> command{"strace",        "-f", "-qq", "-e",
                                         "trace=connect", "-o", trace, MORVELIN_CLI};
        command.insert(command.end(), row.arguments.begin(), row.arguments.end());
        const Ran ran = runProgram(command);
        const std::string shown =
            row.arguments[0] + " " + row.arguments[1] + " " + row.arguments.back() + "\n" + ran.err;
        EXPECT_EQ(ran.status, 1) << shown;
        EXPECT_EQ(ran.err.rfind(row.message, 0), 0u) << shown;
        const std::string connects = test::readText(trace);
        EXPECT_EQ(connects.find("AF_INET"), std::string::npos) << shown << connects;
    }
    // Only a GDAL opening a raster or a CRS should name the reason.
    const Ran direct = cli({"import", url, "-o", out});
    EXPECT_EQ(direct.err, "Cannot read \"" + url + "\": " + offline + ".\n");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"curl.vrt", "http.vrt", "netcdf.vrt",
                                                        "t.dat", "trace", "wms.vrt"}));
}

// ---- Resampling a thin raster ---------------------------------------------------------------

// GDAL resampled 1 x 100,000 pixels to 2048 x 2048 cells through a buffer of 2048 numbers for
// every pixel row, 1.6 GB; in pieces, the import stays well within an address space of 512 MiB.
TEST(FitThinRaster, ResamplesWithinBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
#endif
    const Folder folder;
    constexpr int Height = 100000;
    std::vector<std::int16_t> values(Height);
    for (int y = 0; y < Height; ++y) {
        values[static_cast<std::size_t>(y)] = static_cast<std::int16_t>(y / 10);
    }
    const std::string raster = envi(folder, "thin", 1, Height, values);
    const Ran ran = cli({"import", raster, "--fit", "-o", folder / "thin.dat"}, rlim_t{512} << 20);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    load(folder / "thin.dat");
    // One column stretched across the tile; down the tile the rows climb as the pixels did.
    for (int y = 0; y < Size; y += 89) {
        const double pixel = (y + 0.5) * Height / Size;
        EXPECT_NEAR(grid().read(0, y, 1), pixel / 10, 3) << y;
        EXPECT_EQ(grid().read(2047, y, 1), grid().read(0, y, 1)) << y;
        EXPECT_EQ(grid().read(1000, y, 1), grid().read(0, y, 1)) << y;
    }
}

} // namespace
} // namespace morvelin
