/*
 * Adds up per-tile layer statistics into one running total per chosen layer, and writes those
 * totals as a JSON line or a text table. StatisticsTotal gets one LayerTotal per layer; each add()
 * computes a tile's statistics and, when bins is not 0, its counts by value, then folds both in
 * under a mutex. min and max come only from tiles with valid values. Histograms are made at the
 * end from the summed counts, binned over each layer's final min and max. totalJsonLine and
 * totalText read the finished totals and histograms.
 */
#include "reports/Totals.h"

#include "base/Text.h"
#include "reports/StatsTable.h"

#include <algorithm>
#include <cmath>

namespace morvelin {

// min and max change only when the tile has valid values; a total with none yet takes the tile's
// own, so its default 0 never leaks in (empty total plus a tile with min 5 gives 5, not 0).
void LayerTotal::add(const LayerStatistics& tile) {
    if (tile.valid > 0) {
        min = valid > 0 ? std::min(min, tile.min) : tile.min;
        max = valid > 0 ? std::max(max, tile.max) : tile.max;
    }
    valid += tile.valid;
    nodata += tile.nodata;
    sum += tile.sum;
    sumOfSquares += tile.sumOfSquares;
}

// The same merge as for one tile, so two partial totals can be joined.
void LayerTotal::add(const LayerTotal& other) {
    if (other.valid > 0) {
        min = valid > 0 ? std::min(min, other.min) : other.min;
        max = valid > 0 ? std::max(max, other.max) : other.max;
    }
    valid += other.valid;
    nodata += other.nodata;
    sum += other.sum;
    sumOfSquares += other.sumOfSquares;
}

std::optional<double> LayerTotal::mean() const {
    if (valid == 0) {
        return std::nullopt;
    }
    return static_cast<double>(sum) / static_cast<double>(valid);
}

std::optional<double> LayerTotal::stddev() const {
    if (valid == 0) {
        return std::nullopt;
    }
    const auto n = static_cast<std::uint64_t>(valid);
    // The square of sum's magnitude equals the square of sum, so only the magnitude enters the
    // 128-bit product.
    const auto magnitude = static_cast<std::uint64_t>(sum < 0 ? -sum : sum);
    // n * sum(v^2) - (sum v)^2 in exact integers: values {1, 3} give n=2, sum=4, sumOfSquares=10,
    // so 20 - 16 = 4, sqrt 2, over n gives 1.
    const Uint128 scaled = Uint128{n} * sumOfSquares - Uint128{magnitude} * magnitude;
    return std::sqrt(static_cast<double>(scaled)) / static_cast<double>(n);
}

std::string wideDecimal(Uint128 value) {
    std::string digits;
    // Digits are built from the lowest up and then reversed; the do-while writes "0" for 0.
    do {
        digits += static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    return std::string(digits.rbegin(), digits.rend());
}

StatisticsTotal::StatisticsTotal(std::vector<int> layers, int bins)
    : layers_(std::move(layers)), bins_(bins) {
    // With bins 0 no counts are kept at all; otherwise one row of ValueCount counts per chosen
    // layer, in the order of layers_.
    if (bins_ != 0) {
        checkHistogramBins(bins_);
        counts_.assign(layers_.size() * ValueCount, 0);
    }
    for (const int layer : layers_) {
        LayerTotal total;
        total.layer = layer;
        totals_.push_back(total);
    }
}

void StatisticsTotal::add(const CellGrid& grid) {
    // Both the statistics and the counts are computed before the lock, so threads only wait for
    // the adding.
    const auto statistics = layerStatistics(grid);
    std::vector<std::uint32_t> counts;
    if (bins_ != 0) {
        counts = valueCounts(grid, layers_);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    ++files_;
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        // Layers are numbered from 1, so layer L reads element L - 1 of the tile's statistics.
        totals_[i].add(statistics.at(static_cast<std::size_t>(layers_[i] - 1)));
    }
    // counts is empty when bins_ is 0, so this adds nothing then.
    for (std::size_t i = 0; i < counts.size(); ++i) {
        counts_[i] += counts[i];
    }
}

std::vector<Histogram> StatisticsTotal::histograms() const {
    std::vector<Histogram> result;
    if (bins_ == 0) {
        return result;
    }
    for (std::size_t i = 0; i < totals_.size(); ++i) {
        const LayerTotal& t = totals_[i];
        result.push_back(
            histogramOfCounts(counts_.data() + i * ValueCount, t.valid > 0, t.min, t.max, bins_));
    }
    return result;
}

namespace {

std::string orNull(const std::optional<double>& value) {
    // A missing mean or stddev (no valid values) is written as null.
    return value ? reprDecimal(*value) : "null";
}

} // namespace

std::string totalJsonLine(std::int64_t files, const std::vector<LayerTotal>& layers,
                          const std::vector<Histogram>& histograms, bool sums) {
    std::string json = "{\"files\":" + decimal(files) + ",\"layers\":[";
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const LayerTotal& t = layers[i];
        const bool any = t.valid > 0;
        json += (i == 0 ? "" : ",");
        json += "{\"layer\":" + decimal(t.layer) + ",\"valid\":" + decimal(t.valid) +
                ",\"nodata\":" + decimal(t.nodata) + ",\"min\":" + (any ? decimal(t.min) : "null") +
                ",\"max\":" + (any ? decimal(t.max) : "null") + ",\"mean\":" + orNull(t.mean()) +
                ",\"stddev\":" + orNull(t.stddev());
        // histograms is empty when none was asked for, so no "histogram" key is written then.
        if (i < histograms.size()) {
            const Histogram& h = histograms[i];
            json += ",\"histogram\":{\"min\":" + (any ? decimal(h.min) : "null") +
                    ",\"max\":" + (any ? decimal(h.max) : "null") + ",\"counts\":[";
            for (std::size_t b = 0; b < h.counts.size(); ++b) {
                json += (b == 0 ? "" : ",") + decimal(static_cast<std::int64_t>(h.counts[b]));
            }
            json += "]}";
        }
        if (sums) {
            json +=
                ",\"sum\":" + decimal(t.sum) + ",\"sum_of_squares\":" + wideDecimal(t.sumOfSquares);
        }
        json += "}";
    }
    return json + "]}\n";
}

std::string totalText(const std::vector<LayerTotal>& layers,
                      const std::vector<Histogram>& histograms) {
    std::vector<StatsRow> rows;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const LayerTotal& t = layers[i];
        const bool any = t.valid > 0;
        rows.push_back({t.layer, t.valid, t.nodata, any ? std::optional(t.min) : std::nullopt,
                        any ? std::optional(t.max) : std::nullopt, t.mean(), t.stddev(),
                        i < histograms.size() ? &histograms[i] : nullptr});
    }
    return statsTable(rows);
}

} // namespace morvelin
