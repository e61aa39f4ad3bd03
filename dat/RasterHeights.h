#pragma once

// Raster values as the heights of a tile: what an import does to every value it reads, in one
// place for `morvelin-cli import` and for the GDAL driver's CreateCopy, so that both write the
// same bytes from the same raster.

#include "dat/TileEncoder.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace morvelin {

// What marks a raster value as missing: the band's NoData where the sample type can hold it, and
// NaN.
template <typename T> struct Missing {
    bool has = false;
    T value{};
    // Bitwise rather than short-circuit operators, so that a row of checks vectorizes.
    bool operator()(T v) const {
        if constexpr (std::is_floating_point_v<T>) {
            return std::isnan(v) | (has & (v == value));
        } else {
            return has & (v == value);
        }
    }
};

// A band's NoData value as values of type T can match it: never when the band has none, when it
// is NaN (NaN is always missing), or when T cannot hold it exactly.
template <typename T> Missing<T> missingOf(bool hasNoData, double noData) {
    Missing<T> missing;
    if (!hasNoData || std::isnan(noData)) {
        return missing;
    }
    if constexpr (std::is_floating_point_v<T>) {
        missing = {true, noData};
    } else if (noData == std::floor(noData) &&
               noData >= static_cast<double>(std::numeric_limits<T>::lowest()) &&
               noData <= static_cast<double>(std::numeric_limits<T>::max())) {
        missing = {true, static_cast<T>(noData)};
    }
    return missing;
}

// The cells x0 <= x < x1, y0 <= y < y1 that the raster reaches.
struct CellWindow {
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Turns raster values into the tile's heights. `first` (layer 1) and `tenth` (layer 10, or null
// for none) hold 2048 rows of 2048 values, cell (x, y) at y * 2048 + x, of which only the window
// is read; the values are rounded (halves away from zero) and clamped to -16384..16383, missing
// ones become NoDataValue, and cells outside the window are NoDataValue. Int16 rows are
// converted in place. Gives the number of cells that were clamped, a cell counted once whichever
// of its layers was.
template <typename T>
std::int64_t toHeights(const CellWindow& window, T* first, Missing<T> firstMissing, T* tenth,
                       Missing<T> tenthMissing, TileHeights& heights);

extern template std::int64_t toHeights<std::int16_t>(const CellWindow&, std::int16_t*,
                                                     Missing<std::int16_t>, std::int16_t*,
                                                     Missing<std::int16_t>, TileHeights&);
extern template std::int64_t toHeights<std::int32_t>(const CellWindow&, std::int32_t*,
                                                     Missing<std::int32_t>, std::int32_t*,
                                                     Missing<std::int32_t>, TileHeights&);
extern template std::int64_t toHeights<double>(const CellWindow&, double*, Missing<double>, double*,
                                               Missing<double>, TileHeights&);

// The warning lines of an import: no cell inside the window, cells clamped, cells whose layer 1
// had to be filled below a layer-10 value (EncodedTile::layer1Filled).
std::vector<std::string> importWarnings(bool windowEmpty, std::int64_t clamped,
                                        std::int64_t layer1Filled);

} // namespace morvelin
