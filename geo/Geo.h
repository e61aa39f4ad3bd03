#pragma once

// GeoTIFF and COG out, and any raster GDAL reads in. GDAL itself stays inside this folder:
// nothing here exposes one of its types.

#include "dat/DatReader.h"
#include "grid/CellGrid.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvelin {

// Called with the fraction done, 0 to 1, as a long export or import goes on.
using Progress = std::function<void(double)>;
// Asked as a long export goes on; true stops it at once.
using Cancelled = std::function<bool()>;

enum class GeoFormat { Cog, GTiff };

struct ExportOptions {
    // Layer numbers 1 to 15, one band each, in this order.
    std::vector<int> layers{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    GeoFormat format = GeoFormat::Cog;
    // Map coordinates of the north-west corner of cell (0, 0), and the side of a cell.
    double originX = 0;
    double originY = CellGrid::Size;
    double cellSize = 1;
    // Place each tile by its map name instead, as the GDAL driver does (placeByMapName in
    // dat/TilePlacement.h): originX and originY are then taken from the tile's header.
    bool originByMapName = false;
    // Anything GDAL's SetFromUserInput takes (EPSG:25832, WKT or a file holding it); empty for
    // none.
    std::string crs;
};

// Throws an Error when a layer number is outside 1 to 15 or comes twice, when the cell size is
// not a positive number or gives the tile's cells no finite, distinct coordinates from the
// origin, when the CRS names a file that is not a regular one, or when GDAL does not know the
// CRS.
void checkExportOptions(const ExportOptions& options);

// The CRS that `crs` names (anything GDAL's SetFromUserInput takes, with no network look-up) as
// WKT: GDAL's WKT 1 where it can say it, else WKT 2. Throws an Error when GDAL does not know it.
std::string crsWkt(const std::string& crs);

// The options for the tile whose header is `header`: with originByMapName, its origin set where
// the map name places it.
ExportOptions optionsForTile(const ExportOptions& options, const TDatHeader& header);

// Writes the grid's chosen layers to `path` as one Int16 band each, band description
// "layer N", NoData -32768 on every band, pixel (column, row) = cell (x, y): a COG (tiles of
// 512, DEFLATE with the horizontal predictor, GDAL's cubic overviews down to one tile) or a
// GeoTIFF tiled by 256, its tiles compressed on all cores. Throws an Error naming `shownPath`
// with the system's reason when it cannot, or when `cancelled` stopped it; the caller writes to
// a temporary name and renames. `progress` and `cancelled` are called on the calling thread
// only.
void exportGrid(const CellGrid& grid, const std::string& path, const std::string& shownPath,
                const ExportOptions& options, const Progress& progress = {},
                const Cancelled& cancelled = {});

struct ImportOptions {
    int band = 1;
    int layer10Band = 0; // 0: layer 10 stays NoData
    // Cell (x, y) takes pixel (column + x, row + y), unless `fit`: then the whole raster is
    // resampled bilinearly to the 2048 x 2048 cells.
    std::int64_t column = 0;
    std::int64_t row = 0;
    bool fit = false;
};

struct ImportedTile {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> warnings;
};

// Reads band `band` of any raster GDAL opens, or a NumPy .npy array, and gives the bytes of a
// DAT tile whose layer 1 holds it: values rounded, the raster's NoData and NaN as NoData,
// heights clamped to -16384..16383 with one warning counting the cells that were. Throws an
// Error naming the raster when it cannot be read.
ImportedTile importRaster(const std::string& path, const ImportOptions& options,
                          const Progress& progress = {});

} // namespace morvelin
