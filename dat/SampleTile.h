#pragma once

#include <cstdint>
#include <vector>

namespace morvelin {

// A synthetic tile that looks like terrain and uses every kind of block: smooth hills as full
// blocks, sea as ground blocks (sea floor in layer 1, water surface in layer 10), and built-up
// places as var blocks whose cells hold the ground and one to eight storeys above it, two to nine
// layers. The same seed always gives the same bytes.
std::vector<std::uint8_t> makeSampleTile(std::uint32_t seed);

// Tile X_Y (column X, row Y, each 0 to 255) of a world made from the seed: its header names it
// X_Y, and its heights are those of the seed's terrain at the tile's place in the world, so that
// tiles of one seed with neighbouring map names meet without a seam.
std::vector<std::uint8_t> makeWorldSampleTile(std::uint32_t seed, int column, int row);

// The height of the sample's ground at cell (x, y), as the grid holds it (the file stores twice
// that in full and var blocks).
int sampleHeight(std::uint32_t seed, int x, int y);

} // namespace morvelin
