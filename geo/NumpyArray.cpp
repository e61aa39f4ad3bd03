// The .npy layout: the six bytes "\x93NUMPY", a major and a minor version byte, the length of
// the header text (2 bytes little-endian in version 1, 4 bytes in versions 2 and 3), then the
// header text, a Python dict literal such as
//   {'descr': '<i2', 'fortran_order': False, 'shape': (344, 403), }
// and then the values, packed, in C order (last index fastest) or in Fortran order (first
// index fastest).

#include "geo/NumpyArray.h"

#include "base/Bytes.h"
#include "base/Error.h"
#include "base/Text.h"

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

// Headers longer than 1 MiB (2^20 bytes) are refused before any text is read, so a length field of
// up to 2^32 - 1 in versions 2 and 3 never sizes an allocation.
constexpr std::uint32_t LongestHeader = 1u << 20;

// Lets a std::unique_ptr close the VSI file on every path out of readHeader, the throwing ones
// included.
struct FileCloser {
    void operator()(VSILFILE* file) const { VSIFCloseL(file); }
};

// What parseHeader gives; `dataOffset` is filled in afterwards by readHeader, once the preamble's
// length is known.
struct ArrayHeader {
    std::string descr;
    bool fortranOrder = false;
    std::vector<std::int64_t> shape;
    std::uint64_t dataOffset = 0;
};

// The text after `'key':`, spaces skipped; empty when the key is missing.
std::string valueOf(const std::string& text, const std::string& key) {
    for (const char quote : {'\'', '"'}) {
        const std::string name = std::string(1, quote) + key + quote;
        std::size_t at = text.find(name);
        if (at == std::string::npos) {
            continue;
        }
        at = text.find(':', at + name.size());
        if (at == std::string::npos) {
            return {};
        }
        at = text.find_first_not_of(' ', at + 1);
        return at == std::string::npos ? std::string() : text.substr(at);
    }
    return {};
}

ArrayHeader parseHeader(const std::string& text, const std::string& path) {
    const auto bad = [&](const std::string& what) {
        return cannot("read", path, "its NumPy header has " + what);
    };
    ArrayHeader header;
    const std::string descr = valueOf(text, "descr");
    if (descr.empty() || (descr[0] != '\'' && descr[0] != '"')) {
        throw bad("no readable 'descr'");
    }
    // The first character is the opening quote, and the same character closes the value, so
    // "'<i2'" gives "<i2".
    const std::size_t close = descr.find(descr[0], 1);
    if (close == std::string::npos) {
        throw bad("no readable 'descr'");
    }
    header.descr = descr.substr(1, close - 1);
    const std::string order = valueOf(text, "fortran_order");
    if (order.rfind("True", 0) == 0) {
        header.fortranOrder = true;
    } else if (order.rfind("False", 0) != 0) {
        throw bad("no readable 'fortran_order'");
    }
    const std::string shape = valueOf(text, "shape");
    const std::size_t end = shape.find(')');
    // `end` is the first ')' in the rest of the text, so the dimensions are read only between the
    // parentheses.
    if (shape.empty() || shape[0] != '(' || end == std::string::npos) {
        throw bad("no readable 'shape'");
    }
    std::size_t at = 1;
    while (at < end) {
        at = shape.find_first_not_of(", ", at);
        if (at >= end) {
            break;
        }
        std::size_t stop = shape.find_first_not_of("0123456789", at);
        // A comma or space where digits should be, or digits running past the ')', is refused.
        if (stop == at || stop > end) {
            throw bad("no readable 'shape'");
        }
        const std::string digits = shape.substr(at, stop - at);
        // Twelve digits at most keeps std::stoll from overflowing. For "(344, 403), }" the loop
        // reads 344, then 403, then stops at the ')'.
        if (digits.size() > 12) {
            throw bad("a dimension too large for a raster");
        }
        header.shape.push_back(std::stoll(digits));
        // Python 2 wrote an L after long integers; it is skipped.
        at = shape[stop] == 'L' ? stop + 1 : stop;
    }
    return header;
}

