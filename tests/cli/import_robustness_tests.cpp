// Rasters and names an attacker or an unlucky user may hand to import and export: names that
// point to the network, rasters whose shape blows up the memory of a resampling, and damaged or
// unusual NumPy arrays. The commands run as real processes where a limit or a trace is needed.

#include "base/Error.h"
#include "dat/DatReader.h"
#include "geo/Geo.h"
#include "geo/NumpyHeader.h"
#include "grid/CellGrid.h"
#include "tests/TempFile.h"
#include "tests/cli/Program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace morvelin {
namespace {

using test::Ran;
using test::runProgram;
using Folder = test::TempFolder;

constexpr int Size = CellGrid::Size;

// Prepends the program under test to the arguments and runs it as a separate process, passing
// `addressSpace` to `runProgram`; the thin-raster test passes 512 MiB (512 << 20) through it.
Ran cli(const std::vector<std::string>& arguments, rlim_t addressSpace = 0) {
    std::vector<std::string> command{MORVELIN_CLI};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command, addressSpace);
}

// One grid, built on first call and shared by every test here; each `load` overwrites it, so a
// read always sees the tile loaded last.
CellGrid& grid() {
    static CellGrid cells;
    return cells;
}

// The header is read but dropped; the tests here check only cells.
void load(const std::string& path) {
    TDatHeader header;
    loadDat(path, grid(), header);
}

// A raster GDAL reads through its ENVI driver: the values as they lie in memory, and a header.
std::string envi(const Folder& folder, const std::string& name, int width, int height,
                 const std::vector<std::int16_t>& values) {
    // The values go out in the machine's own byte order; the header's `byte order = 0` declares
    // little-endian and `data type = 2` declares ENVI's signed 16-bit integer, and GDAL finds the
    // `.hdr` beside the `.bin` whose path is returned.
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
    // Probe: traces `true` the same way the test traces the program; a status other than 0 means
    // strace is absent or not allowed to attach.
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
    // The export rows need a tile to export; `sample` writes one.
    ASSERT_EQ(cli({"sample", folder / "t.dat"}).status, 0);
    // Writes a 2 x 2 VRT whose only source is `source`, so the network name is reached through a
    // file rather than the command line; `relativeToVRT="0"` keeps the name as written.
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
    // Each row reaches the network by another route: a GDAL `/vsicurl/` prefix, a bare URL, a zip
    // inside a curl path, a NETCDF subdataset, VRT sources of each kind (the NETCDF quotes escaped
    // for XML), a WMS source, and a CRS given to export as a URL.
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
        // LeakSanitizer cannot work under a tracer; the run without one below still checks.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // `env` appends `detect_leaks=0` to whatever ASAN_OPTIONS already holds, so other
        // sanitizer settings survive; `-f` follows every thread and child process, and only
        // `connect` calls reach the trace file.
        std::vector<std::string> command{
            "env",
            "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0",
            "strace",
            "-f",
            "-qq",
            "-e",
            "trace=connect",
            "-o",
            trace,
            MORVELIN_CLI};
        command.insert(command.end(), row.arguments.begin(), row.arguments.end());
        const Ran ran = runProgram(command);
        // First argument, second argument and last argument, enough to tell the rows apart in a
        // failure message.
        const std::string shown =
            row.arguments[0] + " " + row.arguments[1] + " " + row.arguments.back() + "\n" + ran.err;
        EXPECT_EQ(ran.status, 1) << shown;
        // `rfind(prefix, 0) == 0` is a starts-with test: the message must begin with the row's
        // text.
        EXPECT_EQ(ran.err.rfind(row.message, 0), 0u) << shown;
        const std::string connects = test::readText(trace);
        // Any IPv4 or IPv6 connect shows as `AF_INET` or `AF_INET6`, and the search for `AF_INET`
        // matches both; connects of other families are let through.
        EXPECT_EQ(connects.find("AF_INET"), std::string::npos) << shown << connects;
    }
    // Only a GDAL opening a raster or a CRS should name the reason.
    const Ran direct = cli({"import", url, "-o", out});
    EXPECT_EQ(direct.err, "Cannot read \"" + url + "\": " + offline + ".\n");
    // Exactly these names: neither `o.dat` nor `o.tif` was left behind by any refused command.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"curl.vrt", "http.vrt", "netcdf.vrt",
                                                        "t.dat", "trace", "wms.vrt"}));
}

