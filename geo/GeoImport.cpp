#include "base/Error.h"
#include "base/Text.h"
#include "dat/DatFormat.h"
#include "dat/RasterHeights.h"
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
struct Window : CellWindow {
    std::int64_t column = 0;
    std::int64_t row = 0;
};

Window windowOf(const ImportOptions& options, std::int64_t width, std::int64_t height) {
    if (options.fit) {
        return {{0, Size, 0, Size}, 0, 0};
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

template <typename T> Missing<T> missingOf(GDALRasterBand* band) {
    int has = FALSE;
    const double noData = band->GetNoDataValue(&has);
    return morvelin::missingOf<T>(has != 0, noData);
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
    tile.warnings = importWarnings(window.empty(), clamped, encoded.layer1Filled);
    return tile;
}

} // namespace morvelin
