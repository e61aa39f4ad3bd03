#pragma once

#include "grid/CellGrid.h"
#include "views/Render.h"

#include <QImage>
#include <QRgb>

#include <memory>
#include <vector>

class QPainter;
class QRect;
class QRectF;
class QPointF;

namespace morvelin {

// Around the tile, and under its clear (NoData) pixels.
constexpr QRgb TerrainSurround = 0xFF404040;
constexpr QRgb TerrainUnderClear = 0xFFFFFFFF;

// One layer as the renderer draws it at one pixel a cell, with its halves down to an eighth, in
// the premultiplied 32-bit pixels that QPainter draws without converting them. Made once per
// layer and options; every frame draws from it.
class TerrainPicture {
public:
    // Level 0 is the whole picture, level k 2048 / 2^k pixels wide.
    static constexpr int Levels = 4;

    // Renders the layer and makes its reductions, on the calling thread and the renderer's own;
    // throws the renderer's Error.
    static std::shared_ptr<const TerrainPicture> render(const CellGrid& grid,
                                                        const RenderOptions& options);

    const QImage& level(int k) const { return images_[static_cast<std::size_t>(k)]; }
    // The memory the pixels take, all levels.
    std::size_t bytes() const;

private:
    TerrainPicture() = default;

    // The pixels; the images only borrow them.
    std::vector<RgbaPicture> pixels_;
    std::vector<QImage> images_;
};

// Rewrites rows first..end-1 of `full`, and the matching rows first / 2^k .. end / 2^k - 1 of
// reduction k - 1, from RGBA bytes into Qt's premultiplied 32-bit pixels in place, as
// reduceRendered() hands over each strip. Entry k of the result says whether the rows of level k
// were all opaque.
std::vector<bool> convertToScreenPixels(RgbaPicture& full, std::vector<RgbaPicture>& reductions,
                                        int first, int end);

// Has the allocator take blocks of a megabyte and more straight from the system and give them
// back when freed. A program that shows terrain pictures calls it once at start: each picture
// is made and dropped as layers are chosen, and glibc's default, a threshold that rises to the
// largest block freed, would keep 30 MB and more of freed pictures in the process for good.
void returnLargeBlocksToTheSystem();

// Where the tile lies on the canvas: cell (x, y) covers the square of `scale` pixels a side whose
// top-left corner is origin + scale * (x, y).
struct CanvasPlacement {
    double originX = 0;
    double originY = 0;
    double scale = 1;

    // The cell that holds `point`, inside the tile or not.
    QPoint cellAt(const QPointF& point) const;
    QRectF tileRect() const;
    // The level of the picture that a frame draws: the smallest whose pixels are still no larger
    // than a screen pixel, so that a screen pixel spans at most two of its pixels each way and
    // smoothing them skips no cell.
    int level() const;
};

// Paints `area` of the canvas: the tile's visible part from the level that fits the scale, cells
// as sharp squares from one pixel a cell on, smoothed below; the surroundings in TerrainSurround.
void paintTerrain(QPainter& painter, const QRect& area, const TerrainPicture& picture,
                  const CanvasPlacement& placement);

} // namespace morvelin