// ---- Resampling a thin raster ---------------------------------------------------------------

// GDAL resampled 1 x 100,000 pixels to 2048 x 2048 cells through a buffer of 2048 numbers for
// every pixel row, 1.6 GB; in pieces, the import stays well within an address space of 512 MiB.
TEST(FitThinRaster, ResamplesWithinBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    // The skip comes before any work, so a sanitized build never runs the memory limit.
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
#endif
    const Folder folder;
    // Value `y / 10` makes each value span 10 pixel rows; the largest, 9999, lies inside what a
    // tile holds, so nothing is clamped.
    constexpr int Height = 100000;
    std::vector<std::int16_t> values(Height);
    for (int y = 0; y < Height; ++y) {
        values[static_cast<std::size_t>(y)] = static_cast<std::int16_t>(y / 10);
    }
    const std::string raster = envi(folder, "thin", 1, Height, values);
    // `--fit` resamples the 1 x 100,000 raster onto the whole tile under a 512 MiB (512 << 20)
    // limit on address space.
    const Ran ran = cli({"import", raster, "--fit", "-o", folder / "thin.dat"}, rlim_t{512} << 20);
    ASSERT_EQ(ran.status, 0) << ran.err;
    // No warning at all, so no cell was clamped or lost.
    EXPECT_EQ(ran.err, "");
    load(folder / "thin.dat");
    // One column stretched across the tile; down the tile the rows climb as the pixels did.
    for (int y = 0; y < Size; y += 89) {
        // Centre of cell `y` in pixel rows: for y = 89, 89.5 x 100000 / 2048 = 4370.1, so the cell
        // should hold about 437; the tolerance of 3 covers the blending of neighbouring values.
        const double pixel = (y + 0.5) * Height / Size;
        EXPECT_NEAR(grid().read(0, y, 1), pixel / 10, 3) << y;
        // The single pixel column is stretched across the width, so the east edge and the middle
        // equal column 0.
        EXPECT_EQ(grid().read(2047, y, 1), grid().read(0, y, 1)) << y;
        EXPECT_EQ(grid().read(1000, y, 1), grid().read(0, y, 1)) << y;
    }
}

// ---- NumPy arrays ---------------------------------------------------------------------------

TEST(NumpyHeader, IsReadAsThePythonDictItIs) {
    // Each row pairs a header text with the descr, order flag and shape it must yield.
    struct Row {
        std::string text;
        std::string descr;
        bool fortran;
        std::vector<std::int64_t> shape;
    };
    // Rows in order: NumPy's own padded header, double quotes with keys reordered, a one-element
    // tuple, an empty shape, Python 2 long suffixes, spaces and trailing commas everywhere, a
    // repeated key, and a string that looks like a key.
    const Row rows[] = {
        {"{'descr': '<i2', 'fortran_order': False, 'shape': (344, 403), }      \n",
         "<i2",
         false,
         {344, 403}},
        {"{\"shape\": (2, 3, 4),\"fortran_order\":True,\"descr\":\">f8\"}", ">f8", true, {2, 3, 4}},
        {"{'descr': '|u1', 'fortran_order': False, 'shape': (5,)}", "|u1", false, {5}},
        {"{'descr': '|u1', 'fortran_order': False, 'shape': ()}", "|u1", false, {}},
        // Written by Python 2.
        {"{'descr': '<i4', 'fortran_order': False, 'shape': (3L, 4L), }", "<i4", false, {3, 4}},
        {"{\n 'descr' : '<i2' ,\n 'fortran_order' : False ,\n 'shape' : ( 1 , 2 , ) ,\n}\n",
         "<i2",
         false,
         {1, 2}},
        // A key written twice takes its last value, as in Python.
        {"{'descr': '<i2', 'fortran_order': False, 'shape': (2, 3), 'descr': '<f8'}",
         "<f8",
         false,
         {2, 3}},
        // What a string holds is the string's, however it looks.
        {"{'descr': \"'shape': (1, 1)\", 'fortran_order': False, 'shape': (2, 3)}",
         "'shape': (1, 1)",
         false,
         {2, 3}},
    };
    for (const Row& row : rows) {
        // The name is used only in error messages; every row here parses.
        const NumpyHeader header = parseNumpyHeader(row.text, "a.npy");
        EXPECT_EQ(header.descr, row.descr) << row.text;
        EXPECT_EQ(header.fortranOrder, row.fortran) << row.text;
        EXPECT_EQ(header.shape, row.shape) << row.text;
    }
}

