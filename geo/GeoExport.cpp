#include "base/Error.h"
#include "base/InputFile.h"
#include "base/Text.h"
#include "dat/TilePlacement.h"
#include "geo/CubicOverview.h"
#include "geo/GdalSupport.h"
#include "geo/TiffWriter.h"
#include "grid/Coordinates.h"

#include <cpl_vsi.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace morvelin {

namespace {

constexpr int Size = CellGrid::Size;
constexpr int Half = Size / 2;

// The CRS as GDAL reads it; files are allowed (a WKT file), the network is not, so that a name
// on the command line never makes the export fetch anything.
OGRSpatialReference spatialReference(const std::string& crs) {
    OGRSpatialReference reference;
    const char* const rules[] = {"ALLOW_NETWORK_ACCESS=NO", nullptr};
    gdal::CaughtMessages messages;
    if (reference.SetFromUserInput(crs.c_str(), rules) != OGRERR_NONE) {
        throw Error("The CRS " + shownText(crs, '"') + " is not one GDAL knows: " +
                    messages.lastFailure("it reads as no coordinate reference system") + ".");
    }
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return reference;
}

// The fields that place the raster on the map and describe its bands, as GDAL writes them:
// GDAL makes a one-pixel GeoTIFF in memory with the same bands, georeferencing and CRS, and its
// fields are taken over. The CRS so goes through GDAL and PROJ exactly as for any GeoTIFF GDAL
// writes, while the pixels go through our own writer.
struct Georeferencing {
    std::vector<TiffField> main;
    std::vector<TiffField> overview;
};

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::size_t typeSize(unsigned type) {
    switch (type) {
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
    case 16:
        return 8;
    default:
        return 1;
    }
}

// The fields of the first directory of a little-endian classic TIFF, by tag; empty when the
// bytes are not one.
std::vector<TiffField> fieldsOf(const std::uint8_t* file, std::size_t size) {
    std::vector<TiffField> fields;
    if (size < 8 || file[0] != 'I' || file[1] != 'I' || file[2] != 42 || file[3] != 0) {
        return fields;
    }
    const std::size_t directory = le32(file + 4);
    if (directory + 2 > size) {
        return fields;
    }
    const std::size_t count = file[directory] | std::size_t{file[directory + 1]} << 8;
    for (std::size_t i = 0; i < count && directory + 2 + 12 * (i + 1) <= size; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        TiffField field;
        field.tag = static_cast<std::uint16_t>(file[entry] | file[entry + 1] << 8);
        field.type = static_cast<std::uint16_t>(file[entry + 2] | file[entry + 3] << 8);
        field.count = le32(file + entry + 4);
        const std::size_t bytes = typeSize(field.type) * field.count;
        const std::size_t value = bytes <= 4 ? entry + 8 : le32(file + entry + 8);
        if (value > size || bytes > size - value) {
            continue;
        }
        field.value.assign(file + value, file + value + bytes);
        fields.push_back(std::move(field));
    }
    return fields;
}

Georeferencing georeferencing(const ExportOptions& options, const std::string& shownPath,
                              gdal::CaughtMessages& messages) {
    static std::atomic<unsigned> made{0};
    const std::string name = "/vsimem/morvelin-georeferencing-" + decimal(made++) + ".tif";
    GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    const int bands = static_cast<int>(options.layers.size());
    gdal::Dataset sample(
        tiff == nullptr ? nullptr : tiff->Create(name.c_str(), 1, 1, bands, GDT_Int16, nullptr));
    if (!sample) {
        throw cannot("write", shownPath, messages.lastFailure("this GDAL has no GeoTIFF driver"));
    }
    for (int b = 0; b < bands; ++b) {
        GDALRasterBand* band = sample->GetRasterBand(b + 1);
        band->SetDescription(
            ("layer " + decimal(options.layers[static_cast<std::size_t>(b)])).c_str());
        band->SetNoDataValue(CellGrid::NoDataValue);
    }
    double transform[6] = {options.originX,  options.cellSize, 0, options.originY, 0,
                           -options.cellSize};
    sample->SetGeoTransform(transform);
    if (!options.crs.empty()) {
        const OGRSpatialReference reference = spatialReference(options.crs);
        sample->SetSpatialRef(&reference);
    }
    sample.reset();

    vsi_l_offset length = 0;
    GByte* bytes = VSIGetMemFileBuffer(name.c_str(), &length, FALSE);
    Georeferencing fields;
    for (TiffField& field :
         fieldsOf(bytes, bytes == nullptr ? 0 : static_cast<std::size_t>(length))) {
        switch (field.tag) {
        case 42113: // GDAL_NODATA
            fields.overview.push_back(field);
            fields.main.push_back(std::move(field));
            break;
        case 33550: // ModelPixelScale
        case 33922: // ModelTiepoint
        case 34264: // ModelTransformation
        case 34735: // GeoKeyDirectory
        case 34736: // GeoDoubleParams
        case 34737: // GeoAsciiParams
        case 42112: // GDAL_METADATA: the band descriptions
            fields.main.push_back(std::move(field));
            break;
        default:
            break;
        }
    }
    VSIUnlink(name.c_str());
    if (fields.main.empty()) {
        throw cannot("write", shownPath,
                     messages.lastFailure("GDAL could not describe the georeferencing"));
    }
    return fields;
}

// Where the chosen layers lie in a grid cell.
std::vector<std::ptrdiff_t> layerOffsets(const std::vector<int>& layers) {
    std::vector<std::ptrdiff_t> offsets;
    for (int layer : layers) {
        offsets.push_back(layer - 1);
    }
    return offsets;
}

// Pixel (x, y) is cell (x, y): a tile of the full resolution gathers its cells' chosen layers.
// The grid keeps a north-south line together and the tile a west-east row, so the cells go
// over in squares of 32 x 32, which both sides keep in the cache.
TiffLevel fullResolution(const CellGrid& grid, const std::vector<std::ptrdiff_t>& offsets,
                         int side) {
    return {Size, Size, [&grid, offsets, side](int column, int row, std::int16_t* tile) {
                constexpr int Square = 32;
                const std::size_t bands = offsets.size();
                const bool allLayers = bands == CellGrid::Layers && offsets[0] == 0 &&
                                       offsets[bands - 1] == CellGrid::Layers - 1;
                const std::size_t rowValues = static_cast<std::size_t>(side) * bands;
                const int x0 = column * side;
                const int y0 = row * side;
                for (int ys = 0; ys < side; ys += Square) {
                    for (int xs = 0; xs < side; xs += Square) {
                        for (int x = xs; x < xs + Square; ++x) {
                            const std::int16_t* cell = grid.cell(x0 + x, y0 + ys);
                            std::int16_t* out = tile + static_cast<std::size_t>(ys) * rowValues +
                                                static_cast<std::size_t>(x) * bands;
                            for (int y = 0; y < Square; ++y) {
                                if (allLayers) {
                                    std::memcpy(out, cell, sizeof(std::int16_t) * CellGrid::Layers);
                                } else {
                                    for (std::size_t b = 0; b < bands; ++b) {
                                        out[b] = cell[offsets[b]];
                                    }
                                }
                                cell += CellGrid::Layers;
                                out += rowValues;
                            }
                        }
                    }
                }
            }};
}

// The taps of overview column x among the source's `width` columns: 2x - 3 to 2x + 4, cut to
// the raster.
struct Taps {
    int first;  // the first source column taken
    int offset; // its tap number, 0 for 2x - 3
    int count;
};

Taps tapsOf(int x, int width) {
    const int first = std::max(0, 2 * x - 3);
    const int end = std::min(width, 2 * x + 5);
    return {first, first - (2 * x - 3), end - first};
}

// The first overview, half the grid's size, a tile at a time straight from the grid.
TiffLevel firstOverview(const CellGrid& grid, const std::vector<std::ptrdiff_t>& offsets,
                        int side) {
    return {
        Size / 2, Size / 2, [&grid, offsets, side](int column, int row, std::int16_t* tile) {
            const int bands = static_cast<int>(offsets.size());
            const std::int16_t* columns[8];
            CubicHalver halver;
            for (int x = column * side; x < (column + 1) * side; ++x) {
                const Taps taps = tapsOf(x, Size);
                for (int t = 0; t < taps.count; ++t) {
                    columns[t] = grid.cell(taps.first + t, 0);
                }
                const ColumnSource source{columns, CellGrid::Layers, offsets.data(), bands, Size};
                halver.halveColumn(source, taps.offset, taps.count, row * side, (row + 1) * side,
                                   CellGrid::NoDataValue,
                                   tile + static_cast<std::ptrdiff_t>(x - column * side) * bands,
                                   static_cast<std::ptrdiff_t>(side) * bands);
            }
        }};
}

// The second overview, a quarter of the grid's size, from the first. A tile of it takes its
// columns from the first overview's columns, which are made from the grid as they are needed
// and kept only while they are, 8 at a time: the first overview is never held whole.
TiffLevel secondOverview(const CellGrid& grid, const std::vector<std::ptrdiff_t>& offsets,
                         int side) {
    return {Size / 4, Size / 4, [&grid, offsets, side](int column, int row, std::int16_t* tile) {
                const int bands = static_cast<int>(offsets.size());
                std::vector<std::ptrdiff_t> inOrder(offsets.size());
                for (std::size_t b = 0; b < inOrder.size(); ++b) {
                    inOrder[b] = static_cast<std::ptrdiff_t>(b);
                }
                // The rows of the first overview that the tile's rows need.
                const int firstRow = std::max(0, 2 * row * side - 3);
                const int endRow = std::min(Half, 2 * (row + 1) * side + 3);
                const std::size_t columnValues =
                    static_cast<std::size_t>(endRow - firstRow) * static_cast<std::size_t>(bands);
                std::vector<std::int16_t> ring(8 * columnValues);
                const auto slot = [&](int x) {
                    return ring.data() + static_cast<std::size_t>(x % 8) * columnValues;
                };
                const std::int16_t* columns[8];
                CubicHalver halver;
                int next = tapsOf(column * side, Half).first;
                for (int x = column * side; x < (column + 1) * side; ++x) {
                    const Taps taps = tapsOf(x, Half);
                    for (; next < taps.first + taps.count; ++next) {
                        const Taps from = tapsOf(next, Size);
                        for (int t = 0; t < from.count; ++t) {
                            columns[t] = grid.cell(from.first + t, 0);
                        }
                        const ColumnSource source{columns, CellGrid::Layers, offsets.data(), bands,
                                                  Size};
                        halver.halveColumn(source, from.offset, from.count, firstRow, endRow,
                                           CellGrid::NoDataValue, slot(next), bands);
                    }
                    for (int t = 0; t < taps.count; ++t) {
                        // The ring holds rows from firstRow on; the source's rows start at 0.
                        columns[t] =
                            slot(taps.first + t) - static_cast<std::ptrdiff_t>(firstRow) * bands;
                    }
                    const ColumnSource source{columns, bands, inOrder.data(), bands, endRow};
                    halver.halveColumn(source, taps.offset, taps.count, row * side,
                                       (row + 1) * side, CellGrid::NoDataValue,
                                       tile +
                                           static_cast<std::ptrdiff_t>(x - column * side) * bands,
                                       static_cast<std::ptrdiff_t>(side) * bands);
                }
            }};
}

} // namespace

