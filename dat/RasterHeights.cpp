#include "dat/RasterHeights.h"

#include "base/Text.h"
#include "dat/DatFormat.h"
#include "grid/CellGrid.h"

#include <algorithm>
#include <memory>

namespace morvelin {

namespace {

constexpr int Size = CellGrid::Size;
constexpr std::size_t CellCount = CellGrid::CellCount;
constexpr std::int16_t NoData = CellGrid::NoDataValue;
constexpr int Lowest = dat::LowestHeight;
constexpr int Highest = dat::HighestHeight;

// A value as a height the tile can hold: NoData where it is missing, else rounded and clamped
// to the stored range, and whether the clamp changed it. There is no branch, so that a whole
// row of integer values converts as vectors.
struct Height {
    std::int16_t value;
    int clamped;
};

template <typename T> Height heightOf(T v, Missing<T> missing) {
    const bool gone = missing(v);
    if constexpr (std::is_floating_point_v<T>) {
        const double rounded = gone ? 0.0 : std::round(v);
        const double height = std::clamp(rounded, double{Lowest}, double{Highest});
        return {gone ? NoData : static_cast<std::int16_t>(height), height != rounded};
    } else {
        const T height = std::min(std::max(v, static_cast<T>(Lowest)), static_cast<T>(Highest));
        return {gone ? NoData : static_cast<std::int16_t>(height), (height != v) & !gone};
    }
}

// "1 cell was" or "N cells were", with the verb given in both numbers.
std::string cells(std::int64_t count, const char* one, const char* many) {
    return decimal(count) +
           (count == 1 ? " cell " + std::string(one) : " cells " + std::string(many));
}

} // namespace

// Turns the values read into heights, first row by row in place, then into the tile's block
// order; cells outside the window are NoData. A cell counts as clamped once, whichever of its
// layers was.
//
// The two steps are kept apart for speed: a block's eight rows lie 4 KiB apart in the raster,
// so converting straight into block order, or encoding blocks from the rows, would miss the
// cache at every block; rows convert as vectors, and the reordering then moves 16-bit values
// in 8 x 8 squares.
template <typename T>
std::int64_t toHeights(const CellWindow& window, T* first, Missing<T> firstMissing, T* tenth,
                       Missing<T> tenthMissing, TileHeights& heights) {
    std::unique_ptr<std::int16_t[]> firstRows;
    std::unique_ptr<std::int16_t[]> tenthRows;
    std::int16_t* rows1 = nullptr;
    std::int16_t* rows10 = nullptr;
    if constexpr (std::is_same_v<T, std::int16_t>) {
        rows1 = first;
        rows10 = tenth;
    } else {
        firstRows.reset(new std::int16_t[CellCount]);
        rows1 = firstRows.get();
        if (tenth != nullptr) {
            tenthRows.reset(new std::int16_t[CellCount]);
            rows10 = tenthRows.get();
        }
    }
    if (rows1 == nullptr) {
        // No pixel falls inside the tile, and nothing was read.
        firstRows.reset(new std::int16_t[CellCount]);
        rows1 = firstRows.get();
    }

    std::int64_t clamped = 0;
    const auto blank = [](std::int16_t* plane, std::size_t from, std::size_t to) {
        if (plane != nullptr && from < to) {
            std::fill(plane + from, plane + to, NoData);
        }
    };
    const auto at = [](int x, int y) {
        return static_cast<std::size_t>(y) * Size + static_cast<std::size_t>(x);
    };
    for (int y = 0; y < Size; ++y) {
        const bool inside = y >= window.y0 && y < window.y1;
        const std::size_t start = at(inside ? window.x0 : Size, y);
        const std::size_t end = at(inside ? window.x1 : Size, y);
        blank(rows1, at(0, y), start);
        blank(rows10, at(0, y), start);
        int rowClamped = 0;
        if (inside && tenth != nullptr) {
            for (std::size_t i = start; i < end; ++i) {
                const Height a = heightOf(first[i], firstMissing);
                const Height b = heightOf(tenth[i], tenthMissing);
                rows1[i] = a.value;
                rows10[i] = b.value;
                rowClamped += a.clamped | b.clamped;
            }
        } else if (inside) {
            for (std::size_t i = start; i < end; ++i) {
                const Height a = heightOf(first[i], firstMissing);
                rows1[i] = a.value;
                rowClamped += a.clamped;
            }
        }
        clamped += rowClamped;
        blank(rows1, std::max(start, end), at(0, y + 1));
        blank(rows10, std::max(start, end), at(0, y + 1));
    }

    // Eight rows at a time, each read front to back, into the blocks they cross.
    const auto reorder = [](const std::int16_t* rows, std::vector<std::int16_t>& blocks) {
        blocks.resize(CellCount);
        constexpr int Side = dat::BlockSide;
        for (int y0 = 0; y0 < Size; y0 += Side) {
            const std::int16_t* band = rows + static_cast<std::size_t>(y0) * Size;
            for (int x0 = 0; x0 < Size; x0 += Side) {
                std::int16_t* block =
                    blocks.data() +
                    static_cast<std::size_t>(dat::CellsPerBlock) *
                        static_cast<std::size_t>((x0 / Side) * dat::BlocksPerStrip + y0 / Side);
                for (int dy = 0; dy < Side; ++dy) {
                    const std::int16_t* row =
                        band + static_cast<std::size_t>(dy) * Size + static_cast<std::size_t>(x0);
                    for (int dx = 0; dx < Side; ++dx) {
                        block[Side * dx + dy] = row[dx];
                    }
                }
            }
        }
    };
    reorder(rows1, heights.layer1);
    if (rows10 != nullptr) {
        reorder(rows10, heights.layer10);
    }
    return clamped;
}

template std::int64_t toHeights<std::int16_t>(const CellWindow&, std::int16_t*,
                                              Missing<std::int16_t>, std::int16_t*,
                                              Missing<std::int16_t>, TileHeights&);
template std::int64_t toHeights<std::int32_t>(const CellWindow&, std::int32_t*,
                                              Missing<std::int32_t>, std::int32_t*,
                                              Missing<std::int32_t>, TileHeights&);
template std::int64_t toHeights<double>(const CellWindow&, double*, Missing<double>, double*,
                                        Missing<double>, TileHeights&);

std::vector<std::string> importWarnings(bool windowEmpty, std::int64_t clamped,
                                        std::int64_t layer1Filled) {
    std::vector<std::string> warnings;
    if (windowEmpty) {
        warnings.push_back("Warning: no pixel of the raster falls inside the tile at that "
                           "offset; every cell is NoData.");
    }
    if (clamped > 0) {
        warnings.push_back("Warning: " + cells(clamped, "was", "were") +
                           " clamped to -16384..16383, the heights a tile can hold.");
    }
    if (layer1Filled > 0) {
        warnings.push_back(
            "Warning: " + cells(layer1Filled, "has", "have") +
            " a layer-10 value but no layer-1 value; a tile cannot leave layer 1 empty below "
            "a value in layer 10 there, so layer 1 holds -16384.");
    }
    return warnings;
}

} // namespace morvelin
