/*
 * Builds a TerrainPicture and draws it. A layer is rendered at one pixel a cell, its halved
 * reductions are made, and every level is rewritten in place from RGBA bytes into Qt's
 * premultiplied 32-bit words. The rewriting happens strip by strip inside the callback that
 * reduceRendered calls. Each level is then wrapped in a QImage that borrows those bytes, and
 * whether a level's pixels were all opaque decides the image's format. CanvasPlacement maps canvas
 * points to cells and picks a level for a scale. paintTerrain uses it to draw the visible part of
 * the tile and the bands around it.
 */
#include "app/TerrainPicture.h"

#include "views/Reductions.h"

#include <QPainter>

#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace morvelin {

namespace {

constexpr int Size = CellGrid::Size;

// Rewrites one pixel of RGBA bytes in place as a Qt premultiplied pixel; false when it is not
// opaque.
bool toScreenPixel(std::uint8_t* p) {
    const std::uint8_t alpha = p[3];
    // qRgba packs the bytes as the word 0xAARRGGBB. Copying that word back over the four bytes
    // stores it in the machine's byte order, which is how QImage's 32-bit formats hold a pixel.
    QRgb pixel = qRgba(p[0], p[1], p[2], alpha);
    // Premultiplying an opaque pixel changes nothing, so it is skipped. At alpha 128, a red of 200
    // becomes about 100.
    if (alpha != 255) {
        pixel = qPremultiply(pixel);
    }
    std::memcpy(p, &pixel, sizeof pixel);
    return alpha == 255;
}

// Rewrites a row of RGBA bytes in place as Qt's premultiplied 32-bit pixels; false when a
// pixel is not opaque. Opaque pixels only swap red and blue, four at a time in SSE2.
bool toScreenPixels(std::uint8_t* row, int width) {
    bool opaque = true;
    int x = 0;
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const __m128i alphas = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i alphasAndGreens = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0x000000FF);
    for (; x + 4 <= width; x += 4) {
        auto* at = reinterpret_cast<__m128i*>(row + 4 * x);
        const __m128i v = _mm_loadu_si128(at);
        // A lane compares equal only when its alpha byte is 0xFF, and movemask gives 16 set bits
        // only when all four lanes do. A group with any clear pixel falls back to the exact
        // per-pixel path.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alphas), alphas)) != 0xFFFF) {
            for (int i = 0; i < 4; ++i) {
                // The conversion is called before the `&&` so that it runs on every pixel. With
                // `opaque` first, the first clear pixel would stop the rest of the row from being
                // converted.
                opaque = toScreenPixel(row + 4 * (x + i)) && opaque;
            }
            continue;
        }
        // Bytes R G B A become B G R A: the word 0xAABBGGRR becomes 0xAARRGGBB.
        const __m128i swapped =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(v, alphasAndGreens),
                                      _mm_and_si128(_mm_srli_epi32(v, 16), low)),
                         _mm_slli_epi32(_mm_and_si128(v, low), 16));
        // Unaligned load and store, as a row need not start on a 16-byte boundary.
        _mm_storeu_si128(at, swapped);
    }
#endif
    // Converts the pixels left over when the width is not a multiple of four, or the whole row
    // without SSE2.
    for (; x < width; ++x) {
        opaque = toScreenPixel(row + 4 * x) && opaque;
    }
    return opaque;
}

} // namespace

