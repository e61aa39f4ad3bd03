#pragma once

#include <cstdint>
#include <vector>

namespace morvelin {

// A synthetic tile that looks like terrain and uses every kind of block: smooth hills as full
// blocks, sea and flat ground as ground blocks, and built-up places as var blocks of nine
// layers. The same seed always gives the same bytes.
std::vector<std::uint8_t> makeSampleTile(std::uint32_t seed);

// The height, in stored units, of the sample's ground at cell (x, y).
int sampleHeight(std::uint32_t seed, int x, int y);

} // namespace morvelin
