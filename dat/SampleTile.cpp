#include "dat/SampleTile.h"

#include "dat/DatWriter.h"
#include "grid/CellGrid.h"

#include <algorithm>
#include <cmath>

namespace morvelin {

namespace {

constexpr std::int16_t SeaLevel = 0;

// A height as a full or var block stores it: doubled, for the reader halves it.
constexpr std::uint16_t stored(int height) {
    return dat::doubled(height);
}

std::uint32_t mix(std::uint32_t a) {
    a ^= a >> 16;
    a *= 0x7feb352dU;
    a ^= a >> 15;
    a *= 0x846ca68bU;
    a ^= a >> 16;
    return a;
}

// Value noise: a hash at each point of the integer lattice, eased in between.
double lattice(std::uint32_t seed, int ix, int iy) {
    const std::uint32_t h = mix(seed ^ mix(static_cast<std::uint32_t>(ix) * 73856093U ^
                                           static_cast<std::uint32_t>(iy) * 19349663U));
    return static_cast<double>(h) / 4294967295.0;
}

double noise(std::uint32_t seed, double x, double y) {
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    const double fx = x - ix;
    const double fy = y - iy;
    const double sx = fx * fx * (3 - 2 * fx);
    const double sy = fy * fy * (3 - 2 * fy);
    const double a = lattice(seed, ix, iy);
    const double b = lattice(seed, ix + 1, iy);
    const double c = lattice(seed, ix, iy + 1);
    const double d = lattice(seed, ix + 1, iy + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Built-up places: a few town centres with a radius in cells.
struct Town {
    int x;
    int y;
    int radius;
};

} // namespace

int sampleHeight(std::uint32_t seed, int x, int y) {
    double h = 0;
    double amplitude = 1;
    double scale = 1.0 / 512;
    for (int octave = 0; octave < 5; ++octave) {
        h += amplitude * noise(seed + static_cast<std::uint32_t>(octave), x * scale, y * scale);
        amplitude *= 0.5;
        scale *= 2;
    }
    // Around 0.97 on average; stretched so that about a fifth of the tile lies under the sea.
    const double stretched = (h - 0.75) * 9000;
    return std::clamp(static_cast<int>(stretched), -4000, 8000);
}

namespace {

// The tile whose north-west cell lies at (west, north) of the seed's terrain, named by the two
// map name numbers; `townSalt` varies the towns from tile to tile.
std::vector<std::uint8_t> makeTile(std::uint32_t seed, std::uint8_t name1, std::uint8_t name2,
                                   int west, int north, std::uint32_t townSalt) {
    std::vector<Town> towns;
    for (int i = 0; i < 14; ++i) {
        const std::uint32_t h = mix(seed * 31U + static_cast<std::uint32_t>(i) + 1000U + townSalt);
        towns.push_back({static_cast<int>(h % 1800) + 124, static_cast<int>((h >> 11) % 1800) + 124,
                         60 + static_cast<int>((h >> 22) % 100)});
    }
    DatWriter out;
    out.bytes.reserve(9u << 20);
    out.header(name1, name2, 1, CellGrid::Size);
    for (int n = 0; n < dat::TileBlockCount; ++n) {
        const auto [x0, y0] = dat::blockOrigin(n);
        int heights[dat::CellsPerBlock];
        int highest = -32768;
        for (int i = 0; i < dat::CellsPerBlock; ++i) {
            heights[i] =
                sampleHeight(seed, west + x0 + dat::cellDx(i), north + y0 + dat::cellDy(i));
            highest = std::max(highest, heights[i]);
        }
        bool town = false;
        for (const Town& t : towns) {
            const int dx = x0 + 4 - t.x;
            const int dy = y0 + 4 - t.y;
            town = town || dx * dx + dy * dy < t.radius * t.radius;
        }
        if (highest < SeaLevel) {
            // Sea: the mean sea floor of the block in layer 1, the water surface in layer 10.
            int sum = 0;
            for (int h : heights) {
                sum += h;
            }
            out.ground(static_cast<std::int16_t>(sum / dat::CellsPerBlock), SeaLevel);
        } else if (town) {
            // Buildings: layer 1 the ground, layers 2 to 9 the storeys and roofs above it.
            out.var(9, [&](int i) {
                const std::uint32_t r = mix(seed ^ static_cast<std::uint32_t>(n * 64 + i));
                const int storeys = 1 + static_cast<int>(r % 8);
                std::vector<std::uint16_t> words{stored(heights[i])};
                for (int s = 1; s <= storeys; ++s) {
                    words.push_back(
                        stored(heights[i] + 250 * s + static_cast<int>((r >> 8) % 200)));
                }
                return words;
            });
        } else {
            out.full([&heights](int i) { return stored(heights[i]); });
        }
    }
    out.finishHeader();
    return out.bytes;
}

} // namespace

std::vector<std::uint8_t> makeSampleTile(std::uint32_t seed) {
    return makeTile(seed, static_cast<std::uint8_t>(seed % 90 + 1),
                    static_cast<std::uint8_t>(seed / 90 % 90 + 1), 0, 0, 0);
}

std::vector<std::uint8_t> makeWorldSampleTile(std::uint32_t seed, int column, int row) {
    const auto salt = static_cast<std::uint32_t>(column * 256 + row + 1) * 7919U;
    return makeTile(seed, static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row),
                    column * CellGrid::Size, row * CellGrid::Size, salt);
}

} // namespace morvelin
