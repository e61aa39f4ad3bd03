#include "geo/CubicOverview.h"

#include "base/Error.h"
#include "base/Text.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvelin {

namespace {

constexpr int Taps = 8;
// The cubic kernel (a = -0.5) at the 8 source pixels of a halving, at distances 1.75, 1.25,
// 0.75 and 0.25 overview pixels on each side, times 128. Every weight is a multiple of 1/128, so
// weighted sums of Int16 values are exact in integers and in doubles alike: the integer sums
// below are the very numbers GDAL's doubles hold.
constexpr std::array<int, Taps> Weight{-3, -9, 29, 111, 111, 29, -9, -3};
constexpr int FullWeight = 256;

// Whether the valid taps (bits of `valid`, `count` taps from bit 0) hold a run at least half as
// long as the taps.
bool longEnoughRun(unsigned valid, int count) {
    int run = 0;
    int longest = 0;
    for (int t = 0; t < count; ++t) {
        run = (valid >> t) & 1u ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest >= count / 2;
}

struct Pattern {
    bool usable;
    int weight;
};

// For the 256 patterns of valid pixels among all 8 taps: whether they give a value, and their
// weights' sum.
const std::array<Pattern, 256>& patterns() {
    static const std::array<Pattern, 256> table = [] {
        std::array<Pattern, 256> t{};
        for (unsigned valid = 0; valid < 256; ++valid) {
            int weight = 0;
            for (std::size_t k = 0; k < Taps; ++k) {
                weight += (valid >> k) & 1u ? Weight[k] : 0;
            }
            t[valid] = {longEnoughRun(valid, Taps), weight};
        }
        return t;
    }();
    return table;
}

// A result in single precision as an Int16 pixel: clamped, rounded half away from zero, kept off
// NoData (the next value instead).
std::int16_t toPixel(float value, std::int16_t noData) {
    const float v = std::min(32767.0f, std::max(-32768.0f, value));
    const float rounded = v >= 0 ? v + 0.5f : v - 0.5f;
    auto pixel = static_cast<std::int16_t>(std::min(32767.0f, std::max(-32768.0f, rounded)));
    if (pixel == noData) {
        pixel = static_cast<std::int16_t>(noData == 32767 ? noData - 1 : noData + 1);
    }
    return pixel;
}

#if defined(__SSE2__)
// Four results over 65536, exact in doubles, as Int16 pixels the way toPixel makes them, for
// NoData -32768: single precision, clamped, rounded half away from zero, -32768 made -32767.
__m128i toPixels(__m128d low, __m128d high) {
    const __m128d scale = _mm_set1_pd(1.0 / (FullWeight * FullWeight));
    __m128 v =
        _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(low, scale)), _mm_cvtpd_ps(_mm_mul_pd(high, scale)));
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    const __m128 half = _mm_or_ps(_mm_and_ps(v, _mm_set1_ps(-0.0f)), _mm_set1_ps(0.5f));
    return _mm_cvttps_epi32(_mm_add_ps(v, half));
}
#endif

} // namespace

void CubicHalver::halveColumn(const ColumnSource& source, int firstTap, int tapCount, int firstRow,
                              int endRow, std::int16_t noData, std::int16_t* out,
                              std::ptrdiff_t outRowStride) {
#if defined(__SSE2__)
    halve(source, firstTap, tapCount, firstRow, endRow, noData, out, outRowStride, false);
#else
    halve(source, firstTap, tapCount, firstRow, endRow, noData, out, outRowStride, true);
#endif
}

void CubicHalver::halveColumnPlainly(const ColumnSource& source, int firstTap, int tapCount,
                                     int firstRow, int endRow, std::int16_t noData,
                                     std::int16_t* out, std::ptrdiff_t outRowStride) {
    halve(source, firstTap, tapCount, firstRow, endRow, noData, out, outRowStride, true);
}