// `size` is in bytes, and `byteOrder` is the value given as the raw band's ByteOrder option.
struct Element {
    GDALDataType type;
    int size;
    const char* byteOrder;
};

Element elementOf(const std::string& descr, const std::string& path) {
    const auto unread = [&] {
        return cannot("read", path,
                      "it holds NumPy values of type '" + descr +
                          "', and only 8-bit unsigned, 16-, 32- and 64-bit integers and 32- and "
                          "64-bit floating point values are read");
    };
    // Only three-character type strings are read: a byte-order mark and then a kind such as "i2".
    if (descr.size() != 3) {
        throw unread();
    }
    const char order = descr[0];
    const std::string kind = descr.substr(1);
    Element element{GDT_Unknown, 0, "LSB"};
    if (kind == "u1") {
        element = {GDT_Byte, 1, "LSB"};
    } else if (kind == "i2") {
        element = {GDT_Int16, 2, "LSB"};
    } else if (kind == "u2") {
        element = {GDT_UInt16, 2, "LSB"};
    } else if (kind == "i4") {
        element = {GDT_Int32, 4, "LSB"};
    } else if (kind == "u4") {
        element = {GDT_UInt32, 4, "LSB"};
    } else if (kind == "i8") {
        element = {GDT_Int64, 8, "LSB"};
    } else if (kind == "u8") {
        element = {GDT_UInt64, 8, "LSB"};
    } else if (kind == "f4") {
        element = {GDT_Float32, 4, "LSB"};
    } else if (kind == "f8") {
        element = {GDT_Float64, 8, "LSB"};
    } else {
        throw unread();
    }
    // '|' (byte order not applicable) and '<' keep "LSB". '=' means the host's own order, so it
    // becomes "MSB" only when this is compiled for a big-endian host.
    if (order == '>') {
        element.byteOrder = "MSB";
    } else if (order == '=') {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        element.byteOrder = "MSB";
#endif
    } else if (order != '<' && order != '|') {
        throw unread();
    }
    return element;
}

ArrayHeader readHeader(const std::string& path) {
    // errno is cleared first, so a failed open that sets no errno reads as a missing file rather
    // than showing a stale reason.
    errno = 0;
    const std::unique_ptr<VSILFILE, FileCloser> file(VSIFOpenL(path.c_str(), "rb"));
    if (!file) {
        throw cannot("read", path, errno != 0 ? std::strerror(errno) : "there is no such file");
    }
    unsigned char start[12] = {};
    const std::size_t got = VSIFReadL(start, 1, sizeof start, file.get());
    // Ten bytes is the whole version 1 preamble: six magic bytes, two version bytes and a 2-byte
    // length.
    if (got < 10 || std::memcmp(start, "\x93NUMPY", 6) != 0) {
        throw cannot("read", path, "it is no NumPy .npy array");
    }
    const bool longLength = start[6] >= 2;
    if (longLength && got < 12) {
        throw cannot("read", path, "it is no NumPy .npy array");
    }
    const std::uint32_t length = longLength ? readLe32(start + 8) : readLe16(start + 8);
    if (length > LongestHeader) {
        throw cannot("read", path, "its NumPy header is implausibly long");
    }
    const std::uint64_t textStart = longLength ? 12 : 10;
    std::string text(length, '\0');
    if (VSIFSeekL(file.get(), textStart, SEEK_SET) != 0 ||
        VSIFReadL(text.data(), 1, length, file.get()) != length) {
        throw cannot("read", path, "the file ends inside its NumPy header");
    }
    ArrayHeader header = parseHeader(text, path);
    // The values follow the header directly. For version 1 with a 118-byte header they start at
    // byte 10 + 118 = 128.
    header.dataOffset = textStart + length;
    return header;
}

} // namespace

