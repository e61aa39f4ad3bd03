#include "views/Render.h"

#include "base/Error.h"
#include "base/LargeBuffer.h"
#include "base/Text.h"
#include "views/Views.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace morvelin {

namespace {

constexpr int Size = CellGrid::Size;
constexpr int NoData = CellGrid::NoDataValue;
constexpr double Pi = 3.14159265358979323846;
// The most the hillshade's z-factor over its scale may steepen the relief.
constexpr double MostSteepening = 1e12;
// Bands start on a multiple of this many rows, so that each band reduces its own rows at any
// size.
constexpr int BandAlignment = 4;

// Runs work(firstRow, endRow) on bands of the rows 0..rows-1, one band for each core, the last
// on the calling thread. Bands start on a multiple of BandAlignment rows.
void forEachBand(int rows, const std::function<void(int, int)>& work) {
    const int units = (rows + BandAlignment - 1) / BandAlignment;
    const int bands =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::max(units, 1));
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(bands - 1));
    for (int band = 0; band < bands; ++band) {
        const int first = units * band / bands * BandAlignment;
        const int end = std::min(rows, units * (band + 1) / bands * BandAlignment);
        if (band + 1 < bands) {
            threads.emplace_back(work, first, end);
        } else {
            work(first, end);
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

std::size_t at(int x, int y) {
    return static_cast<std::size_t>(y) * Size + static_cast<std::size_t>(x);
}

// Heights in row-major order, row y holding the cells of y from west to east: a tile's layer
// copied out of the grid (which keeps a north-south line together, while the hillshade and the
// picture both walk west-east rows), or an overview's heights of any size.
struct Layer {
    int width = Size;
    int height = Size;
    const std::int16_t* cells = nullptr;
    // Whether row y holds a NoData cell among the columns drawn and those beside them: rows
    // without one, and without one in the rows beside them, take the hillshade's fast path.
    std::vector<char> rowHasNoData;
    int low = std::numeric_limits<int>::max();
    int high = std::numeric_limits<int>::min();

    const std::int16_t* row(int y) const {
        return cells + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    int value(int x, int y) const { return row(y)[x]; }
};

// A tile's layer, with the copy it reads.
struct TileLayer {
    LargeBuffer buffer{std::size_t{Size} * Size * sizeof(std::int16_t)};
    std::int16_t* copy = reinterpret_cast<std::int16_t*>(buffer.data());
    Layer layer;
};

// The range of a layer's valid cells and its rows with NoData, found on every core in strips of
// 8 rows. fill(y0, y1) writes a strip's rows just before they are scanned, so that the scan reads
// them while they are still in the cache.
template <typename Fill> void scanLayerStrips(Layer& layer, const Fill& fill) {
    layer.rowHasNoData.assign(Size, 0);
    std::vector<int> lows(Size / BandAlignment, std::numeric_limits<int>::max());
    std::vector<int> highs(Size / BandAlignment, std::numeric_limits<int>::min());
    forEachBand(Size, [&](int first, int end) {
        constexpr int Strip = 8;
        int low = std::numeric_limits<int>::max();
        int high = std::numeric_limits<int>::min();
        for (int y0 = first; y0 < end; y0 += Strip) {
            const int y1 = std::min(end, y0 + Strip);
            fill(y0, y1);
            for (int y = y0; y < y1; ++y) {
                const std::int16_t* row = layer.row(y);
                bool hasNoData = false;
                for (int x = 0; x < Size; ++x) {
                    const int v = row[x];
                    hasNoData = hasNoData || v == NoData;
                    if (v != NoData) {
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
                }
                layer.rowHasNoData[static_cast<std::size_t>(y)] = hasNoData;
            }
        }
        lows[static_cast<std::size_t>(first / BandAlignment)] = low;
        highs[static_cast<std::size_t>(first / BandAlignment)] = high;
    });
    layer.low = *std::min_element(lows.begin(), lows.end());
    layer.high = *std::max_element(highs.begin(), highs.end());
}

void copyLayer(const CellGrid& grid, int layerNumber, TileLayer& out) {
    Layer& layer = out.layer;
    layer.cells = out.copy;
    // Strips of 8 rows across the tile: each north-south line gives a short contiguous run and
    // the 8 rows written stay in the cache (square tiles of 64 x 64 took over twice as long).
    scanLayerStrips(layer, [&](int y0, int y1) {
        for (int x = 0; x < Size; ++x) {
            const std::int16_t* line = grid.cell(x, y0) + (layerNumber - 1);
            for (int y = y0; y < y1; ++y) {
                out.copy[at(x, y)] = line[(y - y0) * CellGrid::Layers];
            }
        }
    });
}

// gdaldem hillshade's shade for Horn's gradient, rewritten without angles: with X and Y the
// west-to-east and north-to-south sums of Horn's 3 x 3 weights (eight times the gradient in
// cells),
//   cos(incidence) = (cos z + sin z * k * (Y sin a - X cos a)) / sqrt(1 + k^2 (X^2 + Y^2)),
// z the sun's zenith angle, a its azimuth counted anticlockwise from east, and
// k = zFactor / (8 * scale). That is cos z cos s + sin z sin s cos(a - aspect) with the slope s
// and the aspect written out, one square root instead of five trigonometric calls.
struct Light {
    float flat;   // cos z
    float alongY; // sin z * k * sin a
    float alongX; // -sin z * k * cos a
    float k2;     // k^2

    explicit Light(const Hillshade& h) {
        const double zenith = (90 - h.altitude) * Pi / 180;
        const double azimuth = (450 - h.azimuth) * Pi / 180;
        const double k = h.zFactor / (8 * h.scale);
        flat = static_cast<float>(std::cos(zenith));
        alongY = static_cast<float>(std::sin(zenith) * k * std::sin(azimuth));
        alongX = static_cast<float>(-std::sin(zenith) * k * std::cos(azimuth));
        k2 = static_cast<float>(k * k);
    }

    // Levels 1 to 255 as gdaldem writes them, rounded to the nearest: 1 for a slope turned
    // away from the light, 0 being gdaldem's NoData.
    std::uint8_t shade(float x, float y) const {
        const float lit = (flat + alongY * y + alongX * x) / std::sqrt(1 + k2 * (x * x + y * y));
        return static_cast<std::uint8_t>(1.5f + 254 * std::max(lit, 0.0f));
    }
};

// The shade of a cell whose 3 x 3 window leaves the tile or holds NoData, filled in as gdaldem
// hillshade -compute_edges does:
// - on an edge, the missing row or column continues the slope: 2 * (the edge's value) - (the
//   value one further in);
// - in a corner, the missing column first copies the centre column, then the missing row
//   continues the slope as on an edge;
// - a continuation from a NoData cell is NoData, and every NoData left in the window, whether
//   read or continued, takes the centre cell's value.
std::uint8_t shadeAtEdge(const Layer& layer, const Light& light, int x, int y) {
    int w[3][3];
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const int xx = x + i - 1;
            const int yy = y + j - 1;
            const bool inside = xx >= 0 && xx < layer.width && yy >= 0 && yy < layer.height;
            w[j][i] = inside ? layer.value(xx, yy) : NoData;
        }
    }
    const auto continued = [](int edge, int inner) {
        return edge == NoData || inner == NoData ? NoData : 2 * edge - inner;
    };
    const bool rowMissing = y == 0 || y == layer.height - 1;
    const bool columnMissing = x == 0 || x == layer.width - 1;
    const int mj = y == 0 ? 0 : 2; // the missing row, and the row beyond the centre
    const int fj = 2 - mj;
    const int mi = x == 0 ? 0 : 2;
    const int fi = 2 - mi;
    if (rowMissing && columnMissing) {
        for (int j = 0; j < 3; ++j) {
            w[j][mi] = w[j][1];
        }
        for (int i = 0; i < 3; ++i) {
            w[mj][i] = continued(w[1][i], w[fj][i]);
        }
    } else if (rowMissing) {
        for (int i = 0; i < 3; ++i) {
            w[mj][i] = continued(w[1][i], w[fj][i]);
        }
    } else if (columnMissing) {
        for (int j = 0; j < 3; ++j) {
            w[j][mi] = continued(w[j][1], w[j][fi]);
        }
    }
    for (auto& row : w) {
        for (int& v : row) {
            v = v == NoData ? w[1][1] : v;
        }
    }
    const int sx = (w[0][2] + 2 * w[1][2] + w[2][2]) - (w[0][0] + 2 * w[1][0] + w[2][0]);
    const int sy = (w[2][0] + 2 * w[2][1] + w[2][2]) - (w[0][0] + 2 * w[0][1] + w[0][2]);
    return light.shade(static_cast<float>(sx), static_cast<float>(sy));
}

// Shades of columns x0..x1-1 of row y into out[x], 0 for NoData cells.
void shadeRow(const Layer& layer, const Light& light, int y, int x0, int x1, std::uint8_t* out) {
    const int width = layer.width;
    const bool edgeRow = y == 0 || y == layer.height - 1;
    const bool nearNoData = !edgeRow && (layer.rowHasNoData[static_cast<std::size_t>(y - 1)] ||
                                         layer.rowHasNoData[static_cast<std::size_t>(y)] ||
                                         layer.rowHasNoData[static_cast<std::size_t>(y + 1)]);
    const std::int16_t* centre = layer.row(y);
    if (edgeRow || nearNoData) {
        for (int x = x0; x < x1; ++x) {
            if (centre[x] == NoData) {
                out[x] = 0;
                continue;
            }
            bool windowHasNoData = edgeRow || x == 0 || x == width - 1;
            for (int j = -1; j <= 1 && !windowHasNoData; ++j) {
                const std::int16_t* r = layer.row(y + j);
                windowHasNoData = r[x - 1] == NoData || r[x] == NoData || r[x + 1] == NoData;
            }
            if (windowHasNoData) {
                out[x] = shadeAtEdge(layer, light, x, y);
            } else {
                const std::int16_t* n = layer.row(y - 1);
                const std::int16_t* s = layer.row(y + 1);
                const int sx = (n[x + 1] + 2 * centre[x + 1] + s[x + 1]) -
                               (n[x - 1] + 2 * centre[x - 1] + s[x - 1]);
                const int sy = (s[x - 1] + 2 * s[x] + s[x + 1]) - (n[x - 1] + 2 * n[x] + n[x + 1]);
                out[x] = light.shade(static_cast<float>(sx), static_cast<float>(sy));
            }
        }
        return;
    }
    const std::int16_t* n = layer.row(y - 1);
    const std::int16_t* s = layer.row(y + 1);
    for (int x = std::max(x0, 1); x < std::min(x1, width - 1); ++x) {
        const int sx =
            (n[x + 1] + 2 * centre[x + 1] + s[x + 1]) - (n[x - 1] + 2 * centre[x - 1] + s[x - 1]);
        const int sy = (s[x - 1] + 2 * s[x] + s[x + 1]) - (n[x - 1] + 2 * n[x] + n[x + 1]);
        out[x] = light.shade(static_cast<float>(sx), static_cast<float>(sy));
    }
    if (x0 == 0) {
        out[0] = shadeAtEdge(layer, light, 0, y);
    }
    if (x1 == width) {
        out[width - 1] = shadeAtEdge(layer, light, width - 1, y);
    }
}

std::uint8_t shaded(std::uint8_t channel, std::uint8_t shade) {
    return static_cast<std::uint8_t>((channel * shade + 127) / 255);
}

// The pixels of rows first..end-1 and columns x0..x1-1, row `first` at `rows` and each next one
// `stride` bytes further; colours[v - layer.low] is the colour of value v.
void drawRows(const Layer& layer, const std::optional<Ramp>& ramp,
              const std::optional<Hillshade>& hillshade, const std::vector<Rgba>& colours,
              int first, int end, int x0, int x1, std::uint8_t* rows, std::size_t stride) {
    const Rgba noData = ramp ? ramp->noDataColour() : Transparent;
    std::optional<Light> light;
    if (hillshade) {
        light.emplace(*hillshade);
    }
    std::vector<std::uint8_t> shades(static_cast<std::size_t>(layer.width), 255);
    for (int y = first; y < end; ++y) {
        if (light) {
            shadeRow(layer, *light, y, x0, x1, shades.data());
        }
        const std::int16_t* cells = layer.row(y);
        std::uint8_t* out = rows + static_cast<std::size_t>(y - first) * stride + 4 * x0;
        for (int x = x0; x < x1; ++x, out += 4) {
            const int v = cells[x];
            Rgba c;
            if (v == NoData) {
                c = noData;
            } else if (ramp) {
                c = colours[static_cast<std::size_t>(v - layer.low)];
                if (light) {
                    const std::uint8_t s = shades[static_cast<std::size_t>(x)];
                    c = {shaded(c.r, s), shaded(c.g, s), shaded(c.b, s), c.a};
                }
            } else {
                const std::uint8_t s = shades[static_cast<std::size_t>(x)];
                c = {s, s, s, 255};
            }
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
            out[3] = c.a;
        }
    }
}

// Averages blocks of factor x factor pixels over the cells that hold data.
void reduceRows(const Layer& layer, const RgbaPicture& full, Rgba noData, int factor, int first,
                int end, RgbaPicture& reduced) {
    for (int oy = first / factor; oy < end / factor; ++oy) {
        std::uint8_t* out = reduced.row(oy);
        for (int ox = 0; ox < reduced.width(); ++ox, out += 4) {
            unsigned sum[4] = {0, 0, 0, 0};
            unsigned count = 0;
            for (int y = oy * factor; y < (oy + 1) * factor; ++y) {
                const std::int16_t* cells = layer.row(y);
                const std::uint8_t* in = full.row(y);
                for (int x = ox * factor; x < (ox + 1) * factor; ++x) {
                    if (cells[x] != NoData) {
                        ++count;
                        for (int k = 0; k < 4; ++k) {
                            sum[k] += in[4 * x + k];
                        }
                    }
                }
            }
            if (count == 0) {
                out[0] = noData.r;
                out[1] = noData.g;
                out[2] = noData.b;
                out[3] = noData.a;
            } else {
                for (int k = 0; k < 4; ++k) {
                    out[k] = static_cast<std::uint8_t>((sum[k] + count / 2) / count);
                }
            }
        }
    }
}

} // namespace

void checkHillshade(const Hillshade& h) {
    const std::pair<const char*, double> numbers[] = {{"azimuth", h.azimuth},
                                                      {"altitude", h.altitude},
                                                      {"z-factor", h.zFactor},
                                                      {"scale", h.scale}};
    for (const auto& [name, value] : numbers) {
        if (!std::isfinite(value)) {
            throw Error(std::string("The hillshade's ") + name + " must be a finite number.");
        }
    }
    if (h.scale == 0) {
        throw Error("The hillshade's scale must not be 0.");
    }
    // The light's numbers, as Light works them out, must be finite; an angle of 1e308 degrees
    // is one in radians no longer.
    const auto angle = [](const char* name, double degrees, double from) {
        const double radians = (from - degrees) * Pi / 180;
        if (!std::isfinite(radians) || !std::isfinite(std::sin(radians))) {
            throw Error(std::string("The hillshade's ") + name + " " + shortestDecimal(degrees) +
                        " is no angle that can be worked with: give degrees, such as 45.");
        }
    };
    angle("azimuth", h.azimuth, 450);
    angle("altitude", h.altitude, 90);
    // Horn's sums of a tile's heights reach 4 x 65535, and the shade squares them times
    // (z-factor / (8 scale))^2 in single precision, which overflows past a ratio of about 4e14;
    // no relief needs more than a fraction of that.
    const double ratio = std::fabs(h.zFactor / h.scale);
    if (!(ratio <= MostSteepening)) {
        throw Error("The hillshade's z-factor " + shortestDecimal(h.zFactor) + " over its scale " +
                    shortestDecimal(h.scale) +
                    " steepens the relief more than it can be shaded: z-factor / scale may be at "
                    "most 1e12.");
    }
}

namespace {

void checkStyle(const std::optional<Ramp>& ramp, const std::optional<Hillshade>& hillshade) {
    if (hillshade) {
        checkHillshade(*hillshade);
    } else if (!ramp) {
        throw Error("A picture without a colour ramp needs the hillshade.");
    }
}

// Whether each row holds NoData among the columns x0 - 1 to x1, for the rows first - 1 to end.
void markNoDataRows(Layer& layer, int first, int end, int x0, int x1) {
    const int left = std::max(0, x0 - 1);
    const int right = std::min(layer.width, x1 + 1);
    for (int y = std::max(0, first - 1); y < std::min(layer.height, end + 1); ++y) {
        const std::int16_t* row = layer.row(y);
        layer.rowHasNoData[static_cast<std::size_t>(y)] =
            std::find(row + left, row + right, static_cast<std::int16_t>(NoData)) != row + right;
    }
}

} // namespace

void checkRenderSize(int size) {
    if (size != 2048 && size != 1024 && size != 512) {
        throw Error("Size " + decimal(size) +
                    " does not exist: pictures are 2048, 1024 or 512 pixels wide.");
    }
}

namespace {

// Where a tile's layer lies in rows already: its range and the rows with NoData, as copyLayer
// finds them while it copies.
void scanLayer(Layer& layer) {
    scanLayerStrips(layer, [](int, int) {});
}

std::vector<Rgba> rampColours(const Layer& layer, const RenderOptions& options) {
    if (options.ramp && layer.low <= layer.high) {
        return options.ramp->colours(layer.low, layer.high);
    }
    return {};
}

RgbaPicture renderTile(const Layer& layer, const RenderOptions& options) {
    const std::vector<Rgba> colours = rampColours(layer, options);
    RgbaPicture full(Size, Size);
    const int factor = Size / options.size;
    RgbaPicture reduced;
    if (factor > 1) {
        reduced = RgbaPicture(options.size, options.size);
    }
    const Rgba noData = options.ramp ? options.ramp->noDataColour() : Transparent;
    forEachBand(Size, [&](int first, int end) {
        drawRows(layer, options.ramp, options.hillshade, colours, first, end, 0, Size,
                 full.row(first), static_cast<std::size_t>(full.width()) * 4);
        if (factor > 1) {
            reduceRows(layer, full, noData, factor, first, end, reduced);
        }
    });
    return factor > 1 ? std::move(reduced) : std::move(full);
}

} // namespace

RgbaPicture renderLayer(const CellGrid& grid, const RenderOptions& options) {
    checkLayerNumber(options.layer);
    checkRenderSize(options.size);
    checkStyle(options.ramp, options.hillshade);
    TileLayer tile;
    copyLayer(grid, options.layer, tile);
    return renderTile(tile.layer, options);
}

RgbaPicture renderLayer(const std::int16_t* cells, const RenderOptions& options) {
    checkRenderSize(options.size);
    checkStyle(options.ramp, options.hillshade);
    Layer layer;
    layer.cells = cells;
    scanLayer(layer);
    return renderTile(layer, options);
}

struct LayerPainter::Drawing {
    Layer layer;
    std::optional<Ramp> ramp;
    std::optional<Hillshade> hillshade;
    std::vector<Rgba> colours;
};

LayerPainter::LayerPainter(const std::int16_t* cells, const RenderOptions& options)
    : drawing_(std::make_unique<Drawing>()) {
    checkStyle(options.ramp, options.hillshade);
    drawing_->layer.cells = cells;
    scanLayer(drawing_->layer);
    drawing_->ramp = options.ramp;
    drawing_->hillshade = options.hillshade;
    drawing_->colours = rampColours(drawing_->layer, options);
}

LayerPainter::~LayerPainter() = default;

void LayerPainter::drawRows(int first, int end, std::uint8_t* rows) const {
    const Drawing& d = *drawing_;
    morvelin::drawRows(d.layer, d.ramp, d.hillshade, d.colours, first, end, 0, Size, rows,
                       std::size_t{4} * Size);
}

HeightPainter::HeightPainter(const HeightRaster& heights, std::optional<Ramp> ramp,
                             std::optional<Hillshade> hillshade, int low, int high)
    : heights_(heights), ramp_(std::move(ramp)), hillshade_(hillshade), low_(low), high_(high) {
    checkStyle(ramp_, hillshade_);
    if (ramp_ && low_ <= high_) {
        colours_ = ramp_->colours(low_, high_);
    }
}

void HeightPainter::draw(int left, int top, int right, int bottom, RgbaPicture& picture) const {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, heights_.width);
    bottom = std::min(bottom, heights_.height);
    if (left >= right || top >= bottom) {
        return;
    }
    Layer layer;
    layer.width = heights_.width;
    layer.height = heights_.height;
    layer.cells = heights_.values;
    layer.low = low_;
    layer.high = high_;
    layer.rowHasNoData.assign(static_cast<std::size_t>(layer.height), 0);
    markNoDataRows(layer, top, bottom, left, right);
    drawRows(layer, ramp_, hillshade_, colours_, top, bottom, left, right, picture.row(top),
             static_cast<std::size_t>(picture.width()) * 4);
}

RgbaPicture renderHeights(const HeightRaster& heights, const std::optional<Ramp>& ramp,
                          const std::optional<Hillshade>& hillshade) {
    int low = std::numeric_limits<int>::max();
    int high = std::numeric_limits<int>::min();
    const std::size_t count =
        static_cast<std::size_t>(heights.width) * static_cast<std::size_t>(heights.height);
    for (std::size_t i = 0; i < count; ++i) {
        const int v = heights.values[i];
        if (v != NoData) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    const HeightPainter painter(heights, ramp, hillshade, low, high);
    RgbaPicture picture(heights.width, heights.height);
    forEachBand(heights.height,
                [&](int first, int end) { painter.draw(0, first, heights.width, end, picture); });
    return picture;
}

} // namespace morvelin
