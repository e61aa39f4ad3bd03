// The .npy layout: a preamble giving the length of the header text (see NumpyHeader.h), the
// header text, a Python dict literal such as
//   {'descr': '<i2', 'fortran_order': False, 'shape': (344, 403), }
// and then the values, packed, in C order (last index fastest) or in Fortran order (first
// index fastest).
//
// An array in C order is a raw raster as GDAL knows it: each row lies in one piece, and a VRT
// raw band reads it in place. In Fortran order a row is spread over the whole file, one value
// in every column, and a raw band reading it row by row went through the whole file for each
// row. Here it is each column that lies in one piece, so the band of a Fortran array reads
// pieces of columns, in order through the file, and turns them into rows in memory.

#include "geo/NumpyArray.h"

#include "base/Bytes.h"
#include "base/Error.h"
#include "base/Text.h"
#include "geo/NumpyHeader.h"

#include <cpl_string.h>
#include <cpl_vsi.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace morvelin {

namespace {

struct FileCloser {
    void operator()(VSILFILE* file) const { VSIFCloseL(file); }
};
using File = std::unique_ptr<VSILFILE, FileCloser>;

struct Element {
    GDALDataType type;
    int size;
    bool bigEndian;
    bool signedByte; // GDAL's Byte holding -128..127
};

Element elementOf(const std::string& descr, const std::string& path) {
    const auto unread = [&] {
        return cannot("read", path,
                      "it holds NumPy values of type '" + displayPath(descr.substr(0, 32)) +
                          "', and only 8-, 16-, 32- and 64-bit integers and 32- and 64-bit "
                          "floating point values are read");
    };
    if (descr.size() != 3) {
        throw unread();
    }
    const char order = descr[0];
    const std::string kind = descr.substr(1);
    Element element{GDT_Unknown, 0, false, false};
    if (kind == "u1") {
        element = {GDT_Byte, 1, false, false};
    } else if (kind == "i1") {
        element = {GDT_Byte, 1, false, true};
    } else if (kind == "i2") {
        element = {GDT_Int16, 2, false, false};
    } else if (kind == "u2") {
        element = {GDT_UInt16, 2, false, false};
    } else if (kind == "i4") {
        element = {GDT_Int32, 4, false, false};
    } else if (kind == "u4") {
        element = {GDT_UInt32, 4, false, false};
    } else if (kind == "i8") {
        element = {GDT_Int64, 8, false, false};
    } else if (kind == "u8") {
        element = {GDT_UInt64, 8, false, false};
    } else if (kind == "f4") {
        element = {GDT_Float32, 4, false, false};
    } else if (kind == "f8") {
        element = {GDT_Float64, 8, false, false};
    } else {
        throw unread();
    }
    if (order == '>') {
        element.bigEndian = true;
    } else if (order == '=') {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        element.bigEndian = true;
#endif
    } else if (order != '<' && order != '|') {
        throw unread();
    }
    return element;
}

NumpyHeader readHeader(VSILFILE* file, const std::string& path) {
    unsigned char start[NumpyPreambleSize] = {};
    const std::size_t got = VSIFReadL(start, 1, sizeof start, file);
    const NumpyPreamble preamble = parseNumpyPreamble(start, got, path);
    std::string text(preamble.textLength, '\0');
    if (VSIFSeekL(file, preamble.textStart, SEEK_SET) != 0 ||
        VSIFReadL(text.data(), 1, text.size(), file) != text.size()) {
        throw cannot("read", path, "the file ends inside its NumPy header");
    }
    NumpyHeader header = parseNumpyHeader(text, path);
    header.dataOffset = preamble.textStart + preamble.textLength;
    return header;
}

// The shape of the array as a raster: bands x rows x columns.
struct Geometry {
    std::int64_t bands = 1;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::uint64_t dataOffset = 0;
};

// A Fortran-order array: value (band, row, column) lies at index
// band + bands * (row + rows * column).
class FortranArray : public GDALDataset {
public:
    FortranArray(File file, const Geometry& geometry, const Element& element);
    VSILFILE* file() const { return file_.get(); }
    const Geometry& geometry() const { return geometry_; }
    const Element& element() const { return element_; }

private:
    File file_;
    Geometry geometry_;
    Element element_;
};

class FortranBand : public GDALRasterBand {
public:
    FortranBand(FortranArray* array, int band) : array_(array) {
        poDS = array;
        nBand = band;
        eDataType = array->element().type;
        nRasterXSize = array->GetRasterXSize();
        nRasterYSize = array->GetRasterYSize();
        // A block is a column: the one shape that lies in one piece in the file.
        nBlockXSize = 1;
        nBlockYSize = nRasterYSize;
        if (array->element().signedByte) {
            SetMetadataItem("PIXELTYPE", "SIGNEDBYTE", "IMAGE_STRUCTURE");
        }
    }

protected:
    CPLErr IReadBlock(int column, int, void* data) override {
        const int size = GDALGetDataTypeSizeBytes(eDataType);
        return readColumns(column, 0, 1, nRasterYSize, data, eDataType, size, size);
    }

