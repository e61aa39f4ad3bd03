#pragma once

#include "grid/CellGrid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace morvelin {

// The valid values of one layer over the whole tile; NoDataValue is not a valid value.
// Sums are exact integers, so the mean and the standard deviation are exact up to the last
// rounding to double.
struct LayerStatistics {
    int layer = 0;
    std::int64_t valid = 0;
    std::int64_t nodata = 0;
    // Meaningful only when valid > 0.
    std::int16_t min = 0;
    std::int16_t max = 0;
    std::int64_t sum = 0;
    std::uint64_t sumOfSquares = 0;

    std::optional<double> mean() const;
    // The population standard deviation: divided by the number of valid values.
    std::optional<double> stddev() const;
};

// The statistics of all 15 layers, in one pass over the grid.
std::array<LayerStatistics, CellGrid::Layers> layerStatistics(const CellGrid& grid);

// The same by the plainest loop, cell by cell: what layerStatistics does where the processor's
// vector instructions are not known, and what the tests hold it against.
std::array<LayerStatistics, CellGrid::Layers> layerStatisticsPlainly(const CellGrid& grid);

// Counts of a layer's valid values in `bins` equal bins over [min, max]: bin i holds the values
// v with min + i * w <= v < min + (i + 1) * w, w = (max - min) / bins, and the last bin holds
// max as well. When min equals max every bin but the last is empty.
struct Histogram {
    std::int16_t min = 0;
    std::int16_t max = 0;
    std::vector<std::uint64_t> counts;
};

constexpr int MaxHistogramBins = 65536;

// Throws an Error unless 1 <= bins <= MaxHistogramBins.
void checkHistogramBins(long long bins);

// How often each value occurs in each chosen layer, in one pass over the grid: ValueCount
// counts a layer, in the order of `layers`, count v + 32768 for the value v (NoData included).
constexpr std::size_t ValueCount = 65536;
std::vector<std::uint32_t> valueCounts(const CellGrid& grid, const std::vector<int>& layers);

// The histogram of one layer from its ValueCount counts by value; `valid` says whether the
// layer has valid values, whose range is min..max. Without valid values the counts are zero.
Histogram histogramOfCounts(const std::uint32_t* counts, bool valid, std::int16_t min,
                            std::int16_t max, int bins);
Histogram histogramOfCounts(const std::uint64_t* counts, bool valid, std::int16_t min,
                            std::int16_t max, int bins);

// The histograms of the chosen layers, in one pass over the grid; `statistics` gives each
// layer's range. A layer without valid values gets all-zero counts.
std::vector<Histogram> histograms(const CellGrid& grid,
                                  const std::array<LayerStatistics, CellGrid::Layers>& statistics,
                                  const std::vector<int>& layers, int bins);

} // namespace morvelin
