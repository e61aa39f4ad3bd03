#include "dat/TileEncoder.h"

#include "dat/DatWriter.h"
#include "grid/CellGrid.h"

#include <algorithm>

namespace morvelin {

namespace {

constexpr int Size = CellGrid::Size;
constexpr std::int16_t NoData = CellGrid::NoDataValue;

using dat::doubled;

// The lowest height a var block can hold stands in for the layers a var block must write and
// the import has no value for; every view draws it out of sight, as it draws NoData.
constexpr std::uint16_t Lowest = doubled(dat::LowestHeight);

bool allEqual(const std::int16_t* values) {
    return std::all_of(values + 1, values + dat::CellsPerBlock,
                       [&](std::int16_t v) { return v == values[0]; });
}

bool any(const std::int16_t* values, std::int16_t value) {
    return std::find(values, values + dat::CellsPerBlock, value) != values + dat::CellsPerBlock;
}

bool allAre(const std::int16_t* values, std::int16_t value) {
    return std::all_of(values, values + dat::CellsPerBlock,
                       [&](std::int16_t v) { return v == value; });
}

} // namespace

EncodedTile encodeTile(const TileHeights& heights) {
    EncodedTile tile;
    DatWriter writer;
    // A tile of full blocks, the most an import without layer 10 writes.
    writer.bytes.reserve(dat::HeaderSize + std::size_t{dat::TileBlockCount} * 130);
    writer.header(0, 0, 1, Size);
    const bool hasLayer10 = !heights.layer10.empty();
    std::int16_t first[dat::CellsPerBlock];
    std::int16_t tenth[dat::CellsPerBlock];
    std::fill(tenth, tenth + dat::CellsPerBlock, NoData);
    for (int n = 0; n < dat::TileBlockCount; ++n) {
        const auto at = static_cast<std::ptrdiff_t>(n) * dat::CellsPerBlock;
        std::copy_n(heights.layer1.begin() + at, dat::CellsPerBlock, first);
        if (hasLayer10) {
            std::copy_n(heights.layer10.begin() + at, dat::CellsPerBlock, tenth);
        }
        if (allEqual(first) && allEqual(tenth)) {
            // Ground words are stored as read, not doubled.
            writer.ground(first[0], tenth[0]);
        } else if (allAre(tenth, NoData) && !any(first, NoData)) {
            writer.full([&](int i) { return doubled(first[i]); });
        } else {
            // Layers past k stay NoData, so a cell needs only as many values as reach its
            // highest layer with a value: none, layer 1, or all ten up to layer 10.
            const std::uint16_t indicator = allAre(tenth, NoData) ? 1 : dat::GroundSecondLayer;
            writer.var(indicator, [&](int i) {
                std::vector<std::uint16_t> words;
                if (tenth[i] != NoData) {
                    words.assign(dat::GroundSecondLayer, Lowest);
                    if (first[i] != NoData) {
                        words[0] = doubled(first[i]);
                    } else {
                        ++tile.layer1Filled;
                    }
                    words[dat::GroundSecondLayer - 1] = doubled(tenth[i]);
                } else if (first[i] != NoData) {
                    words.push_back(doubled(first[i]));
                }
                return words;
            });
        }
    }
    writer.finishHeader();
    tile.bytes = std::move(writer.bytes);
    return tile;
}

} // namespace morvelin