TEST(NumpyHeader, AnythingButNumPysDictIsRefused) {
    struct Row {
        std::string text;
        std::string reason;
    };
    // The catch-all reason; the rows with a narrower reason name it in full.
    const std::string notDict = "its NumPy header is not the Python dict NumPy writes";
    // A key holding an escape character must appear escaped as `\x1b` so it cannot act on a
    // terminal; `[2, 3]` is refused at the `[`, the 51st character counting from 1; the row built
    // with an explicit length keeps the bytes after its embedded NUL.
    const Row rows[] = {
        {"{'descr': '<i2', 'fortran_order': False, 'shape': (2, 3), 'offset': 4}",
         "its NumPy header has the unknown key 'offset'"},
        {"{'descr': '<i2', 'fortran_order': False, 'shape': (2, 3), 'x\x1b[2J': 4}",
         "its NumPy header has the unknown key 'x\\x1b[2J'"},
        {"{'descr': '<i2', 'fortran_order': False}", "its NumPy header has no 'shape'"},
        {"{'descr': '<i2', 'shape': (2, 3)}", "its NumPy header has no 'fortran_order'"},
        {"{'descr': '<i2', 'fortran_order': False, 'shape': (6)}",
         "its NumPy header has no readable 'shape'"},
        {"{'descr': '<i2', 'fortran_order': 0, 'shape': (6,)}",
         "its NumPy header has no readable 'fortran_order'"},
        {"{'descr': True, 'fortran_order': False, 'shape': (6,)}",
         "its NumPy header has no readable 'descr'"},
        {"{'descr': '<i2', 'fortran_order': False, 'shape': [2, 3]}",
         notDict + " (at character 51)"},
        {"{'descr': '<i2', 'fortran_order': False, 'shape': (2, 3)} x", notDict},
        {"{'descr': '<i2', 'fortran_order': False, 'shape': (2, 3)}}", notDict},
        {"{'descr': '<i2', 'fortran_order': False, 'shape': (2, 3)", notDict},
        {"{'descr': '<i\\2', 'fortran_order': False, 'shape': (2, 3)}", notDict},
        {"{'descr': '<i2, 'fortran_order': False, 'shape': (2, 3)}", notDict},
        {"{'descr': '<i2', 'fortran_order': Falsely, 'shape': (2, 3)}", notDict},
        {"{'descr': '<i2', 'fortran_order': False, 'shape': (2, -3)}", notDict},
        {"{'descr': '<i2', 'fortran_order': False, 'shape': (2 3)}", notDict},
        {std::string("{'descr': '<i2',\0 'fortran_order': False, 'shape': (2, 3)}", 59), notDict},
        {"{'descr': '<i2', 'fortran_order': False, 'shape': (2, 1234567890123)}",
         "its NumPy header has a dimension too large for a raster"},
        {"", notDict},
        {"{'descr': {'a': 1}, 'fortran_order': False, 'shape': (2, 3)}", notDict},
    };
    // Each row must throw; a row that parses is reported through `ADD_FAILURE`.
    for (const Row& row : rows) {
        try {
            // The name holds a newline, which the message must show escaped as `\n`.
            parseNumpyHeader(row.text, "a\nb.npy");
            ADD_FAILURE() << row.text;
        } catch (const Error& error) {
            const std::string message = error.what();
            // Only the start is compared, so a refusal may add detail after the reason.
            EXPECT_EQ(message.rfind("Cannot read \"a\\nb.npy\": " + row.reason, 0), 0u)
                << row.text << "\n"
                << message;
        }
    }
}

