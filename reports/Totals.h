#pragma once

// The statistics of many tiles added up into one row a layer. The sums are exact integers, so
// the total is the same whatever order the tiles are added in and however many workers add them,
// and the mean and standard deviation are exact up to their last rounding to double.

#include "grid/CellGrid.h"
#include "reports/Statistics.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvelin {

// A world's sum of squares passes 64 bits: values up to 2^15, squared 2^30, over 2^22 cells a
// tile and 2^16 tiles make 2^68.
__extension__ typedef unsigned __int128 Uint128;

struct LayerTotal {
    int layer = 0;
    std::int64_t valid = 0;
    std::int64_t nodata = 0;
    // Meaningful only when valid > 0.
    std::int16_t min = 0;
    std::int16_t max = 0;
    // At most 2^15 * 2^38 in magnitude, so exact in a double as well.
    std::int64_t sum = 0;
    Uint128 sumOfSquares = 0;

    void add(const LayerStatistics& tile);
    void add(const LayerTotal& other);

    // The sum over the valid count, both exact in double, divided once.
    std::optional<double> mean() const;
    // The population standard deviation: sqrt(n * sum(v^2) - (sum v)^2) / n, the difference an
    // exact integer of up to 106 bits, rounded once to double.
    std::optional<double> stddev() const;
};

// Decimal text of a wide number.
std::string wideDecimal(Uint128 value);

// The totals of the chosen layers over the tiles added so far, and their histograms when bins is
// not 0: the counts by value are added up, and binned at the end over the total's min and max.
class StatisticsTotal {
public:
    StatisticsTotal(std::vector<int> layers, int bins);

    // Adds the tile in the grid. Tiles may be added from several threads at once: each computes
    // its numbers on its own and only adds them under the lock.
    void add(const CellGrid& grid);

    std::int64_t files() const { return files_; }
    std::vector<LayerTotal> layers() const { return totals_; }
    // Empty when no histogram was asked for.
    std::vector<Histogram> histograms() const;

private:
    std::vector<int> layers_;
    int bins_;
    std::mutex mutex_;
    std::int64_t files_ = 0;
    std::vector<LayerTotal> totals_;
    std::vector<std::uint64_t> counts_;
};

// {"files": N, "layers": [...]} on one line, newline included. Each layer object has the keys of
// a file's `stats --json`, in the same order; with `sums` it also has the exact "sum" and
// "sum_of_squares", integers to add the totals of several runs up by. Numbers are written in
// their shortest form that reads back the same (shortestDecimal), as Python writes them.
std::string totalJsonLine(std::int64_t files, const std::vector<LayerTotal>& layers,
                          const std::vector<Histogram>& histograms, bool sums);

// The stats table of the totals, histograms after it.
std::string totalText(const std::vector<LayerTotal>& layers,
                      const std::vector<Histogram>& histograms);

} // namespace morvelin
