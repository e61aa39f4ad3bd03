#include "gdal/CellWindows.h"

#include <algorithm>

namespace morvelin::driver {

namespace {

constexpr int Layers = CellGrid::Layers;

// The loops below decide nothing worth guiding a fuzzer by (a cell is reached or not, valid or
// not), yet tracing their compares would cost more than the rest of a fuzzed open together; they
// keep their address checks.
#if defined(__clang__)
#define MORVELIN_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define MORVELIN_NO_COVERAGE
#endif
constexpr std::int16_t NoData = CellGrid::NoDataValue;

// Windows of 64 x 64 pixels. A full-size window is transposed through a small buffer: the
// grid's lines are read into it front to back, then each row of each layer is written out as
// one run of 128 bytes. Writing the rows value by value instead, a window of all 15 layers
// touches a page of the output at every value and misses the translation cache every time.
constexpr int WindowSide = 64;

MORVELIN_NO_COVERAGE void copyWindow(const CellGrid& grid, const std::vector<int>& layers, int x0,
                                     int y0, int width, int height, std::int16_t* const* out,
                                     std::ptrdiff_t stride) {
    const std::size_t count = layers.size();
    // Layer k of column c, row r at lines[(k * WindowSide + c) * WindowSide + r].
    std::int16_t lines[CellGrid::Layers * WindowSide * WindowSide];
    for (int column = 0; column < width; ++column) {
        const int x = x0 + column;
        const int reached = std::clamp(reachedRows(grid, x) - y0, 0, height);
        const std::int16_t* cell = grid.cell(x, y0);
        for (std::size_t k = 0; k < count; ++k) {
            const int layer = layers[k];
            std::int16_t* to =
                lines + (k * WindowSide + static_cast<std::size_t>(column)) * WindowSide;
            const std::int16_t* from = cell + (layer - 1);
            int row = 0;
            for (; row < reached; ++row, from += Layers) {
                to[row] = *from;
            }
            std::fill(to + row, to + height, unreachedValue(layer));
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::int16_t* from = lines + k * WindowSide * WindowSide;
        for (int row = 0; row < height; ++row) {
            std::int16_t* to = out[k] + row * stride;
            for (int column = 0; column < width; ++column) {
                to[column] = from[column * WindowSide + row];
            }
        }
    }
}

// Sums and counts of the valid values under each pixel, then their rounded averages. Pixels
// whose cells the decode never reached take the value of an unreached cell at once: a short
// file's overviews cost what the file holds.
MORVELIN_NO_COVERAGE void averageWindow(const CellGrid& grid, const std::vector<int>& layers,
                                        int factor, int px0, int py0, int width, int height,
                                        std::int16_t* const* out, std::ptrdiff_t stride) {
    const std::size_t count = layers.size();
    const int x0 = px0 * factor;
    const int y0 = py0 * factor;
    const int rows = height * factor;
    // Strips are reached west to east: the pixels from this column on cover no reached cell.
    const int active = std::clamp((reachedColumns(grid) - x0 + factor - 1) / factor, 0, width);
    const std::size_t pixels = static_cast<std::size_t>(active) * static_cast<std::size_t>(height);
    // At most 64 values of at most 32767 in magnitude under a pixel: 32 bits hold the sums.
    std::vector<std::int32_t> sums(count * pixels, 0);
    std::vector<std::int32_t> valid(count * pixels, 0);
    for (int dx = 0; dx < active * factor; ++dx) {
        const int x = x0 + dx;
        const int reached = std::clamp(reachedRows(grid, x) - y0, 0, rows);
        const std::int16_t* cell = grid.cell(x, y0);
        const std::size_t column = static_cast<std::size_t>(dx / factor);
        for (std::size_t k = 0; k < count; ++k) {
            const int layer = layers[k];
            std::int32_t* sum = sums.data() + k * pixels + column;
            std::int32_t* n = valid.data() + k * pixels + column;
            const std::int16_t* from = cell + (layer - 1);
            // Cells past the decode's reach are NoData in layers 1 to 10 and add nothing; in
            // layers 11 to 15 they are valid zeros and add only to the count.
            const std::int32_t blankValid = unreachedValue(layer) == NoData ? 0 : 1;
            int dy = 0;
            int row = 0;
            for (; row < height && dy < reached; ++row) {
                const int end = (row + 1) * factor;
                std::int32_t rowSum = 0;
                std::int32_t rowValid = 0;
                for (; dy < end && dy < reached; ++dy, from += Layers) {
                    const std::int16_t v = *from;
                    const bool ok = v != NoData;
                    rowSum += ok ? v : 0;
                    rowValid += ok;
                }
                rowValid += blankValid * (end - dy);
                dy = end;
                sum[row * active] += rowSum;
                n[row * active] += rowValid;
            }
            for (; blankValid != 0 && row < height; ++row) {
                n[row * active] += factor;
            }
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::int32_t* sum = sums.data() + k * pixels;
        const std::int32_t* n = valid.data() + k * pixels;
        const std::int16_t blank = unreachedValue(layers[k]);
        for (int row = 0; row < height; ++row) {
            std::int16_t* to = out[k] + row * stride;
            for (int column = 0; column < active; ++column) {
                const std::int32_t s = sum[row * active + column];
                const std::int32_t c = n[row * active + column];
                std::int16_t value = NoData;
                if (c > 0) {
                    const std::int32_t half = c / 2;
                    // Halves away from zero; the result lies between the values averaged.
                    value = static_cast<std::int16_t>(s >= 0 ? (s + half) / c : -((half - s) / c));
                }
                to[column] = value;
            }
            std::fill(to + active, to + width, blank);
        }
    }
}

} // namespace

int reachedColumns(const CellGrid& grid) {
    const int strips = (grid.extent() + CellGrid::BlocksPerStrip - 1) / CellGrid::BlocksPerStrip;
    return CellGrid::BlockSide * strips;
}

int reachedRows(const CellGrid& grid, int x) {
    const int strip = x / CellGrid::BlockSide;
    const int fullStrips = grid.extent() / CellGrid::BlocksPerStrip;
    if (strip < fullStrips) {
        return CellGrid::Size;
    }
    if (strip > fullStrips) {
        return 0;
    }
    return CellGrid::BlockSide * (grid.extent() % CellGrid::BlocksPerStrip);
}

void readPixels(const CellGrid& grid, const std::vector<int>& layers, int factor, int px0, int py0,
                int width, int height, std::int16_t* const* out, std::ptrdiff_t stride) {
    const int windowColumns = WindowSide;
    const int windowRows = WindowSide;
    std::vector<std::int16_t*> to(layers.size());
    for (int row = 0; row < height; row += windowRows) {
        const int rows = std::min(windowRows, height - row);
        for (int column = 0; column < width; column += windowColumns) {
            const int columns = std::min(windowColumns, width - column);
            for (std::size_t k = 0; k < layers.size(); ++k) {
                to[k] = out[k] + row * stride + column;
            }
            if (factor == 1) {
                copyWindow(grid, layers, px0 + column, py0 + row, columns, rows, to.data(), stride);
            } else {
                averageWindow(grid, layers, factor, px0 + column, py0 + row, columns, rows,
                              to.data(), stride);
            }
        }
    }
}

} // namespace morvelin::driver