// The damaged arrays kept in tests/data/damaged/: each refused with its reason, where GDAL alone
// read them as a tile (filling what was missing with 0, or taking the first of two 'descr').
TEST(Numpy, DamagedArraysAndArchivesAreRefused) {
    struct Row {
        std::string file;
        std::string reason;
    };
    // Archive failures share this prefix before their own reason.
    const std::string archive = "it is damaged in its archive: ";
    const Row rows[] = {
        {"npy-shape-inside-a-string.npy", "its NumPy header has the unknown key 'note'."},
        {"npy-descr-twice.npy", "the file is shorter than its NumPy header says."},
        {"npy-unknown-key.npy", "its NumPy header has the unknown key 'offset'."},
        {"npy-shape-not-a-tuple.npy", "its NumPy header has no readable 'shape'."},
        {"npy-no-shape.npy", "its NumPy header has no 'shape'."},
        {"npy-version-9.npy", "it is a NumPy .npy array of format version 9.0, and only versions "
                              "1.0, 2.0 and 3.0 are read."},
        {"npz-cut-short-stored.npz", archive + "it ends after 328 of its 368 bytes."},
        {"npz-cut-short-deflated.npz", archive + "it ends after 328 of its 368 bytes."},
        {"npz-bad-crc.npz", archive + "its CRC-32 does not match its data."},
    };
    for (const Row& row : rows) {
        // Paths ending in `.npz` are opened through GDAL's `/vsizip/`, the braces delimiting the
        // archive's path, and `z.npy` as the member; the size check keeps `compare` within a short
        // path.
        std::string path = std::string(MORVELIN_DAMAGED_DIR) + "/" + row.file;
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".npz") == 0) {
            path = "/vsizip/{" + path + "}/z.npy";
        }
        try {
            // Default options; any of these files must throw rather than yield a tile.
            importRaster(path, {});
            ADD_FAILURE() << row.file;
        } catch (const Error& error) {
            // The whole message is compared, path included.
            EXPECT_EQ(std::string(error.what()), "Cannot read \"" + path + "\": " + row.reason);
        }
    }
}

