// Damaged files: each must load without a crash, say what is wrong in its warning lines, and
// leave every cell before the damage as an undamaged file would.

#include "DatBytes.h"
#include "DatReader.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace morvelin {
namespace {

using test::DatBytes;
using test::TempFile;
using Lines = std::vector<std::string>;

// One grid is shared by every test and every load here, so the checks on blocks past a cut rely on
// a load leaving those cells at NoDataValue rather than keeping the previous load's values.
CellGrid& grid() {
    static CellGrid cells;
    return cells;
}

// Writes the bytes to a temporary file, loads it into the shared grid and returns only the report
// lines; the header is thrown away.
Lines loadBytes(const std::vector<std::uint8_t>& bytes) {
    TempFile file(bytes);
    TDatHeader header;
    return loadDat(file.path(), grid(), header);
}

std::vector<std::string> warningsOf(const Lines& lines) {
    std::vector<std::string> warnings;
    for (const std::string& line : lines) {
        // rfind from position 0 matches only at the start, so this keeps lines that begin with
        // "Warning: ".
        if (line.rfind("Warning: ", 0) == 0) {
            warnings.push_back(line);
        }
    }
    return warnings;
}

// Layers 1 to 10 of the cells of block n, in block order.
std::vector<std::int16_t> blockCells(int n) {
    std::vector<std::int16_t> values;
    for (int i = 0; i < 64; ++i) {
        for (int layer = 1; layer <= 10; ++layer) {
            // Blocks fill a column of 256 blocks before moving right: block 257, cell 9 reads x =
            // 8 + 1, y = 8 + 1. The result has 64 × 10 = 640 values.
            values.push_back(grid().read(8 * (n / 256) + i / 8, 8 * (n % 256) + i % 8, layer));
        }
    }
    return values;
}

TEST(DamagedFiles, CutAtEveryByteKeepsTheBlocksBeforeTheCut) {
    // A ground, a full, a var and another ground block; the start of each, in bytes.
    DatBytes dat;
    dat.header().ground(-7, 9).full([](int i) { return 3 * i - 50; }).var(5, [](int i) {
        return std::vector<std::uint16_t>(static_cast<std::size_t>(i % 4),
                                          static_cast<std::uint16_t>(20 + i));
    });
    dat.ground(1, 2);
    const std::size_t starts[] = {18, 24, 154, 154 + 2 + 64 * 2 + 2 * (16 * (0 + 1 + 2 + 3)), 0};
    ASSERT_EQ(dat.bytes.size(), starts[3] + 6);
    // The whole file is loaded once to record each block's cells as the reference.
    loadBytes(dat.bytes);
    std::vector<std::vector<std::int16_t>> whole;
    for (int n = 0; n < 4; ++n) {
        whole.push_back(blockCells(n));
    }
    // Cuts shorter than the 18-byte header give a header warning instead, so they start here.
    for (std::size_t length = 18; length < dat.bytes.size(); ++length) {
        const std::vector<std::uint8_t> cut(
            dat.bytes.begin(), dat.bytes.begin() + static_cast<std::ptrdiff_t>(length));
        const Lines lines = loadBytes(cut);
        int complete = 0;
        // Counts the blocks that end within the cut. Length 100: 24 ≤ 100 but 154 > 100, so
        // complete is 1 and block 1 is the cut one.
        while (complete < 4 && starts[complete + 1] != 0 && starts[complete + 1] <= length) {
            ++complete;
        }
        // A cut exactly between blocks is a normal end and must give no warning.
        const bool atBoundary = length == starts[complete];
        const std::vector<std::string> warnings = warningsOf(lines);
        if (atBoundary) {
            EXPECT_TRUE(warnings.empty()) << length;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << length;
            EXPECT_EQ(warnings[0],
                      "Warning: the file ends inside block " + std::to_string(complete) +
                          " (counting from 0), which starts at byte offset " +
                          std::to_string(starts[complete]) + "; decoding stopped there.");
        }
        for (int n = 0; n < complete; ++n) {
            EXPECT_EQ(blockCells(n), whole[static_cast<std::size_t>(n)])
                << length << " block " << n;
        }
        // Block complete itself is skipped, since the words read before the cut may have been
        // stored.
        for (int n = complete + 1; n < 4; ++n) {
            EXPECT_EQ(blockCells(n), std::vector<std::int16_t>(640, CellGrid::NoDataValue))
                << length;
        }
    }
}

TEST(DamagedFiles, ExtremeCountsAndIndicators) {
    struct Row {
        const char* name;
        DatBytes dat;
        std::string maxIndicator;
        std::string maxSubindicator;
        std::vector<std::string> warnings;
    };
    // Cell 0 gets 16 values, one past the 15 a cell keeps.
    const auto sixteen = [](int i) {
        return i == 0 ? std::vector<std::uint16_t>(16, 2) : std::vector<std::uint16_t>{};
    };
    // Indicator 7, cell 0's count 65535, the values 0 to 65534, then zero counts for cells 1 to
    // 63.
    DatBytes hugeCount;
    hugeCount.header().word(7).word(65535);
    for (int i = 0; i < 65535; ++i) {
        hugeCount.word(static_cast<std::uint16_t>(i));
    }
    for (int i = 1; i < 64; ++i) {
        hugeCount.word(0);
    }
    const Row rows[] = {
        {"subindicator 16",
         DatBytes().header().var(3, sixteen),
         "3",
         "16",
         {"Warning: 1 cell had more than 15 values; the values past the 15th were dropped."}},
        {"subindicator 65535",
         hugeCount,
         "7",
         "65535",
         {"Warning: 1 cell had more than 15 values; the values past the 15th were dropped."}},
        {"subindicator 65535 cut short",
         DatBytes().header().word(7).word(65535).word(8),
         "7",
         "65535",
         {"Warning: the file ends inside block 0 (counting from 0), which starts at byte offset "
          "18; decoding stopped there.",
          "Warning: 1 cell had more than 15 values; the values past the 15th were dropped."}},
        {"indicator 65535",
         DatBytes().header().var(65535, [](int) { return std::vector<std::uint16_t>{}; }),
         "65535",
         "0",
         {}},
    };
    for (const Row& row : rows) {
        const Lines lines = loadBytes(row.dat.bytes);
        // The misspelt "indictor" is the report text as loadDat writes it.
        EXPECT_EQ(lines.at(11), "Maximum indictor: " + row.maxIndicator) << row.name;
        EXPECT_EQ(lines.at(12), "Maximum subindictor: " + row.maxSubindicator) << row.name;
        EXPECT_EQ(warningsOf(lines), row.warnings) << row.name;
    }
    loadBytes(hugeCount.bytes);
    for (int layer = 1; layer <= 15; ++layer) {
        // Only the first 15 words are kept, each halved: layer 4 holds word 3, that is 1.
        EXPECT_EQ(grid().read(0, 0, layer), (layer - 1) / 2) << layer;
    }
    // Cell 1 had a count of 0, so it keeps NoDataValue.
    EXPECT_EQ(grid().read(0, 1, 1), CellGrid::NoDataValue);
}

TEST(DamagedFiles, AGigabyteOfZerosStopsWhenTheTileIsFull) {
    // Zeros make ground blocks of A = B = 0; the tile is full after 393,234 bytes and the rest of
    // the sparse file is left unread, so this takes no longer than one tile.
    TempFile file(std::vector<std::uint8_t>{});
    // Truncate makes a 1 GiB file without writing any data; the unread rest is size − (18 + 65536
    // × 6).
    constexpr off_t size = off_t{1} << 30;
    ASSERT_EQ(truncate(file.path().c_str(), size), 0);
    TDatHeader header;
    const Lines lines = loadDat(file.path(), grid(), header);
    // 256 × 256 = 65536 blocks fill the tile.
    EXPECT_EQ(lines.at(14), "Count of fixed blocks: 65536");
    EXPECT_EQ(lines.at(15), "Count of ground blocks: 65536");
    EXPECT_EQ(warningsOf(lines),
              std::vector<std::string>{"Warning: the tile is full after 65536 blocks; " +
                                       std::to_string(size - 393234) +
                                       " bytes from byte offset 393234 on were left unread."});
    EXPECT_EQ(grid().read(2047, 2047, 1), 0);
    // Cell (2047, 2047) is in the last block; a ground block stores layers 1 and 10 only, so layer
    // 2 stays NoDataValue.
    EXPECT_EQ(grid().read(2047, 2047, 2), CellGrid::NoDataValue);
}

// Every file in the folder of damaged files (among them each input a fuzzer ever crashed on)
// loads to the end with its report.
TEST(DamagedFiles, TheCollectedDamagedFilesAllLoad) {
    const std::string folder = MORVELIN_DAMAGED_DIR;
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    int loaded = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Requiring at least 5 characters skips "." and ".." and any bare ".dat".
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".dat") != 0) {
            continue;
        }
        TDatHeader header;
        const Lines lines = loadDat(folder + "/" + name, grid(), header);
        EXPECT_GE(lines.size(), 16u) << name;
        EXPECT_EQ(lines.at(10), "Reading and Parsing Done.") << name;
        ++loaded;
    }
    closedir(dir);
    // Fails if the folder held no .dat file, so the test cannot pass without loading anything.
    EXPECT_GT(loaded, 0);
}

TEST(DamagedFiles, AWriteJustPastTheGridStopsTheProgram) {
    // Column 2048 is one past the last index, 2047; the store must end the process.
    EXPECT_DEATH(grid().store(2048, 0, 1, 7), "");
}

} // namespace
} // namespace morvelin
