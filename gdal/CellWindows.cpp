#include "gdal/CellWindows.h"

#include "base/NoCoverage.h"

#include <algorithm>
#include <iterator>

namespace morvelin::driver {

namespace {

constexpr int Layers = CellGrid::Layers;
constexpr int Size = CellGrid::Size;

// The loops below decide nothing worth guiding a fuzzer by (a cell is reached or not, valid or
// not), yet tracing their compares would cost more than the rest of a fuzzed open together; they
// keep their address checks.
constexpr std::int16_t NoData = CellGrid::NoDataValue;

// Windows of 64 x 64 pixels. A full-size window is transposed through a small buffer: the
// grid's lines are read into it front to back, then each row of each layer is written out as
// one run of 128 bytes. Writing the rows value by value instead, a window of all 15 layers
// touches a page of the output at every value and misses the translation cache every time.
constexpr int WindowSide = 64;

// At most 15 layers at once: the buffer holds a window of each.
MORVELIN_NO_COVERAGE void copyWindow(const CellGrid& grid, LayerList layers, int x0, int y0,
                                     int width, int height, std::int16_t* const* out,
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

// A window of cells that no decode reached: rows of each layer's reset value, without looking
// at the grid.
MORVELIN_NO_COVERAGE void fillWindow(LayerList layers, int width, int height,
                                     std::int16_t* const* out, std::ptrdiff_t stride) {
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const std::int16_t value = unreachedValue(layers[k]);
        for (int row = 0; row < height; ++row) {
            std::fill(out[k] + row * stride, out[k] + row * stride + width, value);
        }
    }
}

// Sums and counts of the valid values under each pixel, then their rounded averages. Pixels
// whose cells the decode never reached take the value of an unreached cell at once: a short
// file's overviews cost what the file holds.
MORVELIN_NO_COVERAGE void averageWindow(const CellGrid& grid, LayerList layers, int factor, int px0,
                                        int py0, int width, int height, std::int16_t* const* out,
                                        std::ptrdiff_t stride) {
    const std::size_t count = layers.size();
    const int x0 = px0 * factor;
    const int y0 = py0 * factor;
    const int rows = height * factor;
    // Strips are reached west to east: the pixels from this column on cover no reached cell.
    const int active = std::clamp((reachedColumns(grid) - x0 + factor - 1) / factor, 0, width);
    const std::size_t pixels = static_cast<std::size_t>(active) * static_cast<std::size_t>(height);
    // At most 64 values of at most 32767 in magnitude under a pixel: 32 bits hold the sums.
    // One layer's sums and counts fit on the stack, as an overview band reads them; only a read
    // of several layers at once takes them from the heap.
    std::int32_t local[2 * WindowSide * WindowSide];
    std::vector<std::int32_t> heap;
    std::int32_t* sums = local;
    if (2 * count * pixels <= std::size(local)) {
        std::fill(local, local + 2 * count * pixels, 0);
    } else {
        heap.assign(2 * count * pixels, 0);
        sums = heap.data();
    }
    std::int32_t* const valid = sums + count * pixels;
    for (int dx = 0; dx < active * factor; ++dx) {
        const int x = x0 + dx;
        const int reached = std::clamp(reachedRows(grid, x) - y0, 0, rows);
        const std::int16_t* cell = grid.cell(x, y0);
        const std::size_t column = static_cast<std::size_t>(dx / factor);
        for (std::size_t k = 0; k < count; ++k) {
            const int layer = layers[k];
            std::int32_t* sum = sums + k * pixels + column;
            std::int32_t* n = valid + k * pixels + column;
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
        const std::int32_t* sum = sums + k * pixels;
        const std::int32_t* n = valid + k * pixels;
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

// The rounded averages of `count` valid values adding up to `sum`, halves away from zero, as
// averageWindow gives them; NoDataValue where there is none. A pixel covers at most 64 cells, so
// the numerator (|sum| plus half the count) is below 2^22 and a division in single precision
// truncates to the exact integer quotient: its error is under half a unit in the last place,
// below 1 / (4 * count), while a quotient that is not whole lies at least 1 / count from the next
// integer. No branch and 32-bit lanes: the compiler runs it in vector instructions.
MORVELIN_NO_COVERAGE void roundedAverages(const std::int32_t* sums, const std::int32_t* counts,
                                          std::size_t n, std::int16_t* out) {
    for (std::size_t j = 0; j < n; ++j) {
        const std::int32_t sum = sums[j];
        const std::int32_t count = counts[j];
        const std::int32_t magnitude = sum < 0 ? -sum : sum;
        const float divisor = static_cast<float>(count > 0 ? count : 1);
        const auto quotient =
            static_cast<std::int32_t>(static_cast<float>(magnitude + count / 2) / divisor);
        const std::int32_t value = sum < 0 ? -quotient : quotient;
        out[j] = count == 0 ? NoData : static_cast<std::int16_t>(value);
    }
}

// The cells of a group of `Lines` lines side by side (one pixel column of the first level),
// value by value: sums[j] and counts[j] add up the valid values at position j of each line
// (layer k of cell y at y * 15 + k). One run over the lines in memory order, each value read
// once, which the compiler turns into vector instructions. `live` values of each line were
// reached by the decode; past them, layers 1 to 10 are NoData and 11 to 15 valid zeros.
template <int Lines>
MORVELIN_NO_COVERAGE void addLines(const std::int16_t* first, std::size_t live, std::int32_t* sums,
                                   std::int16_t* counts) {
    constexpr auto LineValues = std::size_t{Size} * Layers;
    for (std::size_t j = 0; j < live; ++j) {
        std::int32_t sum = 0;
        std::int16_t count = 0;
        for (int line = 0; line < Lines; ++line) {
            const std::int16_t v = first[static_cast<std::size_t>(line) * LineValues + j];
            const bool ok = v != NoData;
            sum += ok ? v : 0;
            count = static_cast<std::int16_t>(count + ok);
        }
        sums[j] = sum;
        counts[j] = count;
    }
    std::fill(sums + live, sums + LineValues, 0);
    for (std::size_t j = live; j < LineValues; j += Layers) {
        for (int k = 0; k < Layers; ++k) {
            counts[j + static_cast<std::size_t>(k)] =
                static_cast<std::int16_t>(k >= CellGrid::ResetLayers ? Lines : 0);
        }
    }
}

// The sums and counts of `Rows` rows after another (layer k of row r at r * 15 + k) added into
// one row of `sums` and `counts`, for each of their `rows` rows. A row is taken as 16 values, the
// width of the vector instructions, of which the 16th (the next row's first, or one value past
// the end: the buffers hold one more) is left out: the compiler keeps the row in a few vector
// registers, where 15 values would be added one by one.
template <int Rows, typename Count>
MORVELIN_NO_COVERAGE void addRows(const std::int32_t* fromSums, const Count* fromCounts, int rows,
                                  std::int32_t* sums, std::int32_t* counts) {
    constexpr int Lanes = 16;
    for (int row = 0; row < rows; ++row) {
        std::int32_t s[Lanes] = {};
        std::int32_t c[Lanes] = {};
        for (int d = 0; d < Rows; ++d, fromSums += Layers, fromCounts += Layers) {
            for (int k = 0; k < Lanes; ++k) {
                s[k] += fromSums[k];
                c[k] += fromCounts[k];
            }
        }
        for (int k = 0; k < Layers; ++k) {
            sums[k] += s[k];
            counts[k] += c[k];
        }
        sums += Layers;
        counts += Layers;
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

void readPixels(const CellGrid& grid, LayerList layers, int factor, int px0, int py0, int width,
                int height, std::int16_t* const* out, std::ptrdiff_t stride) {
    // A list of more than 15 layers (some of them named twice) is read 15 at a time.
    if (layers.size() > static_cast<std::size_t>(Layers)) {
        for (std::size_t k = 0; k < layers.size(); k += Layers) {
            const std::size_t count = std::min<std::size_t>(Layers, layers.size() - k);
            readPixels(grid, layers.part(k, count), factor, px0, py0, width, height, out + k,
                       stride);
        }
        return;
    }
    const int windowColumns = WindowSide;
    const int windowRows = WindowSide;
    // Where the reach of the lines changes, west to east: the end of the strips reached whole,
    // and the end of the one the decode ended inside. Full-size windows end there, so that a
    // window either holds reached cells or lies wholly past the reach of its lines.
    const int edges[] = {CellGrid::BlockSide * (grid.extent() / CellGrid::BlocksPerStrip),
                         reachedColumns(grid)};
    std::int16_t* to[Layers];
    for (int row = 0; row < height; row += windowRows) {
        const int rows = std::min(windowRows, height - row);
        int columns = 0;
        for (int column = 0; column < width; column += columns) {
            columns = std::min(windowColumns, width - column);
            const int x = px0 + column;
            for (const int edge : edges) {
                if (factor == 1 && x < edge && edge < x + columns) {
                    columns = edge - x;
                }
            }
            for (std::size_t k = 0; k < layers.size(); ++k) {
                to[k] = out[k] + row * stride + column;
            }
            if (factor != 1) {
                averageWindow(grid, layers, factor, x, py0 + row, columns, rows, to, stride);
            } else if (reachedRows(grid, x) <= py0 + row) {
                // No line east of x reaches further than x: no cell of the window was reached.
                fillWindow(layers, columns, rows, to, stride);
            } else {
                copyWindow(grid, layers, x, py0 + row, columns, rows, to, stride);
            }
        }
    }
}

LevelAverager::LevelAverager(const std::vector<int>& factors, std::int16_t* const* levels)
    : factors_(factors), levels_(levels, levels + factors.size()),
      lineSums_(std::size_t{Size} * Layers + 1), lineCounts_(std::size_t{Size} * Layers + 1),
      sums_(factors.size()), counts_(factors.size()),
      pixels_(static_cast<std::size_t>(Size / factors.at(0)) * Layers) {
    // Each buffer holds one value more than its rows: addRows reads it.
    for (std::size_t i = 0; i < factors_.size(); ++i) {
        const auto values = static_cast<std::size_t>(Size / factors_[i] * Layers) + 1;
        sums_[i].assign(values, 0);
        counts_[i].assign(values, 0);
    }
}

void LevelAverager::addStrip(const CellGrid& grid, int strip) {
    const int end = (strip + 1) * CellGrid::BlockSide;
    for (; next_ < end; next_ += factors_[0]) {
        addColumn(grid, next_, Size);
    }
}

void LevelAverager::finish(const CellGrid& grid) {
    for (; next_ < Size; next_ += factors_[0]) {
        addColumn(grid, next_, reachedRows(grid, next_));
    }
}

void LevelAverager::addColumn(const CellGrid& grid, int x, int reached) {
    const auto live = static_cast<std::size_t>(reached) * Layers;
    switch (factors_[0]) {
    case 2:
        addLines<2>(grid.cell(x, 0), live, lineSums_.data(), lineCounts_.data());
        addRows<2>(lineSums_.data(), lineCounts_.data(), Size / 2, sums_[0].data(),
                   counts_[0].data());
        break;
    case 4:
        addLines<4>(grid.cell(x, 0), live, lineSums_.data(), lineCounts_.data());
        addRows<4>(lineSums_.data(), lineCounts_.data(), Size / 4, sums_[0].data(),
                   counts_[0].data());
        break;
    default:
        addLines<8>(grid.cell(x, 0), live, lineSums_.data(), lineCounts_.data());
        addRows<8>(lineSums_.data(), lineCounts_.data(), Size / 8, sums_[0].data(),
                   counts_[0].data());
        break;
    }
    const int last = x + factors_[0] - 1;
    // A level's column is whole at its last line: written out, then added to the level above.
    for (std::size_t i = 0; i < factors_.size() && (last + 1) % factors_[i] == 0; ++i) {
        const int side = Size / factors_[i];
        const auto plane = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
        const int column = last / factors_[i];
        roundedAverages(sums_[i].data(), counts_[i].data(), static_cast<std::size_t>(side) * Layers,
                        pixels_.data());
        // Written a column at a time, each layer's column in one run.
        for (int k = 0; k < Layers; ++k) {
            std::int16_t* to = levels_[i] + static_cast<std::size_t>(k) * plane +
                               static_cast<std::size_t>(column) * static_cast<std::size_t>(side);
            const std::int16_t* from = pixels_.data() + k;
            for (int row = 0; row < side; ++row, from += Layers) {
                to[row] = *from;
            }
        }
        if (i + 1 < factors_.size()) {
            addRows<2>(sums_[i].data(), counts_[i].data(), side / 2, sums_[i + 1].data(),
                       counts_[i + 1].data());
        }
        std::fill(sums_[i].begin(), sums_[i].end(), 0);
        std::fill(counts_[i].begin(), counts_[i].end(), 0);
    }
}

void averageLevels(const CellGrid& grid, const std::vector<int>& factors,
                   std::int16_t* const* levels) {
    LevelAverager averager(factors, levels);
    averager.finish(grid);
}

} // namespace morvelin::driver
