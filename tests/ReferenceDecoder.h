#pragma once

// The DAT reader written as plainly as it can be, to hold the real one against: the file as one
// array of bytes, every word read on its own in stream order, no buffer, no shortcut. It gives
// the report's lines and hands every value it stores to a callback; the tests and the DAT fuzzer
// share it.

#include "dat/DatFormat.h"
#include "grid/CellGrid.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morvelin::test {

struct ReferenceLoad {
    // Every line of the report after "File Name: ": the header lines, the summary, the warnings.
    std::vector<std::string> lines;
    // The blocks that received cells, a cut one included: the load's extent.
    int blocks = 0;
};

// store(block, cell, layer, value) is called once for each value the load puts into the grid,
// with the cell counted in block order (cell i at x0 + i / 8, y0 + i % 8) and the layer from 1;
// every other layer from 1 to 10 of a cell it reached holds NoDataValue, as after a reset.
template <typename Store>
ReferenceLoad referenceLoad(const std::uint8_t* bytes, std::size_t size, Store&& store) {
    const auto at = [bytes, size](std::size_t i) -> std::uint32_t {
        return i < size ? bytes[i] : 0u;
    };
    const auto u16 = [&at](std::size_t i) { return at(i) | (at(i + 1) << 8); };
    const auto s32 = [&at](std::size_t i) {
        return static_cast<std::int32_t>(at(i) | (at(i + 1) << 8) | (at(i + 2) << 16) |
                                         (at(i + 3) << 24));
    };
    const auto text = [](auto n) { return std::to_string(n); };
    const auto halved = [](std::uint16_t w) {
        return static_cast<std::int16_t>(static_cast<std::int16_t>(w) / 2);
    };

    ReferenceLoad load;
    std::vector<std::string> warnings;
    load.lines = {"Reading Header ...",
                  "Map Name: " + text(at(0)) + "_" + text(at(1)),
                  "Head1 data: " + text(u16(2)),
                  "Head2 data: " + text(u16(4)),
                  "Count of var data: " + text(s32(6)),
                  "Count of fixed blocks: " + text(s32(10)),
                  "Count of ground blocks: " + text(s32(14)),
                  "Header Done.",
                  "Reading data ..."};
    if (size < 18) {
        warnings.push_back("Warning: the header is incomplete: the file holds " + text(size) +
                           " of its 18 bytes, and the missing bytes read as 0.");
    }

    std::size_t pos = 18;
    const auto word = [&pos, size, &u16](std::uint16_t& w) {
        if (pos + 2 > size) {
            pos = size;
            return false;
        }
        w = static_cast<std::uint16_t>(u16(pos));
        pos += 2;
        return true;
    };
    std::uint16_t maxIndicator = 0;
    std::uint16_t maxSub = 0;
    std::uint32_t var = 0;
    std::uint32_t fixed = 0;
    std::uint32_t ground = 0;
    std::uint64_t overfull = 0;
    for (int n = 0; pos < size; ++n) {
        const std::size_t start = pos;
        const std::string cut = "Warning: the file ends inside block " + text(n) +
                                " (counting from 0), which starts at byte offset " + text(start) +
                                "; decoding stopped there.";
        if (n == 65536) {
            const std::size_t left = size - start;
            warnings.push_back("Warning: the tile is full after 65536 blocks; " + text(left) +
                               (left == 1 ? " byte" : " bytes") + " from byte offset " +
                               text(start) + " on " + (left == 1 ? "was" : "were") +
                               " left unread.");
            break;
        }
        std::uint16_t indicator = 0;
        if (!word(indicator)) {
            warnings.push_back(cut);
            break;
        }
        load.blocks = n + 1;
        if (indicator > maxIndicator) {
            maxIndicator = indicator;
        }
        bool whole = true;
        if (indicator == 0) {
            ++ground;
            ++fixed;
            std::uint16_t a = 0;
            std::uint16_t b = 0;
            const bool hasA = word(a);
            const bool hasB = hasA && word(b);
            for (int i = 0; i < 64; ++i) {
                if (hasA) {
                    store(n, i, 1, static_cast<std::int16_t>(a));
                }
                if (hasB) {
                    store(n, i, 10, static_cast<std::int16_t>(b));
                }
            }
            whole = hasB;
        } else if (indicator == 64) {
            ++fixed;
            var += 64;
            for (int i = 0; i < 64 && whole; ++i) {
                std::uint16_t w = 0;
                whole = word(w);
                if (whole) {
                    store(n, i, 1, halved(w));
                }
            }
        } else {
            for (int i = 0; i < 64 && whole; ++i) {
                std::uint16_t k = 0;
                whole = word(k);
                if (!whole) {
                    break;
                }
                if (k > maxSub) {
                    maxSub = k;
                }
                if (k > 15) {
                    ++overfull;
                }
                for (int j = 0; j < k && whole; ++j) {
                    std::uint16_t w = 0;
                    whole = word(w);
                    if (whole) {
                        ++var;
                        if (j < 15) {
                            store(n, i, j + 1, halved(w));
                        }
                    }
                }
            }
        }
        if (!whole) {
            warnings.push_back(cut);
            break;
        }
    }
    if (overfull > 0) {
        warnings.push_back("Warning: " + text(overfull) +
                           (overfull == 1 ? " cell had" : " cells had") +
                           " more than 15 values; the values past the 15th were dropped.");
    }
    const auto shown = [&text](std::uint32_t count) {
        return text(static_cast<std::int32_t>(count));
    };
    const std::vector<std::string> summary = {"Reading and Parsing Done.",
                                              "Maximum indictor: " + text(maxIndicator),
                                              "Maximum subindictor: " + text(maxSub),
                                              "Count of var data: " + shown(var),
                                              "Count of fixed blocks: " + shown(fixed),
                                              "Count of ground blocks: " + shown(ground)};
    load.lines.insert(load.lines.end(), summary.begin(), summary.end());
    load.lines.insert(load.lines.end(), warnings.begin(), warnings.end());
    return load;
}

template <typename Store>
ReferenceLoad referenceLoad(const std::vector<std::uint8_t>& bytes, Store&& store) {
    return referenceLoad(bytes.data(), bytes.size(), std::forward<Store>(store));
}

// The reference load into a flat copy of the grid: layers 1 to 10 of every cell reset first,
// then every value the load stores.
inline void referenceDecode(const std::vector<std::uint8_t>& bytes,
                            std::vector<std::int16_t>& cells) {
    for (std::size_t c = 0; c < CellGrid::CellCount; ++c) {
        for (int layer = 0; layer < CellGrid::ResetLayers; ++layer) {
            cells[c * CellGrid::Layers + static_cast<std::size_t>(layer)] = CellGrid::NoDataValue;
        }
    }
    referenceLoad(bytes, [&cells](int block, int i, int layer, std::int16_t v) {
        const dat::BlockOrigin o = dat::blockOrigin(block);
        cells[CellGrid::index(o.x0 + dat::cellDx(i), o.y0 + dat::cellDy(i), layer)] = v;
    });
}

} // namespace morvelin::test