std::shared_ptr<const TerrainPicture> TerrainPicture::render(const CellGrid& grid,
                                                             const RenderOptions& options) {
    RenderOptions whole = options;
    // The layer is always rendered at the full grid size, one pixel a cell, whatever size the
    // caller's options ask for.
    whole.size = Size;
    std::shared_ptr<TerrainPicture> picture(new TerrainPicture);
    picture->pixels_.push_back(renderLayer(grid, whole));
    // The flags are atomic because the strip callback can run on the renderer's thread as well as
    // this one. A flag is only ever set false, so the order of the callbacks does not change the
    // result.
    std::atomic<bool> opaque[Levels];
    for (auto& level : opaque) {
        level = true;
    }
    // This reference into pixels_ stays valid because nothing more is pushed into pixels_ until
    // reduceRendered has returned.
    RgbaPicture& full = picture->pixels_[0];
    // Each strip is converted once its reductions have read it, while it is still in the cache.
    std::vector<RgbaPicture> reduced =
        reduceRendered(grid, whole, full, Levels - 1,
                       [&full, &opaque](int first, int end, std::vector<RgbaPicture>& reductions) {
                           const std::vector<bool> levels =
                               convertToScreenPixels(full, reductions, first, end);
                           for (std::size_t k = 0; k < levels.size(); ++k) {
                               if (!levels[k]) {
                                   opaque[k] = false;
                               }
                           }
                       });
    // The images are made only once pixels_ holds every level, so the bytes they borrow are taken
    // from the levels' final places.
    for (RgbaPicture& level : reduced) {
        picture->pixels_.push_back(std::move(level));
    }
    for (int k = 0; k < Levels; ++k) {
        const RgbaPicture& level = picture->pixels_[static_cast<std::size_t>(k)];
        // Opaque pixels are the same words in either format; RGB32 is copied, not blended.
        picture->images_.emplace_back(
            level.bytes(), level.width(), level.height(), level.width() * 4,
            opaque[k] ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    }
    return picture;
}

std::vector<bool> convertToScreenPixels(RgbaPicture& full, std::vector<RgbaPicture>& reductions,
                                        int first, int end) {
    std::vector<bool> opaque(reductions.size() + 1, true);
    for (int y = first; y < end; ++y) {
        if (!toScreenPixels(full.row(y), full.width())) {
            opaque[0] = false;
        }
    }
    for (std::size_t k = 1; k <= reductions.size(); ++k) {
        RgbaPicture& level = reductions[k - 1];
        // The rows of level k are the strip's rows shifted right by k. A strip of rows 64..127
        // converts rows 32..63 of level 1 and rows 8..15 of level 3.
        for (int y = first >> k; y < end >> k; ++y) {
            if (!toScreenPixels(level.row(y), level.width())) {
                opaque[k] = false;
            }
        }
    }
    return opaque;
}

void returnLargeBlocksToTheSystem() {
#if defined(__GLIBC__)
    // Setting the threshold also ends its rise.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

std::size_t TerrainPicture::bytes() const {
    // Widths are widened to size_t before multiplying. Level 0 of 2048 by 2048 takes 16 MiB, and
    // all four levels take 21.25 MiB.
    std::size_t total = 0;
    for (const RgbaPicture& level : pixels_) {
        total += std::size_t(level.width()) * std::size_t(level.height()) * 4;
    }
    return total;
}

QPoint CanvasPlacement::cellAt(const QPointF& point) const {
    // Uses floor, not truncation, so that points above or left of the tile give negative cells.
    // With originX 10 and scale 4, x 7.5 gives -0.625, which floors to cell -1 rather than 0.
    return QPoint(static_cast<int>(std::floor((point.x() - originX) / scale)),
                  static_cast<int>(std::floor((point.y() - originY) / scale)));
}

QRectF CanvasPlacement::tileRect() const {
    return QRectF(originX, originY, Size * scale, Size * scale);
}

int CanvasPlacement::level() const {
    int k = 0;
    // Takes the largest k with scale * 2^(k+1) <= 1. At scale 0.3 this is level 1, drawn at 0.6
    // screen pixels a pixel. At scale 1 or more it is level 0. The 1e-9 lets scale 0.5 reach level
    // 1 despite rounding.
    while (k + 1 < TerrainPicture::Levels && scale * (2 << k) <= 1 + 1e-9) {
        ++k;
    }
    return k;
}

void paintTerrain(QPainter& painter, const QRect& area, const TerrainPicture& picture,
                  const CanvasPlacement& placement) {
    const QRectF tile = placement.tileRect();
    const QRectF shown = tile.intersected(QRectF(area));
    // The surroundings: the bands above, below, left and right of the tile.
    const QRectF whole(area);
    painter.fillRect(QRectF(whole.left(), whole.top(), whole.width(), shown.top() - whole.top()),
                     QColor::fromRgb(TerrainSurround));
    painter.fillRect(
        QRectF(whole.left(), shown.bottom(), whole.width(), whole.bottom() - shown.bottom()),
        QColor::fromRgb(TerrainSurround));
    painter.fillRect(QRectF(whole.left(), shown.top(), shown.left() - whole.left(), shown.height()),
                     QColor::fromRgb(TerrainSurround));
    painter.fillRect(
        QRectF(shown.right(), shown.top(), whole.right() - shown.right(), shown.height()),
        QColor::fromRgb(TerrainSurround));
    if (shown.isEmpty()) {
        return;
    }

    const int k = placement.level();
    const QImage& image = picture.level(k);
    const double factor = double(1 << k);
    const double s = placement.scale;
    // Levels with clear pixels are drawn over white. RGB32 levels cover every pixel themselves.
    if (image.format() != QImage::Format_RGB32) {
        painter.fillRect(shown, QColor::fromRgb(TerrainUnderClear));
    }
    if (s >= 1) {
        // Nearest pixels: each cell a sharp square. Only the cells on the screen are drawn.
        const int x0 = std::max(0, int(std::floor((shown.left() - placement.originX) / s)));
        const int y0 = std::max(0, int(std::floor((shown.top() - placement.originY) / s)));
        const int x1 = std::min(Size, int(std::ceil((shown.right() - placement.originX) / s)));
        const int y1 = std::min(Size, int(std::ceil((shown.bottom() - placement.originY) / s)));
        const QRectF target(placement.originX + x0 * s, placement.originY + y0 * s, (x1 - x0) * s,
                            (y1 - y0) * s);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, image, QRectF(x0, y0, x1 - x0, y1 - y0));
        return;
    }
    // The size of one level pixel on screen. At s 0.3 and level 1 it is 0.6.
    const double levelScale = s * factor;
    // Scales 0.5, 0.25 and 0.125 land exactly on a level, which is then copied without smoothing.
    if (std::abs(levelScale - 1) < 1e-9) {
        painter.drawImage(QPointF(placement.originX, placement.originY), image);
        return;
    }
    painter.save();
    // drawImage draws the whole level, so the clip keeps it inside the visible part of the tile.
    // restore undoes the clip, the transform and the hint.
    painter.setClipRect(shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.translate(placement.originX, placement.originY);
    painter.scale(levelScale, levelScale);
    painter.drawImage(QPointF(0, 0), image);
    painter.restore();
}

} // namespace morvelin