    CPLErr IRasterIO(GDALRWFlag direction, int x, int y, int width, int height, void* data,
                     int bufferWidth, int bufferHeight, GDALDataType bufferType,
                     GSpacing pixelSpace, GSpacing lineSpace,
                     GDALRasterIOExtraArg* extra) override {
        // Resampling reads through here again, in pieces of the raster's own size.
        if (direction != GF_Read || bufferWidth != width || bufferHeight != height ||
            pixelSpace > INT_MAX || lineSpace > INT_MAX || pixelSpace < 0 || lineSpace < 0) {
            return GDALRasterBand::IRasterIO(direction, x, y, width, height, data, bufferWidth,
                                             bufferHeight, bufferType, pixelSpace, lineSpace,
                                             extra);
        }
        return readColumns(x, y, width, height, data, bufferType, static_cast<int>(pixelSpace),
                           static_cast<int>(lineSpace));
    }

private:
    // Reads rows y to y + height - 1 of columns x to x + width - 1, one column after the other
    // in the order they lie in the file, into a buffer of rows.
    CPLErr readColumns(int x, int y, int width, int height, void* data, GDALDataType bufferType,
                       int pixelSpace, int lineSpace) {
        const Geometry& g = array_->geometry();
        const Element& e = array_->element();
        const std::uint64_t size = static_cast<std::uint64_t>(e.size);
        const std::uint64_t bands = static_cast<std::uint64_t>(g.bands);
        const std::size_t span =
            static_cast<std::size_t>((static_cast<std::uint64_t>(height - 1) * bands + 1) * size);
        column_.resize(span);
        for (int i = 0; i < width; ++i) {
            const std::uint64_t first =
                static_cast<std::uint64_t>(nBand - 1) +
                bands * (static_cast<std::uint64_t>(y) +
                         static_cast<std::uint64_t>(g.rows) * static_cast<std::uint64_t>(x + i));
            if (VSIFSeekL(array_->file(), g.dataOffset + first * size, SEEK_SET) != 0 ||
                VSIFReadL(column_.data(), 1, span, array_->file()) != span) {
                CPLError(CE_Failure, CPLE_FileIO,
                         "the file ends before the values its NumPy "
                         "header announces");
                return CE_Failure;
            }
            const int step = static_cast<int>(bands * size);
            if (e.bigEndian && e.size > 1) {
                GDALSwapWordsEx(column_.data(), e.size, static_cast<std::size_t>(height), step);
            }
            GDALCopyWords64(column_.data(), e.type, step,
                            static_cast<std::uint8_t*>(data) +
                                static_cast<std::ptrdiff_t>(i) * pixelSpace,
                            bufferType, lineSpace, height);
        }
        return CE_None;
    }

