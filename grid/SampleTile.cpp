/*
 * Builds a synthetic tile as bytes. sampleHeight sums five octaves of hashed value noise into a
 * clamped height. makeSampleTile walks the tile in blocks of 8 x 8 cells and writes each block as
 * sea, town or full terrain, from its heights and from town circles hashed from the seed. Block
 * data follows a zeroed header region, whose counts are gathered during the walk and written over
 * it last.
 */
#include "SampleTile.h"

#include "CellGrid.h"
#include "DatReader.h"

#include <algorithm>
#include <cmath>

namespace morvelin {

namespace {

constexpr int SeaLevel = 0;

// Every random choice in the sample comes from this hash, so one seed always gives the same bytes.
std::uint32_t mix(std::uint32_t a) {
    a ^= a >> 16;
    a *= 0x7feb352dU;
    a ^= a >> 15;
    a *= 0x846ca68bU;
    a ^= a >> 16;
    return a;
}

// Value noise on a lattice of `cell` cells: a hash at each lattice point, eased in between.
double lattice(std::uint32_t seed, int ix, int iy) {
    const std::uint32_t h = mix(seed ^ mix(static_cast<std::uint32_t>(ix) * 73856093U ^
                                           static_cast<std::uint32_t>(iy) * 19349663U));
    // Dividing by the largest uint32 puts the value in 0 to 1 inclusive.
    return static_cast<double>(h) / 4294967295.0;
}

double noise(std::uint32_t seed, double x, double y) {
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    const double fx = x - ix;
    const double fy = y - iy;
    // Smoothstep, 3f² - 2f³, has zero slope at both ends, so neighbouring lattice squares join
    // without creases; fx = 0.5 gives sx = 0.5.
    const double sx = fx * fx * (3 - 2 * fx);
    const double sy = fy * fy * (3 - 2 * fy);
    const double a = lattice(seed, ix, iy);
    const double b = lattice(seed, ix + 1, iy);
    const double c = lattice(seed, ix, iy + 1);
    const double d = lattice(seed, ix + 1, iy + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

struct Writer {
    std::vector<std::uint8_t> bytes;
    void word(int value) {
        const auto w = static_cast<std::uint16_t>(value);
        bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    void dword(std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        word(static_cast<int>(u & 0xFFFF));
        word(static_cast<int>(u >> 16));
    }
};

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
    // Each octave halves the amplitude, doubles the frequency and shifts the seed, so the sum runs
    // from 0 to 1.9375.
    for (int octave = 0; octave < 5; ++octave) {
        h += amplitude * noise(seed + static_cast<std::uint32_t>(octave), x * scale, y * scale);
        amplitude *= 0.5;
        scale *= 2;
    }
    // Around 0.97 on average; stretched so that about a fifth of the tile lies under the sea.
    const double stretched = (h - 0.75) * 9000;
    // h = 0.75 gives 0, sea level; h = 0 gives -6750, clamped to -4000; h = 1.9375 gives 10687,
    // clamped to 8000.
    return std::clamp(static_cast<int>(stretched), -4000, 8000);
}

std::vector<std::uint8_t> makeSampleTile(std::uint32_t seed) {
    std::vector<Town> towns;
    // Centres run from 124 to 1923 on both axes, radii from 60 to 159 cells.
    for (int i = 0; i < 14; ++i) {
        const std::uint32_t h = mix(seed * 31U + static_cast<std::uint32_t>(i) + 1000U);
        towns.push_back({static_cast<int>(h % 1800) + 124, static_cast<int>((h >> 11) % 1800) + 124,
                         60 + static_cast<int>((h >> 22) % 100)});
    }
    Writer out;
    out.bytes.reserve(9u << 20);
    // These zero bytes hold the place of the header, which is copied over them at the end.
    out.bytes.resize(DatHeaderSize);
    std::int32_t varData = 0;
    std::int32_t fixedBlocks = 0;
    std::int32_t groundBlocks = 0;
    // Column-major: n / 256 steps along x, n % 256 along y, so block 257 starts at cell (8, 8).
    for (int n = 0; n < BlockCount; ++n) {
        const int x0 = 8 * (n / 256);
        const int y0 = 8 * (n % 256);
        int heights[64];
        int highest = -32768;
        for (int i = 0; i < 64; ++i) {
            heights[i] = sampleHeight(seed, x0 + i / 8, y0 + i % 8);
            highest = std::max(highest, heights[i]);
        }
        bool town = false;
        for (const Town& t : towns) {
            const int dx = x0 + 4 - t.x;
            const int dy = y0 + 4 - t.y;
            // A block is built up when its centre cell lies strictly inside any town's circle.
            town = town || dx * dx + dy * dy < t.radius * t.radius;
        }
        // Tested before the town case, so a town over water stays sea.
        if (highest < SeaLevel) {
            // Sea: the mean sea floor of the block in layer 1, the water surface in layer 10.
            int sum = 0;
            for (int h : heights) {
                sum += h;
            }
            out.word(0);
            out.word(sum / 64);
            out.word(SeaLevel);
            // Sea blocks count as both fixed and ground blocks; town blocks count as neither.
            ++fixedBlocks;
            ++groundBlocks;
        } else if (town) {
            // Buildings: layer 1 the ground, layers 2 to 9 the storeys and roofs above it.
            out.word(9);
            for (int i = 0; i < 64; ++i) {
                const std::uint32_t r = mix(seed ^ static_cast<std::uint32_t>(n * 64 + i));
                // The low bits give 1 to 8 storeys; bits 8 and up give the storey offset, 0 to
                // 199.
                const int storeys = 1 + static_cast<int>(r % 8);
                const int layers = 1 + storeys;
                out.word(layers);
                out.word(2 * heights[i]);
                for (int s = 1; s < layers; ++s) {
                    // Ground 100 with offset 37 gives storeys at 2 * (100 + 250 + 37) = 774, then
                    // 1274.
                    out.word(2 * (heights[i] + 250 * s + static_cast<int>((r >> 8) % 200)));
                }
                varData += layers;
            }
        } else {
            out.word(64);
            for (int h : heights) {
                out.word(2 * h);
            }
            ++fixedBlocks;
            varData += 64;
        }
    }
    Writer header;
    // Seed 100 gives 11 and 2; each byte runs from 1 to 90.
    header.bytes.push_back(static_cast<std::uint8_t>(seed % 90 + 1));
    header.bytes.push_back(static_cast<std::uint8_t>(seed / 90 % 90 + 1));
    header.word(1);
    header.word(2048);
    header.dword(varData);
    header.dword(fixedBlocks);
    header.dword(groundBlocks);
    // Runs after the walk, once varData and the two block counts are final.
    std::copy(header.bytes.begin(), header.bytes.end(), out.bytes.begin());
    return out.bytes;
}

} // namespace morvelin
