/*
 * Builds pictures and fills rectangles: a Picture turns negative sizes into zero and starts all
 * white, and fill clips its rectangle to the picture.
 */
#include "views/Picture.h"

#include <algorithm>

namespace morvelin {

Picture::Picture(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), White) {}

void Picture::fill(int left, int top, int right, int bottom, std::int32_t colour) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    for (int y = top; y < bottom; ++y) {
        // std::max turns an inverted span into an empty one, so left 10 and right 4 fill nothing.
        std::fill(row(y) + left, row(y) + std::max(left, right), colour);
    }
}

RgbaPicture::RgbaPicture(int width, int height)
    : width_(width), height_(height),
      bytes_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {}

} // namespace morvelin