void CubicHalver::halve(const ColumnSource& source, int firstTap, int tapCount, int firstRow,
                        int endRow, std::int16_t noData, std::int16_t* out,
                        std::ptrdiff_t outRowStride, bool plainly) {
    const int bands = source.bands;
    if (bands < 1 || bands > MaxBands || tapCount < 1 || firstTap < 0 ||
        firstTap + tapCount > Taps) {
        throw Error("An overview column cannot be made of " + decimal(bands) + " bands and " +
                    decimal(tapCount) + " columns.");
    }
    tapCount_ = tapCount;
    for (int t = 0; t < Taps; ++t) {
        weight_[t] = t < tapCount ? Weight[static_cast<std::size_t>(firstTap + t)] : 0;
    }
    contiguous_ = true;
    for (int b = 1; b < bands; ++b) {
        contiguous_ = contiguous_ && source.offsets[b] == source.offsets[0] + b;
    }
    const int firstSourceRow = std::max(0, 2 * firstRow - 3);
    const int endSourceRow = std::min(source.height, 2 * endRow + 3);
    const std::size_t rows = static_cast<std::size_t>(endSourceRow - firstSourceRow);
    sums_.resize(rows * MaxBands);
    values_.resize(rows * MaxBands);
    exact_.resize(rows);
    valid_.resize(rows);
#if defined(__SSE2__)
    if (!plainly) {
        reduceRowsSse2(source, firstSourceRow, endSourceRow, noData);
    } else {
        reduceRowsPlainly(source, firstSourceRow, endSourceRow, noData);
    }
#else
    reduceRowsPlainly(source, firstSourceRow, endSourceRow, noData);
#endif
    reduceColumn(source, firstRow, endRow, firstSourceRow, endSourceRow, noData, out, outRowStride,
                 plainly);
}

void CubicHalver::gather(const ColumnSource& source, int y,
                         std::int16_t (*values)[MaxBands]) const {
    for (int t = 0; t < tapCount_; ++t) {
        const std::int16_t* pixel = source.columns[t] + y * source.rowStride;
        if (contiguous_ && source.bands == 15) {
            std::memcpy(values[t], pixel + source.offsets[0], 15 * sizeof(std::int16_t));
        } else {
            for (int b = 0; b < source.bands; ++b) {
                values[t][b] = pixel[source.offsets[b]];
            }
        }
    }
}

void CubicHalver::divideRow(std::size_t row, const std::uint32_t* taps, const std::int32_t* sums,
                            std::uint32_t& valid) {
    const std::array<Pattern, 256>& pattern = patterns();
    for (int b = 0; b < MaxBands; ++b) {
        const std::uint32_t bit = 1u << b;
        if ((exact_[row] & bit) != 0 || (valid & bit) == 0) {
            continue;
        }
        const unsigned bits = taps[b];
        bool usable = false;
        int total = 0;
        if (tapCount_ == Taps) {
            usable = pattern[bits].usable;
            total = pattern[bits].weight;
        } else {
            usable = longEnoughRun(bits, tapCount_);
            for (int t = 0; t < tapCount_; ++t) {
                total += (bits >> t) & 1u ? weight_[t] : 0;
            }
        }
        if (usable && total > 0) {
            // GDAL divides the weighted sum by the weights' sum, both over 128 and exact: the
            // same quotient, rounded once.
            values_[row * MaxBands + static_cast<std::size_t>(b)] =
                static_cast<double>(sums[b]) / total;
        } else {
            valid &= ~bit;
        }
    }
}

// Rows first: each source row reduced across the taps.
void CubicHalver::reduceRowsPlainly(const ColumnSource& source, int firstRow, int endRow,
                                    std::int16_t noData) {
    const int bands = source.bands;
    const unsigned allTaps = (1u << tapCount_) - 1;
    std::int16_t v[Taps][MaxBands] = {};
    for (int y = firstRow; y < endRow; ++y) {
        gather(source, y, v);
        std::int32_t sum[MaxBands] = {};
        std::uint32_t taps[MaxBands] = {};
        std::uint32_t exact = 0;
        std::uint32_t valid = 0;
        for (int b = 0; b < bands; ++b) {
            for (int t = 0; t < tapCount_; ++t) {
                const bool ok = v[t][b] != noData;
                sum[b] += ok ? weight_[t] * v[t][b] : 0;
                taps[b] |= static_cast<std::uint32_t>(ok) << t;
            }
            exact |= static_cast<std::uint32_t>(tapCount_ == Taps && taps[b] == allTaps) << b;
            valid |= static_cast<std::uint32_t>(taps[b] != 0) << b;
        }
        const std::size_t row = static_cast<std::size_t>(y - firstRow);
        std::memcpy(&sums_[row * MaxBands], sum, sizeof sum);
        exact_[row] = exact;
        divideRow(row, taps, sum, valid);
        valid_[row] = valid;
    }
}

