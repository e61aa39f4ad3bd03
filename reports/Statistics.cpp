#include "reports/Statistics.h"

#include "base/Error.h"
#include "base/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvelin {

namespace {

constexpr std::int16_t NoData = CellGrid::NoDataValue;
constexpr std::int16_t Highest = std::numeric_limits<std::int16_t>::max();

// What a pass over the grid gathers for one layer, over its valid values only. The minimum is
// kept as the minimum of v - 1, wrapped in 16 bits, so that NoDataValue turns into 32767 and
// never wins without a compare of its own; NoDataValue never wins the maximum anyway.
struct LayerTotals {
    std::int64_t nodata = 0;
    std::int64_t sum = 0;
    std::uint64_t squares = 0;
    std::int16_t lowered = Highest;
    std::int16_t max = NoData;
};

using AllTotals = std::array<LayerTotals, CellGrid::Layers>;

std::int16_t minusOneWrapped(std::int16_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v) - 1u);
}

std::array<LayerStatistics, CellGrid::Layers> finish(const AllTotals& totals) {
    std::array<LayerStatistics, CellGrid::Layers> layers;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const LayerTotals& t = totals[i];
        LayerStatistics& s = layers[i];
        s.layer = static_cast<int>(i) + 1;
        s.nodata = t.nodata;
        s.valid = static_cast<std::int64_t>(CellGrid::CellCount) - t.nodata;
        s.sum = t.sum;
        s.sumOfSquares = t.squares;
        if (s.valid > 0) {
            s.min = static_cast<std::int16_t>(t.lowered + 1);
            s.max = t.max;
        }
    }
    return layers;
}

#if defined(__SSE2__)

// The grid taken as runs of 16 cells, 240 values or 30 vectors of 8. Value p of every run
// belongs to layer p % 15, and so does value p + 120: vector j and vector j + 15 of a run hold
// the same layers, lane by lane. Adding them pairwise (pmaddwd on the two interleaved) gives
// 32-bit sums and sums of squares without mixing layers.
constexpr int RunValues = 16 * CellGrid::Layers;
constexpr int Pairs = RunValues / 16;
constexpr std::size_t RunCount = CellGrid::ValueCount / RunValues;
// Runs taken together, 15 KiB, so that they stay in the first-level cache while each pair of
// vectors is walked down them with its totals in registers.
constexpr std::size_t BlockRuns = 32;
// The 16-bit NoData counts grow by at most 2 a run and the 32-bit sums by at most 65534 in
// magnitude: both fit over 16,384 runs, after which they move into 64 bits.
constexpr std::size_t FlushRuns = 16384;
static_assert(CellGrid::ValueCount % RunValues == 0);
static_assert(RunCount % FlushRuns == 0 && FlushRuns % BlockRuns == 0 && BlockRuns % 2 == 0);

// The running totals of one pair: lane i is position 8j + i (and 8j + i + 120) of a run.
struct PairTotals {
    __m128i nodata = _mm_setzero_si128();
    __m128i lowered = _mm_set1_epi16(Highest);
    __m128i max = _mm_set1_epi16(NoData);
    __m128i sumLow = _mm_setzero_si128();
    __m128i sumHigh = _mm_setzero_si128();
    // Positions 8j + 0, 1 / 2, 3 / 4, 5 / 6, 7.
    __m128i squares[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                          _mm_setzero_si128()};
};

// The totals of one run's pair: NoData counted, then set to 0 so that it adds nothing to the
// sums; the squares of two such values stay below 2^31.
struct PairStep {
    __m128i low;
    __m128i high;

    PairStep(PairTotals& t, __m128i a, __m128i b) {
        const __m128i noData = _mm_set1_epi16(NoData);
        const __m128i minusOne = _mm_set1_epi16(-1);
        const __m128i ones = _mm_set1_epi16(1);
        const __m128i aMissing = _mm_cmpeq_epi16(a, noData);
        const __m128i bMissing = _mm_cmpeq_epi16(b, noData);
        t.nodata = _mm_sub_epi16(_mm_sub_epi16(t.nodata, aMissing), bMissing);
        const __m128i below = _mm_min_epi16(_mm_add_epi16(a, minusOne), _mm_add_epi16(b, minusOne));
        t.lowered = _mm_min_epi16(t.lowered, below);
        t.max = _mm_max_epi16(t.max, _mm_max_epi16(a, b));
        a = _mm_andnot_si128(aMissing, a);
        b = _mm_andnot_si128(bMissing, b);
        low = _mm_unpacklo_epi16(a, b);
        high = _mm_unpackhi_epi16(a, b);
        t.sumLow = _mm_add_epi32(t.sumLow, _mm_madd_epi16(low, ones));
        t.sumHigh = _mm_add_epi32(t.sumHigh, _mm_madd_epi16(high, ones));
    }
};

