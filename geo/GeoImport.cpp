#include "base/Error.h"
#include "base/Text.h"
#include "dat/DatFormat.h"
#include "dat/TileEncoder.h"
#include "geo/GdalSupport.h"
#include "geo/NumpyArray.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelin {

namespace {

constexpr int Size = CellGrid::Size;
constexpr std::size_t CellCount = CellGrid::CellCount;
constexpr std::int16_t NoData = CellGrid::NoDataValue;
constexpr int Lowest = dat::LowestHeight;
constexpr int Highest = dat::HighestHeight;

// Why GDAL could not open `path`: the system's reason when it is a file that cannot be opened,
// else GDAL's own.
std::string openFailure(const std::string& path, const gdal::CaughtMessages& messages) {
    if (path.rfind("/vsi", 0) != 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return std::strerror(errno);
        }
        ::close(fd);
    }
    return messages.lastFailure("GDAL does not read it as a raster");
}

// A FIFO would hold the open until a writer comes and a device may never end, so outside GDAL's
// virtual paths only a regular file or a folder (some formats are folders) is handed on.
void refuseSpecialFile(const std::string& path) {
    struct stat info {};
    if (path.rfind("/vsi", 0) != 0 && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
        !S_ISDIR(info.st_mode)) {
        throw cannot("read", path, "it is not a regular file");
    }
}

gdal::Dataset openRaster(const std::string& path) {
    refuseSpecialFile(path);
    if (endsWith(path, ".npy")) {
        return openNumpyArray(path);
    }
    gdal::CaughtMessages messages;
    gdal::Dataset dataset(
        GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR));
    if (!dataset) {
        throw cannot("read", path, openFailure(path, messages));
    }
    return dataset;
}

GDALRasterBand* bandOf(GDALDataset& dataset, int number, const std::string& path) {
    const int count = dataset.GetRasterCount();
    if (number < 1 || number > count) {
        throw Error(quotedPath(path) + " has " + decimal(count) +
                    (count == 1 ? " band" : " bands") + "; there is no band " + decimal(number) +
                    ".");
    }
    return dataset.GetRasterBand(number);
}