    FortranArray* array_;
    std::vector<std::uint8_t> column_;
};

FortranArray::FortranArray(File file, const Geometry& geometry, const Element& element)
    : file_(std::move(file)), geometry_(geometry), element_(element) {
    nRasterXSize = static_cast<int>(geometry.columns);
    nRasterYSize = static_cast<int>(geometry.rows);
    for (int band = 1; band <= geometry.bands; ++band) {
        SetBand(band, new FortranBand(this, band));
    }
}

} // namespace

gdal::Dataset openNumpyArray(const std::string& path) {
    errno = 0;
    File file(VSIFOpenL(path.c_str(), "rb"));
    if (!file) {
        throw cannot("read", path, errno != 0 ? std::strerror(errno) : "there is no such file");
    }
    const NumpyHeader header = readHeader(file.get(), path);
    const Element element = elementOf(header.descr, path);
    const auto& shape = header.shape;
    if (shape.size() != 2 && shape.size() != 3) {
        throw cannot("read", path,
                     "the NumPy array has " + decimal(static_cast<std::int64_t>(shape.size())) +
                         " dimensions, and only 2 (rows, columns) or 3 (bands, rows, columns) are "
                         "read");
    }
    Geometry g;
    g.bands = shape.size() == 3 ? shape[0] : 1;
    g.rows = shape[shape.size() - 2];
    g.columns = shape[shape.size() - 1];
    g.dataOffset = header.dataOffset;
    if (g.bands < 1 || g.rows < 1 || g.columns < 1 || g.rows > INT_MAX || g.columns > INT_MAX ||
        g.bands > 65535) {
        throw cannot("read", path, "the NumPy array is empty or too large");
    }
    const std::int64_t size = element.size;
    if (g.rows * g.columns > INT64_MAX / (g.bands * size)) {
        throw cannot("read", path, "the NumPy array is too large");
    }
    VSIStatBufL stat;
    const std::uint64_t needed =
        header.dataOffset + static_cast<std::uint64_t>(g.bands * g.rows * g.columns * size);
    if (VSIStatL(path.c_str(), &stat) != 0 || static_cast<std::uint64_t>(stat.st_size) < needed) {
        throw cannot("read", path, "the file is shorter than its NumPy header says");
    }
    if (header.fortranOrder) {
        return gdal::Dataset(new FortranArray(std::move(file), g, element));
    }
    file.reset();

    // Steps in bytes from one value to the next column, row and band; GDAL's raw bands take
    // them as int.
    const std::int64_t columnStep = size;
    const std::int64_t rowStep = g.columns * size;
    const std::int64_t bandStep = g.rows * g.columns * size;
    if (rowStep > INT_MAX) {
        throw cannot("read", path, "the NumPy array is too large");
    }
    GDALDriver* vrt = GetGDALDriverManager()->GetDriverByName("VRT");
    gdal::Dataset dataset(vrt == nullptr
                              ? nullptr
                              : vrt->Create("", static_cast<int>(g.columns),
                                            static_cast<int>(g.rows), 0, element.type, nullptr));
    if (!dataset) {
        throw cannot("read", path, "GDAL has no VRT driver");
    }
    for (std::int64_t band = 0; band < g.bands; ++band) {
        CPLStringList options;
        options.SetNameValue("subclass", "VRTRawRasterBand");
        options.SetNameValue("SourceFilename", path.c_str());
        options.SetNameValue("RelativeToVRT", "0");
        options.SetNameValue(
            "ImageOffset",
            decimal(static_cast<std::int64_t>(header.dataOffset) + band * bandStep).c_str());
        options.SetNameValue("PixelOffset", decimal(columnStep).c_str());
        options.SetNameValue("LineOffset", decimal(rowStep).c_str());
        options.SetNameValue("ByteOrder", element.bigEndian ? "MSB" : "LSB");
        if (dataset->AddBand(element.type, options.List()) != CE_None) {
            throw cannot("read", path, "GDAL cannot read it in place");
        }
        if (element.signedByte) {
            dataset->GetRasterBand(dataset->GetRasterCount())
                ->SetMetadataItem("PIXELTYPE", "SIGNEDBYTE", "IMAGE_STRUCTURE");
        }
    }
    return dataset;
}

} // namespace morvelin