// A .npy file of `values(band, row, column)` in C or Fortran order, in the byte order given.
template <typename T>
std::string numpyFile(const Folder& folder, const std::string& name, const std::string& descr,
                      const std::vector<std::int64_t>& shape, bool fortran,
                      const std::function<T(std::int64_t, std::int64_t, std::int64_t)>& values) {
    // A shape of 3 reads as (bands, rows, columns); a shape of 2 as (rows, columns) with one band.
    const bool threeD = shape.size() == 3;
    const std::int64_t bands = threeD ? shape[0] : 1;
    const std::int64_t rows = shape[shape.size() - 2];
    const std::int64_t columns = shape[shape.size() - 1];
    // The trailing `, }` matches the header NumPy writes.
    std::string text = "{'descr': '" + descr +
                       "', 'fortran_order': " + (fortran ? "True" : "False") + ", 'shape': (" +
                       (threeD ? std::to_string(bands) + ", " : std::string()) +
                       std::to_string(rows) + ", " + std::to_string(columns) + "), }";
    // Pads with spaces until the 10-byte preamble (magic, version, length), the text and its
    // newline end on a multiple of 64, as the .npy format 1.0 lays out its header.
    while ((10 + text.size() + 1) % 64 != 0) {
        text += ' ';
    }
    text += '\n';
    // Magic and major version 1; the minor version 0 is appended apart, since a NUL inside the
    // literal would end it.
    std::string bytes = "\x93NUMPY\x01";
    bytes += '\0';
    // Header length as a little-endian 16-bit number, low byte first.
    bytes += static_cast<char>(text.size() & 0xFF);
    bytes += static_cast<char>(text.size() >> 8);
    bytes += text;
    // `<` and `|` write each value's bytes in memory order; `>` reverses them, which gives
    // big-endian on a little-endian machine.
    const bool big = descr[0] == '>';
    const auto put = [&](std::int64_t b, std::int64_t r, std::int64_t c) {
        const T v = values(b, r, c);
        char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bytes += raw[big ? sizeof(T) - 1 - i : i];
        }
    };
    // Fortran order varies the first index fastest: band innermost, then row, column outermost; C
    // order below is the reverse.
    if (fortran) {
        for (std::int64_t c = 0; c < columns; ++c) {
            for (std::int64_t r = 0; r < rows; ++r) {
                for (std::int64_t b = 0; b < bands; ++b) {
                    put(b, r, c);
                }
            }
        }
    } else {
        for (std::int64_t b = 0; b < bands; ++b) {
            for (std::int64_t r = 0; r < rows; ++r) {
                for (std::int64_t c = 0; c < columns; ++c) {
                    put(b, r, c);
                }
            }
        }
    }
    const std::string path = folder / name;
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A Fortran-order array gives the very tile the same array in C order gives, cut out or
// resampled, one band or two.
TEST(Numpy, FortranOrderGivesTheSameTileAsCOrder) {
    const Folder folder;
    // Values stay within -3000..5999 because `%` of a non-negative sum gives 0..8999.
    const std::function<std::int16_t(std::int64_t, std::int64_t, std::int64_t)> heights =
        [](std::int64_t b, std::int64_t r, std::int64_t c) {
            return static_cast<std::int16_t>((r * 131 + c * 17 + b * 1000) % 9000 - 3000);
        };
    const std::function<float(std::int64_t, std::int64_t, std::int64_t)> floats =
        [](std::int64_t b, std::int64_t r, std::int64_t c) {
            return static_cast<float>(static_cast<double>(r) * 0.75 - static_cast<double>(c) * 1.5 +
                                      static_cast<double>(b) * 40.25);
        };
    // `(r*7 + c*3) % 256 - 128` spans -128..127, the whole range of a signed byte.
    const std::function<std::int8_t(std::int64_t, std::int64_t, std::int64_t)> bytes =
        [](std::int64_t, std::int64_t r, std::int64_t c) {
            return static_cast<std::int8_t>((r * 7 + c * 3) % 256 - 128);
        };
    struct Case {
        std::string name;
        std::function<std::string(bool fortran)> make;
        int layer10Band;
    };
    // Each case is larger than a 2048-cell tile in one direction (2300 rows, 2500 columns), so
    // cutting out crops and fitting resamples.
    const Case cases[] = {
        {"int16, 2300 x 37",
         [&](bool f) {
             return numpyFile<std::int16_t>(folder, f ? "a-f.npy" : "a-c.npy", "<i2", {2300, 37}, f,
                                            heights);
         },
         0},
        {"big-endian float32, two bands of 70 x 2500",
         [&](bool f) {
             return numpyFile<float>(folder, f ? "b-f.npy" : "b-c.npy", ">f4", {2, 70, 2500}, f,
                                     floats);
         },
         2},
        {"signed bytes, 90 x 60",
         [&](bool f) {
             return numpyFile<std::int8_t>(folder, f ? "c-f.npy" : "c-c.npy", "|i1", {90, 60}, f,
                                           bytes);
         },
         0},
    };
    for (const Case& c : cases) {
        const std::string cOrder = c.make(false);
        const std::string fortranOrder = c.make(true);
        for (const bool fit : {false, true}) {
            ImportOptions options;
            options.fit = fit;
            options.layer10Band = c.layer10Band;
            // The cut-out runs also move the read window, giving both orders the same column 3 and
            // row 5.
            if (!fit) {
                options.column = 3;
                options.row = 5;
            }
            // Byte-for-byte equality of the two tiles.
            EXPECT_EQ(importRaster(fortranOrder, options).bytes,
                      importRaster(cOrder, options).bytes)
                << c.name << (fit ? ", fitted" : ", cut out");
        }
    }
    // The tiles hold the arrays' values, signed bytes as the signed numbers they are.
    const test::TempFile a(importRaster(folder / "a-f.npy", {}).bytes);
    load(a.path());
    for (const auto& [r, c] : {std::pair{0, 0}, {17, 36}, {2047, 5}, {1234, 20}}) {
        EXPECT_EQ(grid().read(c, r, 1), heights(0, r, c)) << r << "," << c;
    }
    const test::TempFile b(importRaster(folder / "c-f.npy", {}).bytes);
    load(b.path());
    // For r = 89, c = 59: 89 x 7 + 59 x 3 = 800, 800 % 256 = 32, so -96.
    for (const auto& [r, c] : {std::pair{0, 0}, {0, 1}, {42, 0}, {89, 59}, {18, 0}}) {
        EXPECT_EQ(grid().read(c, r, 1), bytes(0, r, c)) << r << "," << c;
    }
    // At (0, 0) the stored byte is 0x80, which must come back as -128, not 128.
    EXPECT_EQ(grid().read(0, 0, 1), -128);
}