// The cells that the raster reaches, and the pixel that cell (x0, y0) takes.
struct Window {
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
    std::int64_t column = 0;
    std::int64_t row = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Window windowOf(const ImportOptions& options, std::int64_t width, std::int64_t height) {
    if (options.fit) {
        return {0, Size, 0, Size, 0, 0};
    }
    const auto cells = [](std::int64_t offset, std::int64_t extent, int& first, int& last) {
        first = static_cast<int>(std::clamp<std::int64_t>(-offset, 0, Size));
        last = static_cast<int>(std::clamp<std::int64_t>(extent - offset, 0, Size));
    };
    Window window;
    cells(options.column, width, window.x0, window.x1);
    cells(options.row, height, window.y0, window.y1);
    window.column = options.column + window.x0;
    window.row = options.row + window.y0;
    return window;
}

// The raster's values come in the narrowest type that holds them exactly, so that the usual
// 16-bit elevation model is read with no widening at all; resampled values come as doubles
// and are rounded here.
enum class Sample { Int16, Int32, Float64 };

Sample sampleOf(GDALDataType type, bool fit) {
    if (fit) {
        return Sample::Float64;
    }
    switch (type) {
    case GDT_Byte:
    case GDT_Int16:
        return Sample::Int16;
    case GDT_UInt16:
    case GDT_Int32:
        return Sample::Int32;
    default:
        return Sample::Float64;
    }
}

// What marks a value as missing: the band's NoData where the sample type can hold it, and NaN.
template <typename T> struct Missing {
    bool has = false;
    T value{};
    // Bitwise rather than short-circuit operators, so that a row of checks vectorizes.
    bool operator()(T v) const {
        if constexpr (std::is_floating_point_v<T>) {
            return std::isnan(v) | (has & (v == value));
        } else {
            return has & (v == value);
        }
    }
};

template <typename T> Missing<T> missingOf(GDALRasterBand* band) {
    int has = FALSE;
    const double noData = band->GetNoDataValue(&has);
    Missing<T> missing;
    if (!has || std::isnan(noData)) {
        return missing;
    }
    if constexpr (std::is_floating_point_v<T>) {
        missing = {true, noData};
    } else if (noData == std::floor(noData) &&
               noData >= static_cast<double>(std::numeric_limits<T>::lowest()) &&
               noData <= static_cast<double>(std::numeric_limits<T>::max())) {
        missing = {true, static_cast<T>(noData)};
    }
    return missing;
}

template <typename T> GDALDataType gdalTypeOf() {
    if constexpr (std::is_same_v<T, std::int16_t>) {
        return GDT_Int16;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return GDT_Int32;
    } else {
        return GDT_Float64;
    }
}

// Values as read, the raster's rows one after the other: cell (x, y) at y * 2048 + x. Only the
// window is ever filled and read, so the rest is left as it comes.
template <typename T> using Raw = std::unique_ptr<T[]>;

// Reads the window of one band into `values`.
template <typename T>
void readBand(GDALRasterBand* band, const Window& window, bool fit, Raw<T>& values,
              gdal::ProgressRelay& relay, const std::string& path) {
    values.reset(new T[CellCount]);
    gdal::CaughtMessages messages;
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = fit ? GRIORA_Bilinear : GRIORA_NearestNeighbour;
    extra.pfnProgress = gdal::relayProgress;
    extra.pProgressData = &relay;
    const int columns = window.x1 - window.x0;
    const int rows = window.y1 - window.y0;
    const int sourceColumns = fit ? band->GetXSize() : columns;
    const int sourceRows = fit ? band->GetYSize() : rows;
    T* first = values.get() + static_cast<std::size_t>(window.y0) * Size +
               static_cast<std::size_t>(window.x0);
    const CPLErr result = band->RasterIO(
        GF_Read, static_cast<int>(window.column), static_cast<int>(window.row), sourceColumns,
        sourceRows, first, columns, rows, gdalTypeOf<T>(), static_cast<GSpacing>(sizeof(T)),
        static_cast<GSpacing>(sizeof(T)) * Size, &extra);
    if (result != CE_None) {
        throw cannot("read", path, messages.lastFailure("GDAL could not read its values"));
    }
}

// A value as a height the tile can hold: NoData where it is missing, else rounded and clamped
// to the stored range, and whether the clamp changed it. There is no branch, so that a whole
// row of integer values converts as vectors.
struct Height {
    std::int16_t value;
    int clamped;
};

template <typename T> Height heightOf(T v, Missing<T> missing) {
    const bool gone = missing(v);
    if constexpr (std::is_floating_point_v<T>) {
        const double rounded = gone ? 0.0 : std::round(v);
        const double height = std::clamp(rounded, double{Lowest}, double{Highest});
        return {gone ? NoData : static_cast<std::int16_t>(height), height != rounded};
    } else {
        const T height = std::min(std::max(v, static_cast<T>(Lowest)), static_cast<T>(Highest));
        return {gone ? NoData : static_cast<std::int16_t>(height), (height != v) & !gone};
    }
}

// Turns the values read into heights, first row by row in place, then into the tile's block
// order; cells outside the window are NoData. A cell counts as clamped once, whichever of its
// layers was.
//
// The two steps are kept apart for speed: a block's eight rows lie 4 KiB apart in the raster,
// so converting straight into block order, or encoding blocks from the rows, would miss the
// cache at every block; rows convert as vectors, and the reordering then moves 16-bit values
// in 8 x 8 squares.
template <typename T>
std::int64_t toHeights(const Window& window, T* first, Missing<T> firstMissing, T* tenth,
                       Missing<T> tenthMissing, TileHeights& heights) {
    std::unique_ptr<std::int16_t[]> firstRows;
    std::unique_ptr<std::int16_t[]> tenthRows;
    std::int16_t* rows1 = nullptr;
    std::int16_t* rows10 = nullptr;
    if constexpr (std::is_same_v<T, std::int16_t>) {
        rows1 = first;
        rows10 = tenth;
    } else {
        firstRows.reset(new std::int16_t[CellCount]);
        rows1 = firstRows.get();
        if (tenth != nullptr) {
            tenthRows.reset(new std::int16_t[CellCount]);
            rows10 = tenthRows.get();
        }
    }
    if (rows1 == nullptr) {
        // No pixel falls inside the tile, and nothing was read.
        firstRows.reset(new std::int16_t[CellCount]);
        rows1 = firstRows.get();
    }

    std::int64_t clamped = 0;
    const auto blank = [](std::int16_t* plane, std::size_t from, std::size_t to) {
        if (plane != nullptr && from < to) {
            std::fill(plane + from, plane + to, NoData);
        }
    };
    const auto at = [](int x, int y) {
        return static_cast<std::size_t>(y) * Size + static_cast<std::size_t>(x);
    };
    for (int y = 0; y < Size; ++y) {
        const bool inside = y >= window.y0 && y < window.y1;
        const std::size_t start = at(inside ? window.x0 : Size, y);
        const std::size_t end = at(inside ? window.x1 : Size, y);
        blank(rows1, at(0, y), start);
        blank(rows10, at(0, y), start);
        int rowClamped = 0;
        if (inside && tenth != nullptr) {
            for (std::size_t i = start; i < end; ++i) {
                const Height a = heightOf(first[i], firstMissing);
                const Height b = heightOf(tenth[i], tenthMissing);
                rows1[i] = a.value;
                rows10[i] = b.value;
                rowClamped += a.clamped | b.clamped;
            }
        } else if (inside) {
            for (std::size_t i = start; i < end; ++i) {
                const Height a = heightOf(first[i], firstMissing);
                rows1[i] = a.value;
                rowClamped += a.clamped;
            }
        }
        clamped += rowClamped;
        blank(rows1, std::max(start, end), at(0, y + 1));
        blank(rows10, std::max(start, end), at(0, y + 1));
    }

    // Eight rows at a time, each read front to back, into the blocks they cross.
    const auto reorder = [](const std::int16_t* rows, std::vector<std::int16_t>& blocks) {
        blocks.resize(CellCount);
        constexpr int Side = dat::BlockSide;
        for (int y0 = 0; y0 < Size; y0 += Side) {
            const std::int16_t* band = rows + static_cast<std::size_t>(y0) * Size;
            for (int x0 = 0; x0 < Size; x0 += Side) {
                std::int16_t* block =
                    blocks.data() +
                    static_cast<std::size_t>(dat::CellsPerBlock) *
                        static_cast<std::size_t>((x0 / Side) * dat::BlocksPerStrip + y0 / Side);
                for (int dy = 0; dy < Side; ++dy) {
                    const std::int16_t* row =
                        band + static_cast<std::size_t>(dy) * Size + static_cast<std::size_t>(x0);
                    for (int dx = 0; dx < Side; ++dx) {
                        block[Side * dx + dy] = row[dx];
                    }
                }
            }
        }
    };
    reorder(rows1, heights.layer1);
    if (rows10 != nullptr) {
        reorder(rows10, heights.layer10);
    }
    return clamped;
}

template <typename T>
std::int64_t readHeights(GDALRasterBand* first, GDALRasterBand* tenth, const Window& window,
                         bool fit, const Progress& progress, const std::string& path,
                         TileHeights& heights) {
    Raw<T> firstValues;
    Raw<T> tenthValues;
    const double share = tenth != nullptr ? 0.5 : 1.0;
    if (!window.empty()) {
        gdal::ProgressRelay relay{&progress, 0, share};
        readBand(first, window, fit, firstValues, relay, path);
        if (tenth != nullptr) {
            relay.start = share;
            readBand(tenth, window, fit, tenthValues, relay, path);
        }
    }
    return toHeights(window, firstValues.get(), missingOf<T>(first),
                     tenth != nullptr ? tenthValues.get() : nullptr,
                     tenth != nullptr ? missingOf<T>(tenth) : Missing<T>{}, heights);
}

// "1 cell was" or "N cells were", with the verb given in both numbers.
std::string cells(std::int64_t count, const char* one, const char* many) {
    return decimal(count) +
           (count == 1 ? " cell " + std::string(one) : " cells " + std::string(many));
}

} // namespace