std::string crsWkt(const std::string& crs) {
    gdal::start();
    const OGRSpatialReference reference = spatialReference(crs);
    char* text = nullptr;
    const gdal::CaughtMessages quiet;
    if (reference.exportToWkt(&text) != OGRERR_NONE) {
        CPLFree(text);
        text = nullptr;
        const char* const wkt2[] = {"FORMAT=WKT2_2018", nullptr};
        if (reference.exportToWkt(&text, wkt2) != OGRERR_NONE) {
            CPLFree(text);
            throw Error("The CRS \"" + crs + "\" cannot be written as WKT.");
        }
    }
    std::string wkt = text;
    CPLFree(text);
    return wkt;
}

void checkExportOptions(const ExportOptions& options) {
    if (options.layers.empty()) {
        throw Error("No layer to export: choose layers from 1 to 15.");
    }
    bool seen[CellGrid::Layers + 1] = {};
    for (int layer : options.layers) {
        checkLayerNumber(layer);
        if (seen[layer]) {
            throw Error("Layer " + decimal(layer) + " is chosen twice.");
        }
        seen[layer] = true;
    }
    if (!std::isfinite(options.originX) || !std::isfinite(options.originY)) {
        throw Error("The origin must be a finite number on both axes.");
    }
    if (!(options.cellSize > 0) || !std::isfinite(options.cellSize)) {
        throw Error("The cell size must be a number greater than 0.");
    }
    // The far corners must be finite, and each cell's edge a coordinate of its own.
    const double size = options.cellSize;
    if (!std::isfinite(options.originX + Size * size) ||
        !std::isfinite(options.originY - Size * size) ||
        options.originX + size == options.originX || options.originY - size == options.originY) {
        throw Error("The cell size " + shortestDecimal(size) + " with the origin " +
                    shortestDecimal(options.originX) + " " + shortestDecimal(options.originY) +
                    " gives no finite, distinct coordinates for the tile's cells.");
    }
    if (!options.crs.empty()) {
        // GDAL would wait for ever on a FIFO named as a CRS file.
        refuseNonRegularFile(options.crs);
        gdal::start();
        spatialReference(options.crs);
    }
}

