#include "base/Error.h"
#include "base/Text.h"
#include "dat/DatFormat.h"
#include "dat/RasterHeights.h"
#include "dat/TileEncoder.h"
#include "geo/ArchiveMember.h"
#include "geo/GdalSupport.h"
#include "geo/NumpyArray.h"
#include "geo/SignedBytes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelin {

namespace {

constexpr int Size = CellGrid::Size;
constexpr std::size_t CellCount = CellGrid::CellCount;
// The most memory GDAL may hold for blocks it read during an import.
constexpr GIntBig ImportCacheBytes = 64 << 20;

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
    if (gdal::namesTheNetwork(path)) {
        throw cannot("read", path, gdal::OfflineReason);
    }
    refuseSpecialFile(path);
    checkArchiveMember(path);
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

// Band `number` of the raster, as the heights it holds: signed bytes as the signed values they
// are, through `signedBytes`, which must live as long as the band is used. Complex values are
// no heights, and are refused rather than cut to their real part.
GDALRasterBand* bandOf(GDALDataset& dataset, int number, const std::string& path,
                       gdal::Dataset& signedBytes) {
    const int count = dataset.GetRasterCount();
    if (number < 1 || number > count) {
        throw Error(quotedPath(path) + " has " + decimal(count) +
                    (count == 1 ? " band" : " bands") + "; there is no band " + decimal(number) +
                    ".");
    }
    GDALRasterBand* band = dataset.GetRasterBand(number);
    const GDALDataType type = band->GetRasterDataType();
    if (GDALDataTypeIsComplex(type)) {
        throw cannot("read", path,
                     "band " + decimal(number) + " holds complex numbers (" +
                         GDALGetDataTypeName(type) +
                         "), and a height is a real number; gdal_translate -ot Float32 keeps "
                         "the real part");
    }
    if (gdal::holdsSignedBytes(band)) {
        signedBytes = gdal::signedBytesOf(band);
        return signedBytes->GetRasterBand(1);
    }
    return band;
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
//
// A plane is 8 to 32 MB, and its first writes in pages of 4 KiB cost thousands of page faults,
// a good part of an import's time; so it is asked for in huge pages, where the system gives
// them on request.
template <typename T> struct PlaneRelease {
    void operator()(T* plane) const { munmap(plane, CellCount * sizeof(T)); }
};
template <typename T> using Raw = std::unique_ptr<T[], PlaneRelease<T>>;

template <typename T> Raw<T> newPlane() {
    void* plane = mmap(nullptr, CellCount * sizeof(T), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (plane == MAP_FAILED) {
        throw std::bad_alloc();
    }
    madvise(plane, CellCount * sizeof(T), MADV_HUGEPAGE);
    return Raw<T>(static_cast<T*>(plane));
}

// Reads the window of one band into `values`, as the raster's own values.
template <typename T>
void readBand(GDALRasterBand* band, const Window& window, Raw<T>& values,
              gdal::ProgressRelay& relay, const std::string& path) {
    values = newPlane<T>();
    gdal::CaughtMessages messages;
    // Uncompressed GeoTIFF rows go straight into the plane rather than through GDAL's cache.
    CPLSetThreadLocalConfigOption("GTIFF_DIRECT_IO", "YES");
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.pfnProgress = gdal::relayProgress;
    extra.pProgressData = &relay;
    const int columns = window.x1 - window.x0;
    const int rows = window.y1 - window.y0;
    T* first = values.get() + static_cast<std::size_t>(window.y0) * Size +
               static_cast<std::size_t>(window.x0);
    const CPLErr result = band->RasterIO(
        GF_Read, static_cast<int>(window.column), static_cast<int>(window.row), columns, rows,
        first, columns, rows, gdalTypeOf<T>(), static_cast<GSpacing>(sizeof(T)),
        static_cast<GSpacing>(sizeof(T)) * Size, &extra);
    CPLSetThreadLocalConfigOption("GTIFF_DIRECT_IO", nullptr);
    if (result != CE_None) {
        throw cannot("read", path, messages.lastFailure("GDAL could not read its values"));
    }
}

// The raster's pixels that bilinear resampling reads for `cells` cells of the tile along one
// side: those under them and, as the kernel reaches a cell's width beyond, under one more
// cell on each side, with GDAL's margin of a few pixels.
double pixelsUnder(int cells, double pixelsPerCell, int extent) {
    return std::min(static_cast<double>(extent),
                    (cells + 2) * pixelsPerCell + 2 * std::floor(pixelsPerCell + 0.5) + 3);
}

// GDAL resamples a request in chunks of about a million of the raster's pixels, but it filters
// the rows of a chunk across first, into one number for each cell column of the request and
// pixel row of the chunk: asked for the whole tile at once, a raster of 1 x 200,000 pixels
// takes 3 GB for that alone. Requests are kept small enough that this stays within a bound.
constexpr double PieceBytes = 64.0 * 1024 * 1024;
// A cell of the tile is resampled from all the pixels under it at once; a raster whose pixels
// under one cell take more than this is refused.
constexpr double CellBytes = 160.0 * 1024 * 1024;

// Resamples the whole band bilinearly to the tile's cells, in pieces of the tile: each piece
// asks GDAL for the fraction of the raster under it, so that the pieces give what one request
// for the whole tile gives.
void readResampled(GDALRasterBand* band, Raw<double>& values, gdal::ProgressRelay& relay,
                   const std::string& path) {
    const int width = band->GetXSize();
    const int height = band->GetYSize();
    // Exact, as the tile's side is a power of two.
    const double pixelsPerColumn = static_cast<double>(width) / Size;
    const double pixelsPerRow = static_cast<double>(height) / Size;
    const auto filtered = [&](int columns, int rows) {
        return 8.0 * columns * pixelsUnder(rows, pixelsPerRow, height);
    };
    // Numbers and a mask for each pixel under one cell, and the cell's filtered rows.
    const double cellBytes =
        9 * pixelsUnder(1, pixelsPerColumn, width) * pixelsUnder(1, pixelsPerRow, height) +
        filtered(1, 1);
    if (cellBytes > CellBytes) {
        throw cannot("read", path,
                     "its " + decimal(width) + " x " + decimal(height) +
                         " pixels are too many to resample to one tile; make it smaller first, "
                         "for example with gdal_translate -outsize 2048 2048");
    }
    // A raster at least as wide as the tile is resampled in bands of whole rows, read once from
    // top to bottom. A narrower one goes in squares, whose filtered rows are shorter; its rows
    // are short, and reading some again for the next square across costs little.
    int pieceRows = Size;
    int pieceColumns = Size;
    while (filtered(pieceColumns, pieceRows) > PieceBytes && (pieceColumns > 1 || pieceRows > 1)) {
        if (pieceRows > 1 && (pieceColumns == 1 || width >= Size || pieceRows >= pieceColumns)) {
            pieceRows /= 2;
        } else {
            pieceColumns /= 2;
        }
    }

    values = newPlane<double>();
    gdal::CaughtMessages messages;
    const double pieces = static_cast<double>(Size / pieceRows) * (Size / pieceColumns);
    double done = 0;
    for (int y0 = 0; y0 < Size; y0 += pieceRows) {
        for (int x0 = 0; x0 < Size; x0 += pieceColumns) {
            gdal::ProgressRelay piece = relay;
            piece.start = relay.start + relay.share * done / pieces;
            piece.share = relay.share / pieces;
            GDALRasterIOExtraArg extra;
            INIT_RASTERIO_EXTRA_ARG(extra);
            extra.eResampleAlg = GRIORA_Bilinear;
            extra.pfnProgress = gdal::relayProgress;
            extra.pProgressData = &piece;
            extra.bFloatingPointWindowValidity = TRUE;
            extra.dfXOff = x0 * pixelsPerColumn;
            extra.dfYOff = y0 * pixelsPerRow;
            extra.dfXSize = pieceColumns * pixelsPerColumn;
            extra.dfYSize = pieceRows * pixelsPerRow;
            // The whole pixels that the piece's fraction of the raster touches.
            const int column = static_cast<int>(std::floor(extra.dfXOff));
            const int row = static_cast<int>(std::floor(extra.dfYOff));
            const int columns =
                std::min(width, static_cast<int>(std::ceil(extra.dfXOff + extra.dfXSize))) - column;
            const int rows =
                std::min(height, static_cast<int>(std::ceil(extra.dfYOff + extra.dfYSize))) - row;
            double* first =
                values.get() + static_cast<std::size_t>(y0) * Size + static_cast<std::size_t>(x0);
            const CPLErr result =
                band->RasterIO(GF_Read, column, row, std::max(columns, 1), std::max(rows, 1), first,
                               pieceColumns, pieceRows, GDT_Float64, sizeof(double),
                               static_cast<GSpacing>(sizeof(double)) * Size, &extra);
            if (result != CE_None) {
                throw cannot("read", path, messages.lastFailure("GDAL could not read its values"));
            }
            ++done;
        }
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
        const auto read = [&](GDALRasterBand* band, Raw<T>& values) {
            if constexpr (std::is_same_v<T, double>) {
                if (fit) {
                    readResampled(band, values, relay, path);
                    return;
                }
            }
            readBand(band, window, values, relay, path);
        };
        read(first, firstValues);
        if (tenth != nullptr) {
            relay.start = share;
            read(tenth, tenthValues);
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
    // GDAL keeps the blocks it read in a cache of 5 % of the machine's memory, which a large
    // raster fills: on a machine of 24 GB, a 20,000 x 20,000 array took 890 MB. Each block is
    // needed once or twice here, as the pieces go through the raster in order.
    GDALSetCacheMax64(std::min<GIntBig>(GDALGetCacheMax64(), ImportCacheBytes));
    gdal::Dataset dataset = openRaster(path);
    gdal::Dataset firstSigned;
    gdal::Dataset tenthSigned;
    GDALRasterBand* first = bandOf(*dataset, options.band, path, firstSigned);
    GDALRasterBand* tenth = options.layer10Band != 0
                                ? bandOf(*dataset, options.layer10Band, path, tenthSigned)
                                : nullptr;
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
