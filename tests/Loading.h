#pragma once

#include "dat/DatReader.h"
#include "dat/DatWriter.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvelin::test {

using Lines = std::vector<std::string>;

// One grid for the whole test program, as in the window: every load overwrites it in place.
inline CellGrid& sharedGrid() {
    static CellGrid grid;
    return grid;
}

// Loads the bytes into the shared grid and gives the report without its "File Name: " line.
inline Lines load(const std::vector<std::uint8_t>& bytes, TDatHeader* header = nullptr) {
    TempFile file(bytes);
    TDatHeader local;
    Lines lines = loadDat(file.path(), sharedGrid(), header ? *header : local);
    EXPECT_EQ(lines.at(0), "File Name: " + file.path());
    lines.erase(lines.begin());
    return lines;
}

inline Lines load(const DatWriter& dat, TDatHeader* header = nullptr) {
    return load(dat.bytes, header);
}

// Blocks of every kind with var cells of 0 to 20 values, from a seeded generator, so that
// blocks and runs of value words straddle the boundaries of the reader's buffer many times over
// and some cells hold more than 15 values. With `noDataOneIn`, about one var value in that many
// is NoData.
inline std::vector<std::uint8_t> mixedTile(int blocks, std::uint32_t seed,
                                           std::uint32_t noDataOneIn = 0) {
    std::uint32_t state = seed;
    const auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    DatWriter dat;
    dat.header();
    for (int n = 0; n < blocks; ++n) {
        const std::uint32_t kind = next() % 3;
        if (kind == 0) {
            dat.ground(static_cast<std::int16_t>(next()), static_cast<std::int16_t>(next()));
        } else if (kind == 1) {
            dat.full([&next](int) { return static_cast<std::uint16_t>(next()); });
        } else {
            dat.var(static_cast<std::uint16_t>(1 + next() % 60), [&next, noDataOneIn](int) {
                std::vector<std::uint16_t> v(next() % 21);
                for (auto& w : v) {
                    w = static_cast<std::uint16_t>(
                        noDataOneIn != 0 && next() % noDataOneIn == 0 ? 0x8000 : next());
                }
                return v;
            });
        }
    }
    return dat.bytes;
}

// The six summary lines of a load with these counts.
inline Lines summary(int maxIndicator, int maxSub, int var, int fixed, int ground) {
    return {"Reading and Parsing Done.",
            "Maximum indictor: " + std::to_string(maxIndicator),
            "Maximum subindictor: " + std::to_string(maxSub),
            "Count of var data: " + std::to_string(var),
            "Count of fixed blocks: " + std::to_string(fixed),
            "Count of ground blocks: " + std::to_string(ground)};
}

inline Lines tail(const Lines& lines, std::size_t from) {
    return Lines(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
}

} // namespace morvelin::test
