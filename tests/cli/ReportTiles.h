#pragma once

// The tiles that the tests of info, stats, probe and profile run the program on, and the values
// the word-by-word reading of the tests finds in them.

#include "dat/DatWriter.h"
#include "dat/SampleTile.h"
#include "tests/ReferenceDecoder.h"
#include "tests/TempFile.h"
#include "tests/cli/CliRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace morvelin::test {

using Json = nlohmann::ordered_json;

inline std::vector<std::uint16_t> values(std::size_t count, int value) {
    return std::vector<std::uint16_t>(count, static_cast<std::uint16_t>(2 * value));
}

// A tile whose cell (0, 3) fills layers 1 to 12.
inline DatWriter writesLayerTwelve() {
    return DatWriter().header().var(2, [](int i) { return values(i == 3 ? 12 : 1, 40 + i); });
}

// A tile cut inside a var block that has a cell of 16 values: two warnings.
inline DatWriter damaged() {
    DatWriter dat =
        DatWriter().header(3, 250, 65535, 7, -1, 12, 4).ground(1, 2).var(65535, [](int i) {
            return values(i == 0 ? 16 : 1, 4);
        });
    dat.bytes.resize(dat.bytes.size() - 7);
    return dat;
}

class ReportCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TempFolder;
        sample = folder->file("sample.dat", makeSampleTile(1));
    }
    static void TearDownTestSuite() { delete folder; }

    static inline TempFolder* folder = nullptr;
    static inline std::string sample;
};

// The tiles the probe and profile tests read, with what the word-by-word reading stores.
struct Reference {
    std::string path;
    std::vector<std::int16_t> cells = std::vector<std::int16_t>(CellGrid::ValueCount, 0);

    explicit Reference(const std::string& file) : path(file) {
        const std::string bytes = readAll(file);
        test::referenceDecode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), cells);
    }
    std::int16_t at(int x, int y, int layer) const { return cells[CellGrid::index(x, y, layer)]; }
};

} // namespace morvelin::test
