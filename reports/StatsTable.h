#pragma once

// The table of stats, for one tile or for the total of many.

#include "reports/Statistics.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvelin {

// One layer's row; the numbers of a layer without valid values are left out.
struct StatsRow {
    int layer = 0;
    std::int64_t valid = 0;
    std::int64_t nodata = 0;
    std::optional<std::int16_t> min;
    std::optional<std::int16_t> max;
    std::optional<double> mean;
    std::optional<double> stddev;
    const Histogram* histogram = nullptr;
};

// A table with the header row "layer valid nodata min max mean stddev" and one row a layer,
// columns right-aligned, "-" for the numbers of a layer without valid values, mean and stddev
// with three decimals. A histogram follows the table as one line a layer:
// "histogram of layer L, B bins over [MIN, MAX]: C1 C2 ...".
std::string statsTable(const std::vector<StatsRow>& rows);

} // namespace morvelin
