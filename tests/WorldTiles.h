#pragma once

// Small whole tiles for the tests of a world: a map name, a few hundred blocks of every kind
// from a seeded generator (var cells of up to 20 values, some NoData), and ground blocks to the
// end of the tile whose heights depend on the block and the seed. Each is under a megabyte, with
// the header's counts of the one writer, so the DAT driver opens it and the world places it.

#include "dat/DatWriter.h"

#include <cstdint>
#include <vector>

namespace morvelin::test {

inline std::vector<std::uint8_t> worldTile(int column, int row, std::uint32_t seed,
                                           int mixedBlocks = 300) {
    std::uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    DatWriter dat;
    dat.header(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
    for (int n = 0; n < dat::TileBlockCount; ++n) {
        const std::uint32_t kind = n < mixedBlocks ? next() % 3 : 0;
        if (kind == 0) {
            const auto a = static_cast<std::int16_t>(
                n < mixedBlocks ? next() % 4000
                                : (static_cast<std::uint32_t>(n) * 7 + seed * 13) % 3000);
            dat.ground(static_cast<std::int16_t>(a - 1000),
                       static_cast<std::int16_t>(n % 5 == 0 ? -32768 : n % 7));
        } else if (kind == 1) {
            dat.full([&next](int) { return static_cast<std::uint16_t>(next()); });
        } else {
            dat.var(static_cast<std::uint16_t>(1 + next() % 60), [&next](int) {
                std::vector<std::uint16_t> v(next() % 21);
                for (auto& w : v) {
                    w = static_cast<std::uint16_t>(next() % 9 == 0 ? 0x8000 : next());
                }
                return v;
            });
        }
    }
    return dat.finishHeader().bytes;
}

} // namespace morvelin::test
