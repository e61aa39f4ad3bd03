#pragma once

// The tile's cells as GDAL asks for them: rows of one layer at a time, at full size or as the
// averages of the overviews. No GDAL type appears here, so that the arithmetic is tested and
// measured on its own.
//
// The grid keeps the 15 layers of a cell together and the cells of a north-south line together,
// while GDAL wants rows of one layer, west to east: every value is one step of a transposition.
// It is done in windows small enough for the rows written to stay in the first-level cache while
// the grid is read line after line.

#include "grid/CellGrid.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvelin::driver {

// The value that layer `layer` of a cell holds when no block reached it: what a fresh grid
// holds after its first load.
constexpr std::int16_t unreachedValue(int layer) {
    return layer <= CellGrid::ResetLayers ? CellGrid::NoDataValue : 0;
}

// How many cells from the north end of line x the grid's decode reached: blocks run down the
// strips, so a line is reached whole, in part (the strip the decode ended in) or not at all.
// The cells past it hold whatever the grid started with and read as unreachedValue.
int reachedRows(const CellGrid& grid, int x);
// The lines from the west edge that the decode reached, whole or in part.
int reachedColumns(const CellGrid& grid);

// The layers a read asks for, in the order it wants them, as a view of the caller's list. A list
// may name a layer more than once, and hold more than 15 layers.
class LayerList {
public:
    LayerList(const std::vector<int>& layers) : first_(layers.data()), count_(layers.size()) {}
    LayerList(const int* first, std::size_t count) : first_(first), count_(count) {}

    std::size_t size() const { return count_; }
    int operator[](std::size_t k) const { return first_[k]; }
    // Layers k to k + count - 1 of the list.
    LayerList part(std::size_t k, std::size_t count) const { return {first_ + k, count}; }

private:
    const int* first_;
    std::size_t count_;
};

// Pixel (px, py) at level `factor` (1, 2, 4 or 8) stands for the cells factor * px to
// factor * px + factor - 1 west to east and as many north to south: at level 1 the cell itself,
// above it the average of the valid values among them, rounded to the nearest integer (halves
// away from zero), or NoDataValue when none is valid.
//
// Fills out[k][row * stride + column] with the pixel (px0 + column, py0 + row) of layer
// layers[k], for every column < width and row < height. The pixels must lie within the level's
// 2048 / factor pixels square.
void readPixels(const CellGrid& grid, LayerList layers, int factor, int px0, int py0, int width,
                int height, std::int16_t* const* out, std::ptrdiff_t stride);

// Every pixel of every layer at each of the levels `factors` (2, 4 or 8, each twice the one
// before), the values readPixels gives, in one pass over the grid: the sums and counts of a
// pixel of one level are those of the four pixels under it in the level below. Level i goes to
// levels[i], layer after layer, each 2048 / factors[i] pixels square, column after column
// (pixel (px, py) of layer L at (L - 1) * side * side + px * side + py), the order in which
// the pass finishes them.
void averageLevels(const CellGrid& grid, const std::vector<int>& factors,
                   std::int16_t* const* levels);

// The same pass made as a decode fills the grid: addStrip(s) as soon as strip s (lines 8 * s to
// 8 * s + 7) is whole, while its cells are still in the processor's cache, then finish() after
// the decode for the strips it did not report (the one it ended inside, and those past its
// end). The levels are whole after finish().
class LevelAverager {
public:
    LevelAverager(const std::vector<int>& factors, std::int16_t* const* levels);
    void addStrip(const CellGrid& grid, int strip);
    void finish(const CellGrid& grid);

private:
    // The lines from x, one column of the first level, of which the decode reached `reached`
    // cells each.
    void addColumn(const CellGrid& grid, int x, int reached);

    std::vector<int> factors_;
    std::vector<std::int16_t*> levels_;
    // The sums and counts of the lines of the first level's column, cell by cell, then those of
    // the column of pixels each level is adding up.
    std::vector<std::int32_t> lineSums_;
    std::vector<std::int16_t> lineCounts_;
    std::vector<std::vector<std::int32_t>> sums_;
    std::vector<std::vector<std::int32_t>> counts_;
    // The averages of a column of pixels, as its sums and counts hold them.
    std::vector<std::int16_t> pixels_;
    // The first line not yet added.
    int next_ = 0;
};

} // namespace morvelin::driver