AllTotals gatherTotals(const CellGrid& grid) {
    const auto* values = reinterpret_cast<const __m128i*>(grid.cell(0, 0));
    constexpr int RunVectors = RunValues / 8;
    PairTotals pairs[Pairs];
    AllTotals totals;
    for (std::size_t block = 0; block < RunCount; block += BlockRuns) {
        for (int j = 0; j < Pairs; ++j) {
            PairTotals t = pairs[j];
            const __m128i* run = values + block * RunVectors + j;
            const __m128i zero = _mm_setzero_si128();
            for (std::size_t r = 0; r < BlockRuns; r += 2, run += 2 * RunVectors) {
                const PairStep first(t, _mm_load_si128(run), _mm_load_si128(run + Pairs));
                const PairStep second(t, _mm_load_si128(run + RunVectors),
                                      _mm_load_si128(run + RunVectors + Pairs));
                // Four squares of at most 32767^2 each still fit in 32 unsigned bits.
                const __m128i low = _mm_add_epi32(_mm_madd_epi16(first.low, first.low),
                                                  _mm_madd_epi16(second.low, second.low));
                const __m128i high = _mm_add_epi32(_mm_madd_epi16(first.high, first.high),
                                                   _mm_madd_epi16(second.high, second.high));
                t.squares[0] = _mm_add_epi64(t.squares[0], _mm_unpacklo_epi32(low, zero));
                t.squares[1] = _mm_add_epi64(t.squares[1], _mm_unpackhi_epi32(low, zero));
                t.squares[2] = _mm_add_epi64(t.squares[2], _mm_unpacklo_epi32(high, zero));
                t.squares[3] = _mm_add_epi64(t.squares[3], _mm_unpackhi_epi32(high, zero));
            }
            pairs[j] = t;
        }
        if ((block + BlockRuns) % FlushRuns != 0) {
            continue;
        }
        for (int j = 0; j < Pairs; ++j) {
            PairTotals& t = pairs[j];
            alignas(16) std::uint16_t nodata[8];
            alignas(16) std::int32_t sums[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(nodata), t.nodata);
            _mm_store_si128(reinterpret_cast<__m128i*>(sums), t.sumLow);
            _mm_store_si128(reinterpret_cast<__m128i*>(sums + 4), t.sumHigh);
            t.nodata = t.sumLow = t.sumHigh = _mm_setzero_si128();
            for (int i = 0; i < 8; ++i) {
                LayerTotals& layer =
                    totals[static_cast<std::size_t>((8 * j + i) % CellGrid::Layers)];
                layer.nodata += nodata[i];
                layer.sum += sums[i];
            }
        }
    }
    for (int j = 0; j < Pairs; ++j) {
        const PairTotals& t = pairs[j];
        alignas(16) std::int16_t lowest[8];
        alignas(16) std::int16_t highest[8];
        alignas(16) std::uint64_t squares[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lowest), t.lowered);
        _mm_store_si128(reinterpret_cast<__m128i*>(highest), t.max);
        for (int q = 0; q < 4; ++q) {
            _mm_store_si128(reinterpret_cast<__m128i*>(squares + 2 * q), t.squares[q]);
        }
        for (int i = 0; i < 8; ++i) {
            LayerTotals& layer = totals[static_cast<std::size_t>((8 * j + i) % CellGrid::Layers)];
            layer.squares += squares[i];
            layer.lowered = std::min(layer.lowered, lowest[i]);
            layer.max = std::max(layer.max, highest[i]);
        }
    }
    return totals;
}

#endif

// Cell by cell and layer by layer, with nothing to keep in step.
AllTotals gatherTotalsPlainly(const CellGrid& grid) {
    AllTotals totals;
    const std::int16_t* cell = grid.cell(0, 0);
    for (std::size_t c = 0; c < CellGrid::CellCount; ++c, cell += CellGrid::Layers) {
        for (std::size_t layer = 0; layer < totals.size(); ++layer) {
            const std::int16_t v = cell[layer];
            LayerTotals& t = totals[layer];
            if (v == NoData) {
                ++t.nodata;
                continue;
            }
            t.sum += v;
            t.squares += static_cast<std::uint64_t>(std::int64_t{v} * v);
            t.lowered = std::min(t.lowered, minusOneWrapped(v));
            t.max = std::max(t.max, v);
        }
    }
    return totals;
}

} // namespace