ImportedTile importRaster(const std::string& path, const ImportOptions& options,
                          const Progress& progress) {
    gdal::start();
    gdal::Dataset dataset = openRaster(path);
    GDALRasterBand* first = bandOf(*dataset, options.band, path);
    GDALRasterBand* tenth =
        options.layer10Band != 0 ? bandOf(*dataset, options.layer10Band, path) : nullptr;
    const Window window = windowOf(options, dataset->GetRasterXSize(), dataset->GetRasterYSize());

    Sample sample = sampleOf(first->GetRasterDataType(), options.fit);
    if (tenth != nullptr) {
        sample = std::max(sample, sampleOf(tenth->GetRasterDataType(), options.fit));
    }
    TileHeights heights;
    std::int64_t clamped = 0;
    switch (sample) {
    case Sample::Int16:
        clamped =
            readHeights<std::int16_t>(first, tenth, window, options.fit, progress, path, heights);
        break;
    case Sample::Int32:
        clamped =
            readHeights<std::int32_t>(first, tenth, window, options.fit, progress, path, heights);
        break;
    case Sample::Float64:
        clamped = readHeights<double>(first, tenth, window, options.fit, progress, path, heights);
        break;
    }

    ImportedTile tile;
    EncodedTile encoded = encodeTile(heights);
    tile.bytes = std::move(encoded.bytes);
    if (window.empty()) {
        tile.warnings.push_back("Warning: no pixel of the raster falls inside the tile at that "
                                "offset; every cell is NoData.");
    }
    if (clamped > 0) {
        tile.warnings.push_back("Warning: " + cells(clamped, "was", "were") +
                                " clamped to -16384..16383, the heights a tile can hold.");
    }
    if (encoded.layer1Filled > 0) {
        tile.warnings.push_back(
            "Warning: " + cells(encoded.layer1Filled, "has", "have") +
            " a layer-10 value but no layer-1 value; a tile cannot leave layer 1 empty below "
            "a value in layer 10 there, so layer 1 holds -16384.");
    }
    return tile;
}

} // namespace morvelin
