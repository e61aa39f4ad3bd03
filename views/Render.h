#pragma once

#include "grid/CellGrid.h"
#include "views/Ramp.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace morvelin {

// An RGBA picture, 8 bits a channel, not premultiplied: row by row from the top, each pixel red,
// green, blue, alpha in that order.
class RgbaPicture {
public:
    RgbaPicture() = default;
    RgbaPicture(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    Rgba pixel(int x, int y) const {
        const std::uint8_t* p = row(y) + 4 * x;
        return {p[0], p[1], p[2], p[3]};
    }
    std::uint8_t* row(int y) { return bytes_.get() + offset(y); }
    const std::uint8_t* row(int y) const { return bytes_.get() + offset(y); }
    const std::uint8_t* bytes() const { return bytes_.get(); }

private:
    std::size_t offset(int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 4;
    }

    int width_ = 0;
    int height_ = 0;
    // Left unset until drawn: every renderer writes each pixel once.
    std::unique_ptr<std::uint8_t[]> bytes_;
};

// The light and the units of a hillshade, with gdaldem hillshade's defaults.
struct Hillshade {
    double azimuth = 315; // degrees clockwise from the top of the picture (north)
    double altitude = 45; // degrees above the horizon
    double zFactor = 1;   // vertical exaggeration
    double scale = 1;     // vertical units in one horizontal unit (one cell)
};

struct RenderOptions {
    int layer = 1;
    // No ramp: the picture is the hillshade alone, grey.
    std::optional<Ramp> ramp = Ramp::terrain();
    std::optional<Hillshade> hillshade;
    // 2048: one pixel a cell; 1024 and 512 average 2 x 2 and 4 x 4 cells.
    int size = CellGrid::Size;
};

// Draws one layer of the grid at full resolution, pixel (x, y) showing cell (x, y), and then
// reduces it to the asked size. NoData cells take the ramp's NoData colour, fully transparent
// unless the ramp names one. With a hillshade the shade multiplies the ramp's colour
// (shade / 255); without a ramp the pixel is the shade itself, grey, and NoData transparent.
// The work is shared among the processor's cores in bands of rows.
RgbaPicture renderLayer(const CellGrid& grid, const RenderOptions& options);

// Throws an Error naming the size when it is not 2048, 1024 or 512.
void checkRenderSize(int size);

// Heights of any extent, row by row from the north-west corner, NoDataValue where there are
// none: what an overview of many tiles draws.
struct HeightRaster {
    int width = 0;
    int height = 0;
    const std::int16_t* values = nullptr;
};

// Draws heights as renderLayer draws a layer at full size, a pixel for each height, a part at a
// time: the hillshade of a pixel reads the heights around it, inside the part or not, and treats
// the raster's edges and NoData as renderLayer treats the tile's. The ramp's colours are those
// of the range low..high, which must hold every height drawn (percentages are of that range).
class HeightPainter {
public:
    // Throws an Error when the hillshade's numbers cannot shade, or when there is neither a ramp
    // nor a hillshade.
    HeightPainter(const HeightRaster& heights, std::optional<Ramp> ramp,
                  std::optional<Hillshade> hillshade, int low, int high);

    // Draws columns left..right-1 of rows top..bottom-1 into `picture`, which has the raster's
    // size. Parts that do not overlap may be drawn on several threads at once.
    void draw(int left, int top, int right, int bottom, RgbaPicture& picture) const;

private:
    HeightRaster heights_;
    std::optional<Ramp> ramp_;
    std::optional<Hillshade> hillshade_;
    int low_;
    int high_;
    std::vector<Rgba> colours_;
};

// The whole raster drawn on every core, the ramp over the range of its heights.
RgbaPicture renderHeights(const HeightRaster& heights, const std::optional<Ramp>& ramp,
                          const std::optional<Hillshade>& hillshade);

} // namespace morvelin