ExportOptions optionsForTile(const ExportOptions& options, const TDatHeader& header) {
    ExportOptions placed = options;
    if (options.originByMapName) {
        const Placement placement = placeByMapName(header, options.cellSize);
        placed.originX = placement.west;
        placed.originY = placement.north;
    }
    return placed;
}

// The COG's layout, tiles and overviews are GDAL's COG driver's (tiles of 512, DEFLATE with
// the horizontal predictor, overviews down to one tile, by GDAL's cubic resampling), but the
// file is written in one pass, every tile compressed on all cores, the overviews computed from
// the grid tile by tile: no temporary file, no copy of the grid.
void exportGrid(const CellGrid& grid, const std::string& path, const std::string& shownPath,
                const ExportOptions& options, const Progress& progress,
                const Cancelled& cancelled) {
    checkExportOptions(options);
    gdal::start();
    gdal::CaughtMessages messages;
    const Georeferencing fields = georeferencing(options, shownPath, messages);
    const std::vector<std::ptrdiff_t> offsets = layerOffsets(options.layers);
    const int bands = static_cast<int>(offsets.size());

    TiffLayout layout;
    layout.bands = bands;
    layout.mainFields = fields.main;
    layout.overviewFields = fields.overview;
    if (options.format == GeoFormat::Cog) {
        layout.tileSize = 512;
        layout.predictor = true;
        layout.cloudOptimized = true;
        layout.levels.push_back(fullResolution(grid, offsets, layout.tileSize));
        layout.levels.push_back(firstOverview(grid, offsets, layout.tileSize));
        layout.levels.push_back(secondOverview(grid, offsets, layout.tileSize));
    } else {
        layout.tileSize = 256;
        layout.levels.push_back(fullResolution(grid, offsets, layout.tileSize));
    }

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw cannot("write", shownPath, std::strerror(errno));
    }
    try {
        writeTiledTiff(fd, layout, shownPath, progress, cancelled);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) {
        throw cannot("write", shownPath, std::strerror(errno));
    }
}

} // namespace morvelin
