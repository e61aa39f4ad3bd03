#pragma once

// A world drawn as one picture: each tile's layer reduced by K cells a pixel side, averaging the
// cells that hold data, and placed by its map name in the smallest rectangle of map names that
// holds every tile. Places no tile covers stay NoData, and so transparent when drawn.

#include "grid/CellGrid.h"
#include "views/Render.h"
#include "world/WorldTiles.h"

#include <cstdint>
#include <vector>

namespace morvelin {

// The longer side of an overview when K is not given: K is then the smallest that fits the
// world in this many pixels.
constexpr int OverviewFitSide = 4096;

// Throws an Error unless K divides a tile's side: a power of two from 1 to 2048.
void checkCellsPerPixel(int cellsPerPixel);

// The smallest K, a power of two, that draws the plan's rectangle in at most `fitSide` pixels on
// its longer side.
int defaultCellsPerPixel(const WorldPlan& plan, int fitSide = OverviewFitSide);

// Layer `layer` of the grid reduced by K: out[py * stride + px] becomes the average of the cells
// of that layer with x from K px to K px + K - 1 and y from K py to K py + K - 1 that hold data,
// rounded to the nearest integer (halves away from zero), or NoDataValue when none does.
void reduceLayer(const CellGrid& grid, int layer, int cellsPerPixel, std::int16_t* out,
                 std::size_t stride);

class WorldOverview {
public:
    WorldOverview(const WorldPlan& plan, int cellsPerPixel);

    int cellsPerPixel() const { return cellsPerPixel_; }
    // Pixels a tile's side takes.
    int tilePixels() const { return tilePixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The north-west pixel of a tile of the plan.
    int left(const WorldTile& tile) const { return (tile.at.column - column_) * tilePixels_; }
    int top(const WorldTile& tile) const { return (tile.at.row - row_) * tilePixels_; }

    // Reduces the tile's layer from the grid it was loaded into, straight into its place.
    // Different tiles may be placed from several threads at once.
    void place(const WorldTile& tile, const CellGrid& grid, int layer);
    // Puts a tile reduced elsewhere (tilePixels() rows of tilePixels() heights) in its place.
    void put(const WorldTile& tile, const std::vector<std::int16_t>& reduced);

    // The heights so far, for drawing.
    HeightRaster heights() const { return {width_, height_, heights_.data()}; }

    // The hillshade's scale for the reduced heights, when a cell is `cellScale` height units wide
    // (1 by default, as for renderLayer): a pixel is K cells wide.
    double hillshadeScale(double cellScale = 1) const { return cellScale * cellsPerPixel_; }

private:
    int cellsPerPixel_;
    int tilePixels_;
    int column_;
    int row_;
    int width_;
    int height_;
    std::vector<std::int16_t> heights_;
};

} // namespace morvelin
