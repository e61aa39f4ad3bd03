#include "dat/TilePlacement.h"

namespace morvelin {

namespace {

constexpr std::uint64_t GroundBlockBytes = 2 * 3;
constexpr std::uint64_t FullBlockBytes = 2 * (1 + dat::CellsPerBlock);
// The indicator and one subindicator a cell, before the value words.
constexpr std::uint64_t VarBlockBytes = 2 * (1 + dat::CellsPerBlock);

} // namespace

MapPosition mapPosition(const TDatHeader& header) {
    return {header.mapName1, header.mapName2};
}

Placement placeByMapName(const TDatHeader& header, double cellSize) {
    const MapPosition at = mapPosition(header);
    const double side = double{CellGrid::Size} * cellSize;
    // 0 - y rather than -y, so that the first row of tiles lies at north 0 and not at -0.
    return {at.column * side, 0.0 - at.row * side, cellSize};
}

std::optional<std::uint64_t> wholeTileSize(const TDatHeader& header) {
    const std::int64_t ground = header.groundBlockCount;
    const std::int64_t fixed = header.fixedBlockCount;
    const std::int64_t varData = header.varDataCount;
    if (ground < 0 || fixed < ground || fixed > dat::TileBlockCount) {
        return std::nullopt;
    }
    const std::int64_t full = fixed - ground;
    const std::int64_t var = dat::TileBlockCount - fixed;
    const std::int64_t varWords = varData - dat::CellsPerBlock * full;
    if (varWords < 0 || (var == 0 && varWords > 0)) {
        return std::nullopt;
    }
    // At most 65,536 blocks of 130 bytes and 2^31 words: far inside 64 bits.
    return dat::HeaderSize + GroundBlockBytes * static_cast<std::uint64_t>(ground) +
           FullBlockBytes * static_cast<std::uint64_t>(full) +
           VarBlockBytes * static_cast<std::uint64_t>(var) +
           2 * static_cast<std::uint64_t>(varWords);
}

bool sizeMatchesHeader(const TDatHeader& header, std::uint64_t size) {
    const std::optional<std::uint64_t> expected = wholeTileSize(header);
    return expected && *expected == size;
}

} // namespace morvelin
