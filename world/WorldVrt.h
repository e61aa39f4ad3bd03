#pragma once

// A world as a GDAL virtual raster (VRT): one mosaic of its tiles that GIS programs open as one
// raster, each tile read through the DAT driver from its own file.

#include "world/WorldTiles.h"

#include <string>

namespace morvelin {

struct VrtOptions {
    // The side of a cell in map units; the tile X_Y then lies with its north-west corner at
    // (X * 2048 * S, -Y * 2048 * S), as the DAT driver places it.
    double cellSize = 1;
    // The coordinate reference system as WKT; empty for none.
    std::string crsWkt;
};

// Throws an Error unless the cell size is a finite number above 0.
void checkCellSize(double cellSize);

// The VRT's text: the plan's rectangle of tiles, 15 Int16 bands "layer 1" to "layer 15" with
// NoData -32768, each tile a simple source at its place, read from the .dat file itself by a path
// relative to the VRT's folder, and virtual overviews of 2, 4 and 8 cells a pixel, which GDAL
// reads from the driver's own overviews of each tile. Throws an Error naming the VRT when a
// tile's path cannot be written in XML (control characters, bytes that are not UTF-8).
std::string worldVrt(const WorldPlan& plan, const std::string& vrtPath, const VrtOptions& options);

} // namespace morvelin
