#pragma once

// Overviews as GDAL computes them with its cubic resampling, without GDAL: each level half as
// wide and high as the one below it. The export uses it to compute its overviews on all cores,
// tile by tile, where GDAL computes them on one core and keeps them in a temporary file.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvelin {

// Int16 bands over a raster, laid out in any way: value b of pixel (x, y) of column x lies at
// column[y * rowStride + offsets[b]].
struct ColumnSource {
    const std::int16_t* const* columns; // the columns taken, see halveColumn
    std::ptrdiff_t rowStride;
    const std::ptrdiff_t* offsets;
    int bands;
    int height;
};

// Computes overview columns one at a time, keeping its working memory from one to the next.
class CubicHalver {
public:
    static constexpr int MaxBands = 16;

    // The pixels of column x of the overview, rows [firstRow, endRow), from the source columns
    // 2x - 3 to 2x + 4 that lie in the raster: `source.columns` holds them from tap `firstTap`
    // on (tap 0 being column 2x - 3), `tapCount` of them. Value b of overview pixel (x, y) goes
    // to out[(y - firstRow) * outRowStride + b]. At most MaxBands bands.
    //
    // The arithmetic is GDAL's for CUBIC overviews of bands with a NoData value, so that the
    // pixels are GDAL's to the bit: the cubic kernel (a = -0.5) over 8 source pixels each way;
    // rows first, each row's valid pixels weighted and divided by the sum of their weights,
    // none when their longest run is shorter than half the pixels taken (a kernel with
    // negative weights swings far over scattered pixels); then the same down the column over
    // the rows' values, in double precision, rounded through single precision to the nearest
    // integer; a valid result that would round to NoData takes the next value.
    void halveColumn(const ColumnSource& source, int firstTap, int tapCount, int firstRow,
                     int endRow, std::int16_t noData, std::int16_t* out,
                     std::ptrdiff_t outRowStride);

    // The same by plain loops, value by value: what halveColumn does where the processor's
    // vector instructions (SSE2) are not there, and what the tests hold those against.
    void halveColumnPlainly(const ColumnSource& source, int firstTap, int tapCount, int firstRow,
                            int endRow, std::int16_t noData, std::int16_t* out,
                            std::ptrdiff_t outRowStride);

private:
    void halve(const ColumnSource& source, int firstTap, int tapCount, int firstRow, int endRow,
               std::int16_t noData, std::int16_t* out, std::ptrdiff_t outRowStride, bool plainly);
    // Gathers row y's values of the taps into `values`, MaxBands a tap.
    void gather(const ColumnSource& source, int y, std::int16_t (*values)[MaxBands]) const;
    void reduceRowsPlainly(const ColumnSource& source, int firstRow, int endRow,
                           std::int16_t noData);
    void reduceRowsSse2(const ColumnSource& source, int firstRow, int endRow, std::int16_t noData);
    // What a row with bands neither all valid nor all NoData gives, band by band.
    void divideRow(std::size_t row, const std::uint32_t* taps, const std::int32_t* sums,
                   std::uint32_t& valid);
    void reduceColumn(const ColumnSource& source, int firstRow, int endRow, int firstSourceRow,
                      int endSourceRow, std::int16_t noData, std::int16_t* out,
                      std::ptrdiff_t outRowStride, bool plainly);

    // For each source row: the weighted sums of the valid pixels of each band (weights times
    // 128, MaxBands of them), the bands whose 8 pixels were all valid, the bands that have a
    // value, and the values of the others, divided by their valid weights.
    std::vector<std::int32_t> sums_;
    std::vector<std::uint32_t> exact_;
    std::vector<std::uint32_t> valid_;
    std::vector<double> values_;
    // The taps taken, their weights (0 past the last), and whether the bands lie side by side.
    int tapCount_ = 0;
    int weight_[8] = {};
    bool contiguous_ = false;
};

} // namespace morvelin