// Larger than the tile, a Fortran-order array is read by columns in pieces as --fit shrinks it;
// every cell is the one the same array in C order gives, and holds the value at its centre.
// (Its speed against C order is measured in bench/import_bench.cpp.)
TEST(Numpy, AFortranOrderArrayShrunkToTheTileGivesTheCellsOfCOrder) {
    const Folder folder;
    // Both sides exceed 2048, so `--fit` shrinks the array in both directions.
    constexpr std::int64_t Rows = 2600;
    constexpr std::int64_t Columns = 2900;
    const auto value = [](std::int64_t, std::int64_t r, std::int64_t c) {
        return static_cast<std::int16_t>((r * 7 + c * 3) % 8000);
    };
    const std::string fortranOrder =
        numpyFile<std::int16_t>(folder, "f.npy", "<i2", {Rows, Columns}, true, value);
    const std::string cOrder =
        numpyFile<std::int16_t>(folder, "c.npy", "<i2", {Rows, Columns}, false, value);
    ImportOptions options;
    options.fit = true;
    const std::vector<std::uint8_t> tile = importRaster(fortranOrder, options).bytes;
    EXPECT_EQ(tile, importRaster(cOrder, options).bytes);
    const test::TempFile file(tile);
    load(file.path());
    // Away from where the values wrap round, the cell holds the value at its centre.
    const auto centre = [](int cell, std::int64_t pixels) {
        return (cell + 0.5) * static_cast<double>(pixels) / Size;
    };
    // Pairs are (column, row), and `read` takes the column first; every chosen cell sums to well
    // under 8000, where values would wrap.
    for (const auto& [c, r] : {std::pair{200, 300}, {10, 10}, {900, 100}, {5, 600}}) {
        EXPECT_NEAR(grid().read(c, r, 1), centre(r, Rows) * 7 + centre(c, Columns) * 3, 10)
            << c << "," << r;
    }
}

// ---- Export options ---------------------------------------------------------------------------

