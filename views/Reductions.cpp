#include "views/Reductions.h"

#include "base/Error.h"
#include "base/Text.h"
#include "views/PlanView.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvelin {

namespace {

constexpr int Size = CellGrid::Size;
constexpr int NoData = CellGrid::NoDataValue;
// 2048 halved eleven times is one pixel; the sums of 4^11 cells of 255 still fit 32 bits.
constexpr int MostReductions = 11;

// The colour sums and the number of cells with data under each pixel of one reduction, for the
// rows of one strip; the next reduction adds them up instead of going back to the cells, so that
// every reduction divides exact sums once, as renderLayer does.
struct Sums {
    int width = 0;
    // A pixel whose cells all hold data divides by a power of two: a shift.
    std::uint32_t wholeCount = 0;
    int wholeShift = 0;
    std::vector<std::uint32_t> channels; // red, green, blue, alpha of each pixel
    std::vector<std::uint32_t> cells;

    Sums(int w, int rows, int level)
        : width(w), wholeCount(1u << (2 * level)), wholeShift(2 * level),
          channels(std::size_t(w) * std::size_t(rows) * 4),
          cells(std::size_t(w) * std::size_t(rows)) {}

    std::size_t at(int x, int row) const {
        return std::size_t(row) * std::size_t(width) + std::size_t(x);
    }
};

void writePixel(const Sums& sums, std::size_t i, Rgba noData, std::uint8_t* out) {
    const std::uint32_t count = sums.cells[i];
    const std::uint32_t* sum = &sums.channels[4 * i];
    if (count == sums.wholeCount) {
        const std::uint32_t half = count / 2;
        for (std::size_t k = 0; k < 4; ++k) {
            out[k] = static_cast<std::uint8_t>((sum[k] + half) >> sums.wholeShift);
        }
    } else if (count == 0) {
        out[0] = noData.r;
        out[1] = noData.g;
        out[2] = noData.b;
        out[3] = noData.a;
    } else {
        for (std::size_t k = 0; k < 4; ++k) {
            out[k] = static_cast<std::uint8_t>((sum[k] + count / 2) / count);
        }
    }
}

// Pixel ox of the first reduction of one row pair: the 2 x 2 cells under it, masked by whether
// they hold data.
void reduceFirst(const std::uint8_t* north, const std::uint8_t* south, const char* northHolds,
                 const char* southHolds, bool byAlpha, int ox, Sums& sums, std::size_t i,
                 Rgba noData, std::uint8_t* out) {
    const std::uint8_t* in[4] = {north + 8 * ox, north + 8 * ox + 4, south + 8 * ox,
                                 south + 8 * ox + 4};
    // All ones for a cell with data, zero without: no branch in the sums.
    std::uint32_t mask[4];
    for (std::size_t j = 0; j < 4; ++j) {
        const bool has =
            byAlpha ? in[j][3] != 0 : (j < 2 ? northHolds : southHolds)[2 * ox + int(j % 2)] != 0;
        mask[j] = 0u - std::uint32_t(has);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        sums.channels[4 * i + k] = (in[0][k] & mask[0]) + (in[1][k] & mask[1]) +
                                   (in[2][k] & mask[2]) + (in[3][k] & mask[3]);
    }
    sums.cells[i] = (mask[0] & 1) + (mask[1] & 1) + (mask[2] & 1) + (mask[3] & 1);
    writePixel(sums, i, noData, out);
}

// Whether four cells of a row all hold data, by the alpha of their pixels or by the grid.
bool allHoldData(const std::uint8_t* pixels, const char* holds, bool byAlpha) {
    if (byAlpha) {
        return pixels[3] != 0 && pixels[7] != 0 && pixels[11] != 0 && pixels[15] != 0;
    }
    return holds[0] != 0 && holds[1] != 0 && holds[2] != 0 && holds[3] != 0;
}

// The first reduction of one row pair: two pixels at a time from 4 x 2 cells that all hold
// data, the most common case, in SSE2; the others one by one.
void reduceFirstRow(const std::uint8_t* north, const std::uint8_t* south, const char* northHolds,
                    const char* southHolds, bool byAlpha, int row, Sums& sums, Rgba noData,
                    std::uint8_t* out) {
    for (int ox = 0; ox < sums.width; ox += 2, out += 8) {
        const std::size_t i = sums.at(ox, row);
#if defined(__SSE2__)
        if (allHoldData(north + 8 * ox, northHolds + 2 * ox, byAlpha) &&
            allHoldData(south + 8 * ox, southHolds + 2 * ox, byAlpha)) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(north + 8 * ox));
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(south + 8 * ox));
            // Columns 0 and 1 of both rows in `left`, 2 and 3 in `right`, 16 bits a channel.
            const __m128i left =
                _mm_add_epi16(_mm_unpacklo_epi8(n, zero), _mm_unpacklo_epi8(s, zero));
            const __m128i right =
                _mm_add_epi16(_mm_unpackhi_epi8(n, zero), _mm_unpackhi_epi8(s, zero));
            const __m128i sum =
                _mm_add_epi16(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&sums.channels[4 * i]),
                             _mm_unpacklo_epi16(sum, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&sums.channels[4 * i + 4]),
                             _mm_unpackhi_epi16(sum, zero));
            sums.cells[i] = 4;
            sums.cells[i + 1] = 4;
            const __m128i mean = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(mean, zero));
            continue;
        }
