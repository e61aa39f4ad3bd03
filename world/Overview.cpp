#include "world/Overview.h"

#include "base/Error.h"
#include "base/Text.h"
#include "views/PlanView.h"

#include <algorithm>
#include <cstdlib>

namespace morvelin {

namespace {

constexpr int Size = CellGrid::Size;
constexpr std::int16_t NoData = CellGrid::NoDataValue;

// sum / count to the nearest integer, halves away from zero; count > 0. The average of int16
// values lies within their range.
std::int16_t roundedAverage(std::int64_t sum, std::int64_t count) {
    const std::int64_t magnitude = (2 * std::llabs(sum) + count) / (2 * count);
    return static_cast<std::int16_t>(sum < 0 ? -magnitude : magnitude);
}

} // namespace

void checkCellsPerPixel(int cellsPerPixel) {
    if (cellsPerPixel < 1 || cellsPerPixel > Size || Size % cellsPerPixel != 0 ||
        (cellsPerPixel & (cellsPerPixel - 1)) != 0) {
        throw Error(decimal(cellsPerPixel) +
                    " cells a pixel do not divide a tile's 2048 cells: give 1, 2, 4, 8, ... up "
                    "to 2048.");
    }
}

int defaultCellsPerPixel(const WorldPlan& plan, int fitSide) {
    const int tiles = std::max(plan.columns, plan.rows);
    int cellsPerPixel = 1;
    while (cellsPerPixel < Size && tiles * (Size / cellsPerPixel) > fitSide) {
        cellsPerPixel *= 2;
    }
    return cellsPerPixel;
}

void reduceLayer(const CellGrid& grid, int layer, int cellsPerPixel, std::int16_t* out,
                 std::size_t stride) {
    checkLayerNumber(layer);
    checkCellsPerPixel(cellsPerPixel);
    const int pixels = Size / cellsPerPixel;
    int shift = 0;
    while ((1 << shift) < cellsPerPixel) {
        ++shift;
    }
    // The grid keeps a north-south line of cells together, so the tile is walked one column of
    // pixels at a time, its K lines of cells down from the north, into the column's sums.
    std::vector<std::int64_t> sums(static_cast<std::size_t>(pixels));
    std::vector<std::int32_t> counts(static_cast<std::size_t>(pixels));
    for (int px = 0; px < pixels; ++px) {
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
        for (int x = px * cellsPerPixel; x < (px + 1) * cellsPerPixel; ++x) {
            const std::int16_t* cell = grid.cell(x, 0) + (layer - 1);
            for (int y = 0; y < Size; ++y, cell += CellGrid::Layers) {
                const std::int16_t v = *cell;
                if (v != NoData) {
                    const auto py = static_cast<std::size_t>(y >> shift);
                    sums[py] += v;
                    ++counts[py];
                }
            }
        }
        for (int py = 0; py < pixels; ++py) {
            const auto p = static_cast<std::size_t>(py);
            out[p * stride + static_cast<std::size_t>(px)] =
                counts[p] == 0 ? NoData : roundedAverage(sums[p], counts[p]);
        }
    }
}

WorldOverview::WorldOverview(const WorldPlan& plan, int cellsPerPixel)
    : cellsPerPixel_(cellsPerPixel), tilePixels_(Size / cellsPerPixel), column_(plan.column),
      row_(plan.row), width_(plan.columns * tilePixels_), height_(plan.rows * tilePixels_) {
    checkCellsPerPixel(cellsPerPixel);
    heights_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), NoData);
}

void WorldOverview::place(const WorldTile& tile, const CellGrid& grid, int layer) {
    const auto stride = static_cast<std::size_t>(width_);
    std::int16_t* corner = heights_.data() + static_cast<std::size_t>(top(tile)) * stride +
                           static_cast<std::size_t>(left(tile));
    reduceLayer(grid, layer, cellsPerPixel_, corner, stride);
}

void WorldOverview::put(const WorldTile& tile, const std::vector<std::int16_t>& reduced) {
    const auto side = static_cast<std::size_t>(tilePixels_);
    if (reduced.size() != side * side) {
        throw Error("A reduced tile of " + decimal(static_cast<std::int64_t>(reduced.size())) +
                    " heights does not fit a place of " + decimal(tilePixels_) + " x " +
                    decimal(tilePixels_) + ".");
    }
    const auto stride = static_cast<std::size_t>(width_);
    std::int16_t* corner = heights_.data() + static_cast<std::size_t>(top(tile)) * stride +
                           static_cast<std::size_t>(left(tile));
    for (std::size_t y = 0; y < side; ++y) {
        std::copy_n(reduced.data() + y * side, side, corner + y * stride);
    }
}

} // namespace morvelin
