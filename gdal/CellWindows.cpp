#include "gdal/CellWindows.h"

#include <algorithm>

namespace morvelin::driver {

namespace {

constexpr int Layers = CellGrid::Layers;
constexpr int Size = CellGrid::Size;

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

// The rounded average of `count` valid values adding up to `sum`, halves away from zero, as
// averageWindow gives it; NoDataValue when there is none. A pixel covers at most 64 cells: the
// division is a multiplication by a reciprocal, exact for every numerator below 2^22 (64 values
// of at most 32768 in magnitude, plus half the count).
struct Reciprocals {
    std::uint64_t of[65];
    constexpr Reciprocals() : of() {
        for (std::uint64_t c = 1; c <= 64; ++c) {
            of[c] = ((std::uint64_t{1} << 32) + c - 1) / c;
        }
    }
};
constexpr Reciprocals Inverse;

std::int16_t roundedAverage(std::int32_t sum, std::int32_t count) {
    if (count == 0) {
        return NoData;
    }
    const std::int32_t half = count / 2;
    if (count > 64) {
        return static_cast<std::int16_t>(sum >= 0 ? (sum + half) / count : -((half - sum) / count));
    }
    const std::uint64_t inverse = Inverse.of[count];
    if (sum >= 0) {
        return static_cast<std::int16_t>((static_cast<std::uint64_t>(sum + half) * inverse) >> 32);
    }
    return static_cast<std::int16_t>(
        -static_cast<std::int32_t>((static_cast<std::uint64_t>(half - sum) * inverse) >> 32));
}

// Adds line x of the grid to the sums and counts of its cells, value by value (layer k of cell y
// at y * 15 + k): one run over the line's values in memory order, which the compiler turns into
// vector instructions. Cells past the decode's reach are NoData in layers 1 to 10 and valid
// zeros in 11 to 15.
MORVELIN_NO_COVERAGE void addLine(const CellGrid& grid, int x, std::int32_t* sums,
                                  std::int32_t* counts) {
    const int reached = reachedRows(grid, x);
    const std::int16_t* values = grid.cell(x, 0);
    const auto live = static_cast<std::size_t>(reached) * Layers;
    for (std::size_t j = 0; j < live; ++j) {
        const std::int16_t v = values[j];
        const bool ok = v != NoData;
        sums[j] += ok ? v : 0;
        counts[j] += ok;
    }
    for (std::size_t j = live; j < std::size_t{Size} * Layers; j += Layers) {
        for (int k = CellGrid::ResetLayers; k < Layers; ++k) {
            ++counts[j + static_cast<std::size_t>(k)];
        }
    }
}

// Adds the sums and counts of `per` rows after another (layer k of row r at r * 15 + k) into
// those of one row of `to`, for every row of `to`.
MORVELIN_NO_COVERAGE void addRows(const std::int32_t* from, int per, int rows, std::int32_t* to) {
    for (int row = 0; row < rows; ++row, to += Layers) {
        for (int d = 0; d < per; ++d, from += Layers) {
            for (int k = 0; k < Layers; ++k) {
                to[k] += from[k];
            }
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

void averageLevels(const CellGrid& grid, const std::vector<int>& factors,
                   std::int16_t* const* levels) {
    const std::size_t count = factors.size();
    constexpr auto LineValues = std::size_t{Size} * Layers;
    // The sums and counts of the cells of the lines since the last column of the first level,
    // then those of the column of pixels each level is adding up.
    std::vector<std::int32_t> lineSums(LineValues, 0);
    std::vector<std::int32_t> lineValid(LineValues, 0);
    std::vector<std::vector<std::int32_t>> sums(count);
    std::vector<std::vector<std::int32_t>> valid(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto values = static_cast<std::size_t>(Size / factors[i] * Layers);
        sums[i].assign(values, 0);
        valid[i].assign(values, 0);
    }
    for (int x = 0; x < Size; ++x) {
        addLine(grid, x, lineSums.data(), lineValid.data());
        if ((x + 1) % factors[0] != 0) {
            continue;
        }
        addRows(lineSums.data(), factors[0], Size / factors[0], sums[0].data());
        addRows(lineValid.data(), factors[0], Size / factors[0], valid[0].data());
        std::fill(lineSums.begin(), lineSums.end(), 0);
        std::fill(lineValid.begin(), lineValid.end(), 0);
        // A level's column is whole at its last line: written out, then added to the level
        // above.
        for (std::size_t i = 0; i < count && (x + 1) % factors[i] == 0; ++i) {
            const int side = Size / factors[i];
            const auto plane = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
            const int column = x / factors[i];
            // Written a column at a time, each layer's column in one run.
            for (int k = 0; k < Layers; ++k) {
                std::int16_t* to =
                    levels[i] + static_cast<std::size_t>(k) * plane +
                    static_cast<std::size_t>(column) * static_cast<std::size_t>(side);
                const std::int32_t* sum = sums[i].data() + k;
                const std::int32_t* n = valid[i].data() + k;
                for (int row = 0; row < side; ++row, sum += Layers, n += Layers) {
                    to[row] = roundedAverage(*sum, *n);
                }
            }
            if (i + 1 < count) {
                addRows(sums[i].data(), 2, side / 2, sums[i + 1].data());
                addRows(valid[i].data(), 2, side / 2, valid[i + 1].data());
            }
            std::fill(sums[i].begin(), sums[i].end(), 0);
            std::fill(valid[i].begin(), valid[i].end(), 0);
        }
    }
}

} // namespace morvelin::driver
