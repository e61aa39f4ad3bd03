/*
 * Runs shell commands and keeps their outputs. Writes rasters through GDAL's own tools and reads
 * them back band by band. Loads tiles into one grid that the whole test process shares.
 * makeGeoTiff writes raw samples and an ENVI header, then has gdal_translate turn them into a
 * GeoTIFF. readBands goes the other way: gdal_translate converts to raw Int16, and gdalinfo gives
 * the size and band count. loadBytes and expectBandsHoldTheGrid both work on the static grid(), so
 * a comparison sees whatever the last load, or any earlier test, left there.
 */
#pragma once

// Rasters made and read back with GDAL's own tools (gdal_translate, gdalinfo), so that the tests
// of export and import hold our files against GDAL rather than against our own reading of them;
// and the grid those tests load tiles into.

#include "dat/DatReader.h"
#include "grid/CellGrid.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace morvelin::test {

using Folder = TempFolder;

// Wraps text in single quotes for sh. Each embedded quote closes the string, adds an escaped quote
// and reopens it, so it's becomes 'it'\''s', and the shell expands nothing inside.
inline std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

struct Ran {
    int status;
    std::string out;
    std::string err;
};

// Runs a command line through the shell and gives its status and both outputs.
inline Ran run(const std::string& command) {
    // Both streams go to files in a temporary folder rather than to pipes. They are read in the
    // return statement, while folder is still in scope.
    const Folder folder;
    const std::string out = folder / "out";
    const std::string err = folder / "err";
    const int raw = std::system((command + " >" + quote(out) + " 2>" + quote(err)).c_str());
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // A command ended by a signal has no exit status, so it is reported as -1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

inline std::vector<std::uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sample types of a raster made for a test, with the ENVI number GDAL knows them by.
enum class Type { Int16, UInt16, Int32, Float32 };

// envi is the data type written to the ENVI header; size is the number of bytes per sample that
// putValue keeps.
struct TypeInfo {
    int envi;
    int size;
    const char* name;
};

inline TypeInfo infoOf(Type type) {
    switch (type) {
    case Type::Int16:
        return {2, 2, "Int16"};
    case Type::UInt16:
        return {12, 2, "UInt16"};
    case Type::Int32:
        return {3, 4, "Int32"};
    case Type::Float32:
        return {4, 4, "Float32"};
    }
    return {};
}

// Converts v to the sample type and appends it in the host's byte order. The 4-byte buffer is
// trimmed to the type's size, so Int16 and UInt16 add 2 bytes and the others add 4.
inline void putValue(std::vector<std::uint8_t>& out, Type type, double v) {
    std::uint8_t bytes[4] = {};
    switch (type) {
    case Type::Int16: {
        const auto s = static_cast<std::int16_t>(v);
        std::memcpy(bytes, &s, 2);
        break;
    }
    case Type::UInt16: {
        const auto s = static_cast<std::uint16_t>(v);
        std::memcpy(bytes, &s, 2);
        break;
    }
    case Type::Int32: {
        const auto s = static_cast<std::int32_t>(v);
        std::memcpy(bytes, &s, 4);
        break;
    }
    case Type::Float32: {
        const auto s = static_cast<float>(v);
        std::memcpy(bytes, &s, 4);
        break;
    }
    }
    out.insert(out.end(), bytes, bytes + infoOf(type).size);
}

using Values = std::function<double(int band, int x, int y)>;

// A GeoTIFF made by GDAL from raw values: band b's pixel (x, y) holds values(b, x, y).
inline std::string makeGeoTiff(const Folder& folder, const std::string& name, int width, int height,
                               int bands, Type type, const Values& values,
                               const std::string& noData = "") {
    // Samples go band after band, then rows top to bottom, then columns left to right, as the
    // header's interleave = bsq states. With width 3 and height 2, band 2's pixel (1, 0) is sample
    // 6 + 1 = 7, at byte 14 for Int16.
    std::vector<std::uint8_t> raw;
    for (int b = 1; b <= bands; ++b) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                putValue(raw, type, values(b, x, y));
            }
        }
    }
    const std::string rawPath = folder / (name + ".bin");
    std::ofstream(rawPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    std::ofstream(folder / (name + ".hdr"))
        << "ENVI\nsamples = " << width << "\nlines = " << height << "\nbands = " << bands
        << "\nheader offset = 0\nfile type = ENVI Standard\ndata type = " << infoOf(type).envi
        << "\ninterleave = bsq\nbyte order = 0\n";
    const std::string tif = folder / (name + ".tif");
    // An empty noData leaves -a_nodata out, so the GeoTIFF gets no NoData value.
    const Ran made = run("gdal_translate -q -of GTiff" +
                         (noData.empty() ? std::string() : " -a_nodata " + noData) + " " +
                         quote(rawPath) + " " + quote(tif));
    // EXPECT rather than ASSERT: a failed conversion is reported, but the path is still returned.
    EXPECT_EQ(made.status, 0) << made.err;
    return tif;
}

