// Feeds arbitrary bytes to the NumPy reader as a .npy file, through the same code as import:
// the header parsed as a dict, then the array opened as a raster (a raw band in C order, a
// band of its own reading columns in Fortran order, signed bytes through their own band).
// What is read must be the values the bytes hold, each taken from where the layout says it
// lies: a plain reading of the bytes, index by index, is the reference.

#include "base/Error.h"
#include "fuzz/MemoryFile.h"
#include "geo/GdalSupport.h"
#include "geo/NumpyArray.h"
#include "geo/NumpyHeader.h"
#include "geo/SignedBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, long a = 0, long b = 0) {
    std::fprintf(stderr, "fuzz_npy: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

// The value at `index` of the array, as a number, read the plain way.
double referenceValue(const std::uint8_t* values, const std::string& descr, std::size_t index) {
    const char kind = descr[1];
    const int size = descr[2] - '0';
    std::uint8_t raw[8] = {};
    std::memcpy(raw, values + index * static_cast<std::size_t>(size),
                static_cast<std::size_t>(size));
    if (descr[0] == '>') {
        std::reverse(raw, raw + size);
    }
    std::uint64_t bits = 0;
    std::memcpy(&bits, raw, static_cast<std::size_t>(size));
    if (kind == 'f') {
        if (size == 4) {
            float f;
            std::memcpy(&f, raw, 4);
            return f;
        }
        double d;
        std::memcpy(&d, raw, 8);
        return d;
    }
    if (kind == 'u') {
        return static_cast<double>(bits);
    }
    const int shift = 64 - 8 * size;
    return static_cast<double>(static_cast<std::int64_t>(bits << shift) >> shift);
}

bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    morvelin::gdal::start();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    const std::string path = file.hold(data, size);
    morvelin::gdal::Dataset dataset;
    try {
        dataset = morvelin::openNumpyArray(path);
    } catch (const morvelin::Error&) {
        return 0;
    }
    // The array opened, so its header reads, and the file holds every value it announces.
    const std::size_t got = std::min(size, morvelin::NumpyPreambleSize);
    const morvelin::NumpyPreamble preamble = morvelin::parseNumpyPreamble(data, got, path);
    const morvelin::NumpyHeader header = morvelin::parseNumpyHeader(
        std::string(reinterpret_cast<const char*>(data) + preamble.textStart, preamble.textLength),
        path);
    const std::uint8_t* values = data + preamble.textStart + preamble.textLength;
    const auto& shape = header.shape;
    const std::size_t bands = shape.size() == 3 ? static_cast<std::size_t>(shape[0]) : 1;
    const std::size_t rows = static_cast<std::size_t>(shape[shape.size() - 2]);
    const std::size_t columns = static_cast<std::size_t>(shape[shape.size() - 1]);
    if (dataset->GetRasterCount() != static_cast<int>(bands) ||
        dataset->GetRasterXSize() != static_cast<int>(columns) ||
        dataset->GetRasterYSize() != static_cast<int>(rows)) {
        fail("the raster's shape is not the array's");
    }
    // A corner of each of the first bands, read as import reads it, cell by cell against the
    // bytes; a window of two columns and rows in from the corner too, for Fortran order's
    // pieces of columns.
    const bool signedBytes = header.descr.substr(1) == "i1";
    for (std::size_t b = 0; b < std::min<std::size_t>(bands, 2); ++b) {
        GDALRasterBand* band = dataset->GetRasterBand(static_cast<int>(b + 1));
        morvelin::gdal::Dataset wrapper;
        if (morvelin::gdal::holdsSignedBytes(band)) {
            wrapper = morvelin::gdal::signedBytesOf(band);
            band = wrapper->GetRasterBand(1);
        } else if (signedBytes) {
            fail("signed bytes not marked as such");
        }
        for (const std::size_t from : {std::size_t{0}, std::size_t{2}}) {
            if (from >= columns || from >= rows) {
                continue;
            }
            const std::size_t width = std::min<std::size_t>(columns - from, 24);
            const std::size_t height = std::min<std::size_t>(rows - from, 24);
            std::vector<double> read(width * height);
            if (band->RasterIO(GF_Read, static_cast<int>(from), static_cast<int>(from),
                               static_cast<int>(width), static_cast<int>(height), read.data(),
                               static_cast<int>(width), static_cast<int>(height), GDT_Float64, 0, 0,
                               nullptr) != CE_None) {
                fail("a value the file holds could not be read");
            }
            for (std::size_t r = 0; r < height; ++r) {
                for (std::size_t c = 0; c < width; ++c) {
                    const std::size_t row = from + r;
                    const std::size_t column = from + c;
                    const std::size_t index = header.fortranOrder
                                                  ? b + bands * (row + rows * column)
                                                  : (b * rows + row) * columns + column;
                    if (!same(read[r * width + c], referenceValue(values, header.descr, index))) {
                        fail("a value is not the one the bytes hold", static_cast<long>(row),
                             static_cast<long>(column));
                    }
                }
            }
        }
    }
    return 0;
}
