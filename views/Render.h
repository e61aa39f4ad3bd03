#pragma once

#include "grid/CellGrid.h"
#include "views/Picture.h"
#include "views/Ramp.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace morvelin {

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
// The same of the layer as decodeLayer gives it, 2048 x 2048 values in rows from the
// north-west corner; options.layer is not looked at.
RgbaPicture renderLayer(const std::int16_t* cells, const RenderOptions& options);

// A layer as decodeLayer gives it, ready to be drawn as renderLayer draws it at full size, a
// band of rows at a time: for a writer that encodes each band as soon as it is drawn, so that
// the whole picture never lies in memory. Throws an Error when there is neither a ramp nor a
// hillshade, or when the hillshade's numbers cannot shade. The cells must outlive the painter.
class LayerPainter {
public:
    LayerPainter(const std::int16_t* cells, const RenderOptions& options);
    ~LayerPainter();
    LayerPainter(const LayerPainter&) = delete;
    LayerPainter& operator=(const LayerPainter&) = delete;

    static constexpr int Size = CellGrid::Size;
    // Draws rows first..end-1 (within 0..Size-1) of the 2048 x 2048 picture into `rows`, each
    // 4 x 2048 bytes after the one before. Bands that do not overlap may be drawn on several
    // threads at once.
    void drawRows(int first, int end, std::uint8_t* rows) const;

private:
    struct Drawing;
    std::unique_ptr<Drawing> drawing_;
};

// Throws an Error naming the number at fault when a hillshade's numbers would not give a
// finite shade: a number that is not finite, a scale of 0, an azimuth or altitude so large
// that it is no angle in radians, or a z-factor over scale above 1e12. The names in the
// messages are the options': azimuth, altitude, z-factor, scale.
void checkHillshade(const Hillshade& hillshade);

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