// Every band of a raster as GDAL reads it, as Int16: band b's pixel (x, y) is at
// [b - 1][y * width + x].
struct Bands {
    int width = 0;
    int height = 0;
    std::vector<std::vector<std::int16_t>> values;
    // vector::at throws std::out_of_range for a band or pixel outside the raster instead of
    // reading past it.
    std::int16_t at(int band, int x, int y) const {
        return values.at(static_cast<std::size_t>(band - 1))
            .at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x));
    }
};

inline Bands readBands(const std::string& raster) {
    const Folder folder;
    const std::string raw = folder / "bands.bin";
    // GDAL converts every band to Int16 and writes the bands one plane after another, so band b
    // starts 2 * width * height * (b - 1) bytes into the file.
    const Ran translated = run("gdal_translate -q -of ENVI -ot Int16 -co INTERLEAVE=BSQ " +
                               quote(raster) + " " + quote(raw));
    EXPECT_EQ(translated.status, 0) << translated.err;
    // The size array holds width, then height. The bands array has one entry per band. parse
    // throws if gdalinfo printed no JSON.
    const nlohmann::json info = nlohmann::json::parse(run("gdalinfo -json " + quote(raster)).out);
    Bands bands;
    bands.width = info.at("size").at(0).get<int>();
    bands.height = info.at("size").at(1).get<int>();
    const std::vector<std::uint8_t> bytes = bytesOf(raw);
    const std::size_t plane =
        static_cast<std::size_t>(bands.width) * static_cast<std::size_t>(bands.height);
    const std::size_t count = info.at("bands").size();
    EXPECT_EQ(bytes.size(), 2 * plane * count);
    // The size check guards the copy. If the file is shorter or longer than expected, the mismatch
    // is reported, no band is read, and values stays empty.
    for (std::size_t b = 0; b < count && bytes.size() >= 2 * plane * count; ++b) {
        std::vector<std::int16_t> values(plane);
        std::memcpy(values.data(), bytes.data() + 2 * plane * b, 2 * plane);
        bands.values.push_back(std::move(values));
    }
    return bands;
}

inline CellGrid& grid() {
    // Made on the first call; every helper and test that calls grid() shares this one object.
    static CellGrid cells;
    return cells;
}

inline std::vector<std::string> warningsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> warnings;
    for (const std::string& line : lines) {
        // rfind starting at position 0 can only match at the start, so this keeps just the lines
        // that begin with the prefix.
        if (line.rfind("Warning: ", 0) == 0) {
            warnings.push_back(line);
        }
    }
    return warnings;
}

// Loads a tile's bytes into the grid, as a fresh process would; gives the report.
inline std::vector<std::string> loadBytes(const std::vector<std::uint8_t>& bytes) {
    for (int x = 0; x < CellGrid::Size; ++x) {
        for (int y = 0; y < CellGrid::Size; ++y) {
            // cell(x, y) points at a cell's values. The range +10 to +15 sets entries 10 through
            // 14 of every cell to zero before the load.
            std::fill(grid().cell(x, y) + 10, grid().cell(x, y) + 15, std::int16_t{0});
        }
    }
    TempFile file(bytes);
    TDatHeader header;
    // The header is a fresh local that loadDat fills and that is then dropped; only the report
    // lines are returned.
    return loadDat(file.path(), grid(), header);
}

inline void expectBandsHoldTheGrid(const std::string& exported, const std::vector<int>& layers) {
    const Bands bands = readBands(exported);
    ASSERT_EQ(bands.width, CellGrid::Size);
    ASSERT_EQ(bands.height, CellGrid::Size);
    // Band b + 1 of the export must hold grid layer layers[b]. ASSERT stops at the first
    // mismatched cell, so one bad band gives one message.
    ASSERT_EQ(bands.values.size(), layers.size());
    for (std::size_t b = 0; b < layers.size(); ++b) {
        for (int x = 0; x < CellGrid::Size; ++x) {
            for (int y = 0; y < CellGrid::Size; ++y) {
                ASSERT_EQ(bands.at(static_cast<int>(b) + 1, x, y), grid().read(x, y, layers[b]))
                    << "layer " << layers[b] << " cell " << x << "," << y;
            }
        }
    }
}

inline nlohmann::json gdalinfo(const std::string& path) {
    const Ran info = run("gdalinfo -json " + quote(path));
    EXPECT_EQ(info.status, 0) << info.err;
    // If gdalinfo failed, its error is reported above before parse throws on the missing JSON.
    return nlohmann::json::parse(info.out);
}

} // namespace morvelin::test