gdal::Dataset openNumpyArray(const std::string& path) {
    const ArrayHeader header = readHeader(path);
    const Element element = elementOf(header.descr, path);
    const auto& shape = header.shape;
    if (shape.size() != 2 && shape.size() != 3) {
        throw cannot("read", path,
                     "the NumPy array has " + decimal(static_cast<std::int64_t>(shape.size())) +
                         " dimensions, and only 2 (rows, columns) or 3 (bands, rows, columns) are "
                         "read");
    }
    // A 2-D array is taken as (rows, columns) with one band; a 3-D array has its bands first.
    const std::int64_t bands = shape.size() == 3 ? shape[0] : 1;
    const std::int64_t rows = shape[shape.size() - 2];
    const std::int64_t columns = shape[shape.size() - 1];
    if (bands < 1 || rows < 1 || columns < 1 || rows > INT_MAX || columns > INT_MAX ||
        bands > 65535) {
        throw cannot("read", path, "the NumPy array is empty or too large");
    }
    const std::int64_t size = element.size;
    // Each of rows and columns is at most INT_MAX, so their product fits in int64. This check
    // ensures that the total byte count bands * rows * columns * size fits as well.
    if (rows * columns > INT64_MAX / (bands * size)) {
        throw cannot("read", path, "the NumPy array is too large");
    }
    // Steps in bytes from one value to the next column, row and band.
    std::int64_t columnStep = size;
    std::int64_t rowStep = columns * size;
    std::int64_t bandStep = rows * columns * size;
    // In C order the last index is fastest. For shape (3, 4, 5) of "<i2" the steps are 2 per
    // column, 10 per row and 40 per band. Fortran order makes the first index fastest, giving 2
    // per band, 6 per row and 24 per column.
    if (header.fortranOrder) {
        bandStep = size;
        rowStep = bands * size;
        columnStep = bands * rows * size;
    }
    // GDAL's raw bands take these steps as int.
    if (columnStep > INT_MAX || rowStep > INT_MAX) {
        throw cannot("read", path, "the NumPy array is too large");
    }
    VSIStatBufL stat;
    const std::uint64_t needed =
        header.dataOffset + static_cast<std::uint64_t>(bands * rows * columns * size);
    // A file too short for all its values is refused here, before GDAL reads past its end.
    if (VSIStatL(path.c_str(), &stat) != 0 || static_cast<std::uint64_t>(stat.st_size) < needed) {
        throw cannot("read", path, "the file is shorter than its NumPy header says");
    }

    GDALDriver* vrt = GetGDALDriverManager()->GetDriverByName("VRT");
    // An empty name and no bands give a VRT dataset held only in memory. Each band is added below
    // as a raw band over the .npy file itself.
    gdal::Dataset dataset(vrt == nullptr
                              ? nullptr
                              : vrt->Create("", static_cast<int>(columns), static_cast<int>(rows),
                                            0, element.type, nullptr));
    if (!dataset) {
        throw cannot("read", path, "GDAL has no VRT driver");
    }
    for (std::int64_t band = 0; band < bands; ++band) {
        CPLStringList options;
        options.SetNameValue("subclass", "VRTRawRasterBand");
        options.SetNameValue("SourceFilename", path.c_str());
        options.SetNameValue("RelativeToVRT", "0");
        options.SetNameValue(
            "ImageOffset",
            decimal(static_cast<std::int64_t>(header.dataOffset) + band * bandStep).c_str());
        options.SetNameValue("PixelOffset", decimal(columnStep).c_str());
        options.SetNameValue("LineOffset", decimal(rowStep).c_str());
        options.SetNameValue("ByteOrder", element.byteOrder);
        if (dataset->AddBand(element.type, options.List()) != CE_None) {
            throw cannot("read", path, "GDAL cannot read it in place");
        }
    }
    return dataset;
}

} // namespace morvelin