#if defined(__SSE2__)
// The same, 8 bands to a vector: the taps in pairs, each band's two values beside each other
// and multiplied by the pair's weights and added in one step (pmaddwd), exact in 32 bits.
void CubicHalver::reduceRowsSse2(const ColumnSource& source, int firstRow, int endRow,
                                 std::int16_t noData) {
    const std::uint32_t allBands = (1u << source.bands) - 1;
    const __m128i missing = _mm_set1_epi16(noData);
    const __m128i allTaps = _mm_set1_epi16(static_cast<std::int16_t>((1 << tapCount_) - 1));
    __m128i pairWeights[Taps / 2];
    for (int p = 0; p < Taps / 2; ++p) {
        pairWeights[p] = _mm_set1_epi32(
            static_cast<int>((static_cast<std::uint32_t>(weight_[2 * p + 1]) << 16) |
                             (static_cast<std::uint32_t>(weight_[2 * p]) & 0xFFFFu)));
    }
    // Taps past the last stay 0, with weight 0, and bands past the last too.
    alignas(16) std::int16_t v[Taps][MaxBands] = {};
    for (int y = firstRow; y < endRow; ++y) {
        gather(source, y, v);
        __m128i sum[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                          _mm_setzero_si128()};
        __m128i taps[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
        __m128i values[Taps][2];
        for (int t = 0; t < Taps; ++t) {
            for (int h = 0; h < 2; ++h) {
                const __m128i raw = _mm_load_si128(reinterpret_cast<const __m128i*>(&v[t][8 * h]));
                const __m128i absent = _mm_cmpeq_epi16(raw, missing);
                values[t][h] = _mm_andnot_si128(absent, raw);
                if (t < tapCount_) {
                    taps[h] = _mm_or_si128(
                        taps[h],
                        _mm_andnot_si128(absent, _mm_set1_epi16(static_cast<short>(1 << t))));
                }
            }
        }
        for (int p = 0; p < Taps / 2; ++p) {
            for (int h = 0; h < 2; ++h) {
                const __m128i a = values[2 * p][h];
                const __m128i b = values[2 * p + 1][h];
                sum[2 * h] = _mm_add_epi32(
                    sum[2 * h], _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairWeights[p]));
                sum[2 * h + 1] = _mm_add_epi32(
                    sum[2 * h + 1], _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairWeights[p]));
            }
        }
        const auto bandsWhere = [](__m128i low, __m128i high) {
            return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        };
        std::uint32_t exact = tapCount_ == Taps ? bandsWhere(_mm_cmpeq_epi16(taps[0], allTaps),
                                                             _mm_cmpeq_epi16(taps[1], allTaps))
                                                : 0;
        const __m128i zero = _mm_setzero_si128();
        std::uint32_t valid =
            ~bandsWhere(_mm_cmpeq_epi16(taps[0], zero), _mm_cmpeq_epi16(taps[1], zero));
        exact &= allBands;
        valid &= allBands;

        const std::size_t row = static_cast<std::size_t>(y - firstRow);
        std::int32_t* sums = &sums_[row * MaxBands];
        for (int q = 0; q < 4; ++q) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * q), sum[q]);
        }
        exact_[row] = exact;
        if (valid != exact) {
            alignas(16) std::uint16_t bits[MaxBands];
            _mm_store_si128(reinterpret_cast<__m128i*>(bits), taps[0]);
            _mm_store_si128(reinterpret_cast<__m128i*>(bits + 8), taps[1]);
            std::uint32_t tapBits[MaxBands];
            std::copy(bits, bits + MaxBands, tapBits);
            divideRow(row, tapBits, sums, valid);
        }
        valid_[row] = valid;
    }
}
#endif