#endif
        reduceFirst(north, south, northHolds, southHolds, byAlpha, ox, sums, i, noData, out);
        reduceFirst(north, south, northHolds, southHolds, byAlpha, ox + 1, sums, i + 1, noData,
                    out + 4);
    }
}

// Whether the alpha channel alone tells NoData: a clear NoData colour, and no ramp colour clear
// (a blend of two stops with some alpha has some alpha; the shade leaves alpha alone).
bool alphaTellsNoData(const RenderOptions& options) {
    if (!options.ramp) {
        return true;
    }
    const auto& stops = options.ramp->stops();
    return options.ramp->noDataColour().a == 0 &&
           std::all_of(stops.begin(), stops.end(),
                       [](const Ramp::Stop& stop) { return stop.colour.a != 0; });
}

} // namespace

std::vector<RgbaPicture> reduceRendered(const CellGrid& grid, const RenderOptions& options,
                                        RgbaPicture& full, int count, const StripDone& stripDone) {
    if (count < 1 || count > MostReductions) {
        throw Error("A picture can be halved 1 to " + decimal(MostReductions) + " times, not " +
                    decimal(count) + ".");
    }
    if (full.width() != Size || full.height() != Size) {
        throw Error("Only a picture of the whole tile at one pixel a cell can be reduced.");
    }
    checkLayerNumber(options.layer);
    const Rgba noData = options.ramp ? options.ramp->noDataColour() : Transparent;
    const bool byAlpha = alphaTellsNoData(options);
    const int layer = options.layer;

    std::vector<RgbaPicture> reduced;
    for (int k = 1; k <= count; ++k) {
        reduced.emplace_back(Size >> k, Size >> k);
    }
    const int strip = 1 << count;
    const int strips = Size / strip;

    const auto work = [&](int firstStrip, int endStrip) {
        std::vector<Sums> sums;
        for (int k = 1; k <= count; ++k) {
            sums.emplace_back(Size >> k, strip >> k, k);
        }
        std::vector<char> holds(std::size_t(strip) * Size);
        for (int s = firstStrip; s < endStrip; ++s) {
            const int y0 = s * strip;
            if (!byAlpha) {
                // A north-south line of the grid holds the strip's rows of one column together.
                for (int x = 0; x < Size; ++x) {
                    const std::int16_t* line = grid.cell(x, y0) + (layer - 1);
                    for (int r = 0; r < strip; ++r) {
                        holds[std::size_t(r) * Size + std::size_t(x)] =
                            line[r * CellGrid::Layers] != NoData;
                    }
                }
            }
            for (int row = 0; row < strip / 2; ++row) {
                const char* northHolds = holds.data() + std::size_t(2 * row) * Size;
                reduceFirstRow(full.row(y0 + 2 * row), full.row(y0 + 2 * row + 1), northHolds,
                               northHolds + Size, byAlpha, row, sums[0], noData,
                               reduced[0].row(y0 / 2 + row));
            }
            for (std::size_t level = 1; level < sums.size(); ++level) {
                const Sums& from = sums[level - 1];
                Sums& to = sums[level];
                const int rows = strip >> (level + 1);
                const int y = (y0 >> (level + 1));
                for (int row = 0; row < rows; ++row) {
                    std::uint8_t* out = reduced[level].row(y + row);
                    for (int ox = 0; ox < to.width; ++ox, out += 4) {
                        const std::size_t i = to.at(ox, row);
                        const std::size_t quad[4] = {
                            from.at(2 * ox, 2 * row), from.at(2 * ox + 1, 2 * row),
                            from.at(2 * ox, 2 * row + 1), from.at(2 * ox + 1, 2 * row + 1)};
                        std::uint32_t cells = 0;
                        for (std::size_t k = 0; k < 4; ++k) {
                            std::uint32_t sum = 0;
                            for (const std::size_t q : quad) {
                                sum += from.channels[4 * q + k];
                            }
                            to.channels[4 * i + k] = sum;
                        }
                        for (const std::size_t q : quad) {
                            cells += from.cells[q];
                        }
                        to.cells[i] = cells;
                        writePixel(to, i, noData, out);
                    }
                }
            }
            if (stripDone) {
                stripDone(y0, y0 + strip, reduced);
            }
        }
    };

    const int bands = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, strips);
    std::vector<std::thread> threads;
    for (int band = 0; band + 1 < bands; ++band) {
        threads.emplace_back(work, strips * band / bands, strips * (band + 1) / bands);
    }
    work(strips * (bands - 1) / bands, strips);
    for (std::thread& thread : threads) {
        thread.join();
    }
    return reduced;
}

} // namespace morvelin