TEST(ExportOptions, ACellSizeMustGiveFiniteDistinctCoordinates) {
    struct Row {
        double originX;
        double originY;
        double cellSize;
        std::string message; // empty: accepted
    };
    // The message prints numbers in their shortest form, e.g. `1e+308`, `2048`.
    const auto refused = [](const std::string& size, const std::string& x, const std::string& y) {
        return "The cell size " + size + " with the origin " + x + " " + y +
               " gives no finite, distinct coordinates for the tile's cells.";
    };
    // Refused: 2048 cells of 1e308 overflow to infinity; 5e-324 next to 2048 adds nothing, so
    // coordinates repeat; near 1e20 doubles lie 16384 apart, so a step of 1 vanishes; 1e305 over
    // 2048 cells spans about 2.0e308, too far from -1.7e308.
    const Row rows[] = {
        {0, 2048, 1e308, refused("1e+308", "0", "2048")},
        {0, 2048, 5e-324, refused("5e-324", "0", "2048")},
        {1e20, 0, 1, refused("1", "1e+20", "0")},
        {0, -1.7e308, 1e305, refused("1e+305", "0", "-1.7e+308")},
        {0, 2048, 1, ""},
        {500000, 5600000, 0.001, ""},
        {-1e300, 1e300, 1e290, ""},
    };
    for (const Row& row : rows) {
        ExportOptions options;
        options.originX = row.originX;
        options.originY = row.originY;
        options.cellSize = row.cellSize;
        // An empty message marks a row that must pass without throwing.
        if (row.message.empty()) {
            EXPECT_NO_THROW(checkExportOptions(options)) << row.cellSize;
            continue;
        }
        try {
            checkExportOptions(options);
            ADD_FAILURE() << row.message;
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
    }
}

// GDAL reads a CRS from a file named as the CRS; a FIFO there held the export for ever.
TEST(ExportOptions, ACrsThatNamesAFifoOrADeviceIsRefusedAtOnce) {
    const Folder folder;
    // A tile to export; only the CRS is at fault.
    ASSERT_EQ(cli({"sample", folder / "t.dat"}).status, 0);
    const std::string fifo = folder / "crs.fifo";
    // A named pipe with no writer, where an open for reading would block.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO, a character device and a directory, none of them a regular file.
    for (const std::string& crs : {fifo, std::string("/dev/zero"), folder.path()}) {
        // `timeout` ends a run that hangs after 60 seconds, so the suite does not wait for ever,
        // and the status then differs from 1.
        const Ran ran = runProgram({"timeout", "60", MORVELIN_CLI, "export", folder / "t.dat", "-o",
                                    folder / "t.tif", "--crs", crs});
        EXPECT_EQ(ran.status, 1) << crs;
        EXPECT_EQ(ran.err, "Cannot read \"" + crs + "\": it is not a regular file.\n");
    }
    // No `t.tif` was written by any refused export.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"crs.fifo", "t.dat"}));
}

// ---- Signed bytes and complex numbers ---------------------------------------------------------

// A GeoTIFF of signed 8-bit samples: GDAL reads them as Byte marked SIGNEDBYTE, and -1 came in
// as 255, -128 as 128. Resampled, the values blend as the signed numbers they are.
TEST(SignedBytes, AreReadAsSignedCutOutOrResampled) {
    const Folder folder;
    // As signed bytes these are -128, -1, 127, 0 on the first row and 1, -2, -128, -128 on the
    // second.
    const std::vector<std::uint8_t> raw{0x80, 0xFF, 0x7F, 0x00, 0x01, 0xFE, 0x80, 0x80};
    std::ofstream(folder / "s.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    // `data type = 1` is ENVI's unsigned byte; the signed reading comes only from the GeoTIFF's
    // SIGNEDBYTE mark.
    std::ofstream(folder / "s.hdr") << "ENVI\nsamples = 4\nlines = 2\nbands = 1\nheader offset = "
                                       "0\nfile type = ENVI Standard\ndata type = 1\ninterleave "
                                       "= bsq\nbyte order = 0\n";
    const std::string tif = folder / "s.tif";
    // No-data -2 marks the 0xFE sample, which must come back as the tile's no-data value.
    ASSERT_EQ(runProgram({"gdal_translate", "-q", "-a_nodata", "-2", "-co", "PIXELTYPE=SIGNEDBYTE",
                          folder / "s.bin", tif})
                  .status,
              0);
    const test::TempFile cut(importRaster(tif, {}).bytes);
    load(cut.path());
    const std::int16_t expected[2][4] = {{-128, -1, 127, 0},
                                         {1, CellGrid::NoDataValue, -128, -128}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(grid().read(x, y, 1), expected[y][x]) << x << "," << y;
        }
    }
    // Fitting stretches the 4 x 2 raster to the whole tile.
    ImportOptions fit;
    fit.fit = true;
    const test::TempFile fitted(importRaster(tif, fit).bytes);
    load(fitted.path());
    // The west edge holds -128 and 1; between them the values climb through the negative ones.
    EXPECT_EQ(grid().read(0, 0, 1), -128);
    EXPECT_EQ(grid().read(0, 2047, 1), 1);
    // Strictly between -128 and 1; read as unsigned, the blend of 128 and 1 would be positive.
    EXPECT_LT(grid().read(0, 1000, 1), 0);
    EXPECT_GT(grid().read(0, 1000, 1), -128);
}

TEST(ComplexNumbers, AreRefusedRatherThanCutToTheirRealPart) {
    const Folder folder;
    const std::string tif = folder / "c.tif";
    // A 4 x 2 GeoTIFF of complex 16-bit integers, every sample burnt to 5.
    ASSERT_EQ(runProgram({"gdal_create", "-q", "-of", "GTiff", "-ot", "CInt16", "-outsize", "4",
                          "2", "-burn", "5", tif})
                  .status,
              0);
    // Import must throw; a tile made from the real part alone would be a failure.
    try {
        importRaster(tif, {});
        ADD_FAILURE() << "a complex band was imported";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot read \"" + tif +
                      "\": band 1 holds complex numbers (CInt16), and a height is a real "
                      "number; gdal_translate -ot Float32 keeps the real part.");
    }
}

} // namespace
} // namespace morvelin