// Then down the column, over the rows' values.
void CubicHalver::reduceColumn(const ColumnSource& source, int firstRow, int endRow,
                               int firstSourceRow, int endSourceRow, std::int16_t noData,
                               std::int16_t* out, std::ptrdiff_t outRowStride, bool plainly) {
    const int bands = source.bands;
    const std::uint32_t allBands = (1u << bands) - 1;
    for (int y = firstRow; y < endRow; ++y) {
        const int start = 2 * y - 3;
        const int first = std::max(start, firstSourceRow);
        const int end = std::min(start + Taps, endSourceRow);
        const int count = end - first;
        const std::size_t row0 = static_cast<std::size_t>(first - firstSourceRow);
        std::int16_t* pixel = out + (y - firstRow) * outRowStride;

        std::uint32_t exact = count == Taps ? allBands : 0;
        std::uint32_t valid = 0;
        for (int t = 0; t < count; ++t) {
            exact &= exact_[row0 + static_cast<std::size_t>(t)];
            valid |= valid_[row0 + static_cast<std::size_t>(t)];
        }
        if (exact != 0) {
            // All 64 pixels valid: the weighted sum over 256 * 256, exact in doubles.
            std::int16_t done[MaxBands];
#if defined(__SSE2__)
            if (!plainly && noData == -32768) {
                __m128d total[8];
                for (__m128d& t : total) {
                    t = _mm_setzero_pd();
                }
                for (std::size_t t = 0; t < Taps; ++t) {
                    const __m128d w = _mm_set1_pd(Weight[t]);
                    const std::int32_t* sum = &sums_[(row0 + t) * MaxBands];
                    for (int q = 0; q < 4; ++q) {
                        const __m128i four =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + 4 * q));
                        total[2 * q] =
                            _mm_add_pd(total[2 * q], _mm_mul_pd(w, _mm_cvtepi32_pd(four)));
                        total[2 * q + 1] =
                            _mm_add_pd(total[2 * q + 1],
                                       _mm_mul_pd(w, _mm_cvtepi32_pd(_mm_srli_si128(four, 8))));
                    }
                }
                for (int h = 0; h < 2; ++h) {
                    __m128i pixels = _mm_packs_epi32(toPixels(total[4 * h], total[4 * h + 1]),
                                                     toPixels(total[4 * h + 2], total[4 * h + 3]));
                    const __m128i isNoData = _mm_cmpeq_epi16(pixels, _mm_set1_epi16(-32768));
                    pixels = _mm_sub_epi16(pixels, isNoData);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(done + 8 * h), pixels);
                }
            } else
#endif
            {
                double total[MaxBands] = {};
                for (std::size_t t = 0; t < Taps; ++t) {
                    const std::int32_t* sum = &sums_[(row0 + t) * MaxBands];
                    for (int b = 0; b < MaxBands; ++b) {
                        total[b] += static_cast<double>(Weight[t]) * sum[b];
                    }
                }
                for (int b = 0; b < MaxBands; ++b) {
                    done[b] =
                        toPixel(static_cast<float>(total[b] / (FullWeight * FullWeight)), noData);
                }
            }
            if (exact == allBands) {
                std::memcpy(pixel, done, static_cast<std::size_t>(bands) * sizeof(std::int16_t));
                continue;
            }
            for (int b = 0; b < bands; ++b) {
                if ((exact >> b) & 1u) {
                    pixel[b] = done[b];
                }
            }
        }
        for (int b = 0; b < bands; ++b) {
            const std::uint32_t bit = 1u << b;
            if ((exact & bit) != 0) {
                continue;
            }
            if ((valid & bit) == 0) {
                pixel[b] = noData;
                continue;
            }
            unsigned taps = 0;
            for (int t = 0; t < count; ++t) {
                taps |=
                    static_cast<unsigned>((valid_[row0 + static_cast<std::size_t>(t)] & bit) != 0)
                    << t;
            }
            if (!longEnoughRun(taps, count)) {
                pixel[b] = noData;
                continue;
            }
            // GDAL's order of operations, so that its roundings are the same.
            double value = 0;
            double weightSum = 0;
            for (int t = 0; t < count; ++t) {
                const std::size_t row = row0 + static_cast<std::size_t>(t);
                if ((valid_[row] & bit) == 0) {
                    continue;
                }
                const double rowValue = (exact_[row] & bit) != 0
                                            ? sums_[row * MaxBands + static_cast<std::size_t>(b)] /
                                                  static_cast<double>(FullWeight)
                                            : values_[row * MaxBands + static_cast<std::size_t>(b)];
                const double w = Weight[static_cast<std::size_t>(first - start + t)] / 128.0;
                value += rowValue * w;
                weightSum += w;
            }
            pixel[b] =
                weightSum > 0 ? toPixel(static_cast<float>(value / weightSum), noData) : noData;
        }
    }
}

} // namespace morvelin
