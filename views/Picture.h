#pragma once

#include "base/LargeBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvelin {

// A colour value: red in the low byte, green in the middle byte, blue in the high byte.
// A grey level g is g * 65793.
constexpr std::int32_t GreyStep = 65793;
constexpr std::int32_t White = 255 * GreyStep;
constexpr std::int32_t Black = 0;
// What a read outside a picture yields; writing it paints black.
constexpr std::int32_t InvalidColour = -1;

// The working picture that every view draws into, the part of it that the view shows, and the
// part of an imported picture that is shown.
constexpr int WorkSize = 1024;
constexpr int ViewSize = 512;
constexpr int ImportSize = 256;

constexpr std::int32_t grey(int level) {
    return level * GreyStep;
}

// A picture of colour values, new pictures all white.
class Picture {
public:
    Picture() = default;
    Picture(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    std::int32_t pixel(int x, int y) const {
        return contains(x, y) ? pixels_[offset(x, y)] : InvalidColour;
    }
    // A write outside the picture does nothing; any value outside the 24 bits of a colour
    // (the invalid colour among them) paints black.
    void setPixel(int x, int y, std::int32_t colour) {
        if (contains(x, y)) {
            pixels_[offset(x, y)] = (colour & ~0xFFFFFF) == 0 ? colour : Black;
        }
    }

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // Row-major pixels, row 0 first, for code that fills whole rows.
    std::int32_t* row(int y) { return pixels_.data() + offset(0, y); }
    const std::int32_t* row(int y) const { return pixels_.data() + offset(0, y); }

    // Sets every pixel of rows top..bottom-1 and columns left..right-1 to `colour`.
    void fill(int left, int top, int right, int bottom, std::int32_t colour);

    bool operator==(const Picture& other) const {
        return width_ == other.width_ && height_ == other.height_ && pixels_ == other.pixels_;
    }

private:
    std::size_t offset(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<std::int32_t> pixels_;
};

// One pixel of an RGBA picture, not premultiplied.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Rgba& o) const { return !(*this == o); }
};

constexpr Rgba Transparent{0, 0, 0, 0};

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
    std::uint8_t* row(int y) { return bytes_.data() + offset(y); }
    const std::uint8_t* row(int y) const { return bytes_.data() + offset(y); }
    const std::uint8_t* bytes() const { return bytes_.data(); }

private:
    std::size_t offset(int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 4;
    }

    int width_ = 0;
    int height_ = 0;
    // Left unset until drawn: every renderer writes each pixel once.
    LargeBuffer bytes_;
};

} // namespace morvelin