std::optional<double> LayerStatistics::mean() const {
    if (valid == 0) {
        return std::nullopt;
    }
    return static_cast<double>(sum) / static_cast<double>(valid);
}

std::optional<double> LayerStatistics::stddev() const {
    if (valid == 0) {
        return std::nullopt;
    }
    // n * sum(v^2) - (sum v)^2 is n^2 times the variance, an exact integer of up to 75 bits.
    __extension__ using Wide = unsigned __int128;
    const auto n = static_cast<std::uint64_t>(valid);
    const auto magnitude = static_cast<std::uint64_t>(sum < 0 ? -sum : sum);
    const Wide scaled = Wide{n} * sumOfSquares - Wide{magnitude} * magnitude;
    return std::sqrt(static_cast<double>(scaled)) / static_cast<double>(n);
}

std::array<LayerStatistics, CellGrid::Layers> layerStatistics(const CellGrid& grid) {
#if defined(__SSE2__)
    return finish(gatherTotals(grid));
#else
    return finish(gatherTotalsPlainly(grid));
#endif
}

std::array<LayerStatistics, CellGrid::Layers> layerStatisticsPlainly(const CellGrid& grid) {
    return finish(gatherTotalsPlainly(grid));
}

void checkHistogramBins(long long bins) {
    if (bins < 1 || bins > MaxHistogramBins) {
        throw Error("A histogram of " + decimal(bins) + " bins cannot be made: give 1 to " +
                    decimal(MaxHistogramBins) + " bins.");
    }
}

std::vector<std::uint32_t> valueCounts(const CellGrid& grid, const std::vector<int>& layers) {
    // Counted without a division, so that binning costs 65,536 divisions a layer instead of one
    // per cell.
    std::vector<std::uint32_t> occurrences(layers.size() * ValueCount);
    const std::int16_t* cell = grid.cell(0, 0);
    for (std::size_t c = 0; c < CellGrid::CellCount; ++c, cell += CellGrid::Layers) {
        std::uint32_t* counts = occurrences.data();
        for (const int layer : layers) {
            ++counts[static_cast<std::uint16_t>(cell[layer - 1]) ^ 0x8000u];
            counts += ValueCount;
        }
    }
    return occurrences;
}

namespace {

template <typename Count>
Histogram binned(const Count* counts, bool valid, std::int16_t min, std::int16_t max, int bins) {
    checkHistogramBins(bins);
    Histogram h;
    h.counts.assign(static_cast<std::size_t>(bins), 0);
    if (!valid) {
        return h;
    }
    h.min = min;
    h.max = max;
    const std::int64_t span = std::int64_t{max} - min;
    for (std::int64_t v = min; v <= max; ++v) {
        // floor((v - min) / w) with w = span / bins, in integers; max itself falls on the upper
        // edge of the last bin, which is closed.
        const std::int64_t bin =
            span == 0 ? bins - 1 : std::min<std::int64_t>((v - min) * bins / span, bins - 1);
        h.counts[static_cast<std::size_t>(bin)] += counts[static_cast<std::size_t>(v + 32768)];
    }
    return h;
}

} // namespace

Histogram histogramOfCounts(const std::uint32_t* counts, bool valid, std::int16_t min,
                            std::int16_t max, int bins) {
    return binned(counts, valid, min, max, bins);
}

Histogram histogramOfCounts(const std::uint64_t* counts, bool valid, std::int16_t min,
                            std::int16_t max, int bins) {
    return binned(counts, valid, min, max, bins);
}

std::vector<Histogram> histograms(const CellGrid& grid,
                                  const std::array<LayerStatistics, CellGrid::Layers>& statistics,
                                  const std::vector<int>& layers, int bins) {
    checkHistogramBins(bins);
    const std::vector<std::uint32_t> occurrences = valueCounts(grid, layers);
    std::vector<Histogram> result;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const LayerStatistics& s = statistics.at(static_cast<std::size_t>(layers[i] - 1));
        result.push_back(histogramOfCounts(occurrences.data() + i * ValueCount, s.valid > 0, s.min,
                                           s.max, bins));
    }
    return result;
}

} // namespace morvelin
