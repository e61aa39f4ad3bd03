// Damaged files: each must load without a crash, say what is wrong in its warning lines, and
// leave every cell before the damage as an undamaged file would.

#include "base/Error.h"
#include "dat/DatReader.h"
#include "tests/Loading.h"
#include "tests/ReferenceDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelin {
namespace {

using namespace test;

CellGrid& grid() {
    return sharedGrid();
}

Lines loadBytes(const std::vector<std::uint8_t>& bytes) {
    TempFile file(bytes);
    TDatHeader header;
    return loadDat(file.path(), grid(), header);
}

std::vector<std::string> warningsOf(const Lines& lines) {
    std::vector<std::string> warnings;
    for (const std::string& line : lines) {
        if (line.rfind("Warning: ", 0) == 0) {
            warnings.push_back(line);
        }
    }
    return warnings;
}

constexpr std::int16_t NoData = CellGrid::NoDataValue;

// Layers 1 to 10 of the cells of block n, in block order.
std::vector<std::int16_t> blockCells(int n) {
    std::vector<std::int16_t> values;
    for (int i = 0; i < 64; ++i) {
        for (int layer = 1; layer <= 10; ++layer) {
            const dat::BlockOrigin origin = dat::blockOrigin(n);
            values.push_back(
                grid().read(origin.x0 + dat::cellDx(i), origin.y0 + dat::cellDy(i), layer));
        }
    }
    return values;
}

TEST(DamagedFiles, CutAtEveryByteKeepsTheBlocksBeforeTheCut) {
    // A ground, a full, a var and another ground block; the start of each, in bytes.
    DatWriter dat;
    dat.header().ground(-7, 9).full([](int i) { return 3 * i - 50; }).var(5, [](int i) {
        return std::vector<std::uint16_t>(static_cast<std::size_t>(i % 4),
                                          static_cast<std::uint16_t>(20 + i));
    });
    dat.ground(1, 2);
    const std::size_t starts[] = {18, 24, 154, 154 + 2 + 64 * 2 + 2 * (16 * (0 + 1 + 2 + 3)), 0};
    ASSERT_EQ(dat.bytes.size(), starts[3] + 6);
    loadBytes(dat.bytes);
    std::vector<std::vector<std::int16_t>> whole;
    for (int n = 0; n < 4; ++n) {
        whole.push_back(blockCells(n));
    }
    for (std::size_t length = 18; length < dat.bytes.size(); ++length) {
        const std::vector<std::uint8_t> cut(
            dat.bytes.begin(), dat.bytes.begin() + static_cast<std::ptrdiff_t>(length));
        const Lines lines = loadBytes(cut);
        int complete = 0;
        while (complete < 4 && starts[complete + 1] != 0 && starts[complete + 1] <= length) {
            ++complete;
        }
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
        for (int n = complete + 1; n < 4; ++n) {
            EXPECT_EQ(blockCells(n), std::vector<std::int16_t>(640, CellGrid::NoDataValue))
                << length;
        }
    }
}

TEST(DamagedFiles, ExtremeCountsAndIndicators) {
    struct Row {
        const char* name;
        DatWriter dat;
        std::string maxIndicator;
        std::string maxSubindicator;
        std::vector<std::string> warnings;
    };
    const auto sixteen = [](int i) {
        return i == 0 ? std::vector<std::uint16_t>(16, 2) : std::vector<std::uint16_t>{};
    };
    DatWriter hugeCount;
    hugeCount.header().word(7).word(65535);
    for (int i = 0; i < 65535; ++i) {
        hugeCount.word(static_cast<std::uint16_t>(i));
    }
    for (int i = 1; i < 64; ++i) {
        hugeCount.word(0);
    }
    const Row rows[] = {
        {"subindicator 16",
         DatWriter().header().var(3, sixteen),
         "3",
         "16",
         {"Warning: 1 cell had more than 15 values; the values past the 15th were dropped."}},
        {"subindicator 65535",
         hugeCount,
         "7",
         "65535",
         {"Warning: 1 cell had more than 15 values; the values past the 15th were dropped."}},
        {"subindicator 65535 cut short",
         DatWriter().header().word(7).word(65535).word(8),
         "7",
         "65535",
         {"Warning: the file ends inside block 0 (counting from 0), which starts at byte offset "
          "18; decoding stopped there.",
          "Warning: 1 cell had more than 15 values; the values past the 15th were dropped."}},
        {"indicator 65535",
         DatWriter().header().var(65535, [](int) { return std::vector<std::uint16_t>{}; }),
         "65535",
         "0",
         {}},
    };
    for (const Row& row : rows) {
        const Lines lines = loadBytes(row.dat.bytes);
        EXPECT_EQ(lines.at(11), "Maximum indictor: " + row.maxIndicator) << row.name;
        EXPECT_EQ(lines.at(12), "Maximum subindictor: " + row.maxSubindicator) << row.name;
        EXPECT_EQ(warningsOf(lines), row.warnings) << row.name;
    }
    loadBytes(hugeCount.bytes);
    for (int layer = 1; layer <= 15; ++layer) {
        EXPECT_EQ(grid().read(0, 0, layer), (layer - 1) / 2) << layer;
    }
    EXPECT_EQ(grid().read(0, 1, 1), CellGrid::NoDataValue);
}

TEST(DamagedFiles, AGigabyteOfZerosStopsWhenTheTileIsFull) {
    // Zeros make ground blocks of A = B = 0; the tile is full after 393,234 bytes and the rest of
    // the sparse file is left unread, so this takes no longer than one tile.
    TempFile file(std::vector<std::uint8_t>{});
    constexpr off_t size = off_t{1} << 30;
    ASSERT_EQ(truncate(file.path().c_str(), size), 0);
    TDatHeader header;
    const Lines lines = loadDat(file.path(), grid(), header);
    EXPECT_EQ(lines.at(14), "Count of fixed blocks: 65536");
    EXPECT_EQ(lines.at(15), "Count of ground blocks: 65536");
    EXPECT_EQ(warningsOf(lines),
              std::vector<std::string>{"Warning: the tile is full after 65536 blocks; " +
                                       std::to_string(size - 393234) +
                                       " bytes from byte offset 393234 on were left unread."});
    EXPECT_EQ(grid().read(2047, 2047, 1), 0);
    EXPECT_EQ(grid().read(2047, 2047, 2), CellGrid::NoDataValue);
}

// The folder of damaged files holds each input that ever troubled the reader, a fuzzer's
// findings among them; it is the source, and the fuzzers take it into their seed corpus. Each
// file loads to the end of its report with exactly these warnings.
// The damaged tiles kept in tests/data/damaged/, each a fault of its own (many found by the
// fuzzers), with the warnings a load must give. Every one must load cleanly and count as it loads.
struct CollectedTile {
    const char* file;
    std::vector<std::string> warnings;
};

const std::vector<CollectedTile>& collectedTiles() {
    static const std::string cutAtStart =
        "Warning: the file ends inside block 0 (counting from 0), which starts at byte offset 18; "
        "decoding stopped there.";
    static const std::string overfull =
        "Warning: 1 cell had more than 15 values; the values past the 15th were dropped.";
    static const std::vector<CollectedTile> tiles = {
        {"cut-full.dat", {cutAtStart}},
        // The file ends in a ground block's two words, after its indicator and one byte.
        {"cut-ground.dat", {cutAtStart}},
        // A var block whose indicator is the last word: no cell's count follows.
        {"cut-var-after-indicator.dat", {cutAtStart}},
        // A var cell announces four values and the file ends among them.
        {"cut-var-in-values.dat", {cutAtStart}},
        {"half-word.dat",
         {"Warning: the file ends inside block 1 (counting from 0), which starts at byte offset "
          "24; decoding stopped there."}},
        {"indicator-65535.dat", {}},
        {"short-header.dat",
         {"Warning: the header is incomplete: the file holds 9 of its 18 bytes, and the missing "
          "bytes read as 0."}},
        {"subindicator-16.dat", {overfull}},
        {"subindicator-65535.dat", {cutAtStart, overfull}},
    };
    return tiles;
}

TEST(DamagedFiles, TheCollectedDamagedFilesGiveTheirWarnings) {
    for (const CollectedTile& row : collectedTiles()) {
        TDatHeader header;
        const Lines lines =
            loadDat(std::string(MORVELIN_DAMAGED_DIR) + "/" + row.file, grid(), header);
        ASSERT_GE(lines.size(), 16u) << row.file;
        EXPECT_EQ(lines.at(10), "Reading and Parsing Done.") << row.file;
        EXPECT_EQ(warningsOf(lines), row.warnings) << row.file;
    }
}

TEST(DatDamage, ShortHeaderReadsMissingBytesAsZeroNotAsTheLastHeader) {
    TDatHeader header;
    load(DatWriter().header(9, 9, 9, 9, 9, 9, 9), &header);
    for (std::size_t length = 0; length < dat::HeaderSize; ++length) {
        DatWriter dat;
        dat.header(45, 7, 0x0102, 0x0304, 0x05060708, 0x0A0B0C0D, 0x01020304);
        dat.bytes.resize(length);
        const Lines lines = load(dat, &header);
        ASSERT_EQ(lines.size(), 16u) << length;
        EXPECT_EQ(lines[1], length >= 2   ? "Map Name: 45_7"
                            : length == 1 ? "Map Name: 45_0"
                                          : "Map Name: 0_0");
        EXPECT_EQ(lines[2], length >= 4   ? "Head1 data: 258"
                            : length == 3 ? "Head1 data: 2"
                                          : "Head1 data: 0");
        // The last field lacks its high byte: 0x01020304 cut to 0x020304.
        EXPECT_EQ(lines[6], length == 17   ? "Count of ground blocks: 131844"
                            : length == 16 ? "Count of ground blocks: 772"
                            : length == 15 ? "Count of ground blocks: 4"
                                           : "Count of ground blocks: 0")
            << length;
        EXPECT_EQ(Lines(lines.begin() + 9, lines.begin() + 15), summary(0, 0, 0, 0, 0));
        EXPECT_EQ(lines[15], "Warning: the header is incomplete: the file holds " +
                                 std::to_string(length) +
                                 " of its 18 bytes, and the missing "
                                 "bytes read as 0.");
    }
}

TEST(DatDamage, FileEndingInsideABlockKeepsEveryCompleteWord) {
    CellGrid& grid = sharedGrid();
    // Two whole ground blocks, then a full block cut after ten values and half a word.
    DatWriter dat;
    dat.header().ground(5, 6).ground(7, 8).word(64);
    for (int i = 0; i < 10; ++i) {
        dat.word(static_cast<std::uint16_t>(2 * (i + 1)));
    }
    dat.byte(0x7F);
    const Lines lines = load(dat);
    Lines expected = summary(64, 0, 64, 3, 2);
    expected.push_back("Warning: the file ends inside block 2 (counting from 0), which starts at "
                       "byte offset 30; decoding stopped there.");
    EXPECT_EQ(tail(lines, 9), expected);
    EXPECT_EQ(grid.read(0, 15, 1), 7);
    EXPECT_EQ(grid.read(0, 16, 1), 1);
    EXPECT_EQ(grid.read(1, 17, 1), 10);
    EXPECT_EQ(grid.read(1, 18, 1), NoData);
    EXPECT_EQ(grid.read(7, 23, 1), NoData);
    EXPECT_EQ(grid.read(0, 24, 1), NoData);
}

TEST(DatDamage, CutGroundAndVarBlocksAndALoneTrailingByte) {
    struct Row {
        const char* name;
        DatWriter dat;
        std::string warning;
    };
    const Row rows[] = {
        {"ground block without B", DatWriter().header().word(0).word(33),
         "Warning: the file ends inside block 0 (counting from 0), which starts at byte offset "
         "18; decoding stopped there."},
        {"var block cut in a value", DatWriter().header().word(3).word(2).word(80),
         "Warning: the file ends inside block 0 (counting from 0), which starts at byte offset "
         "18; decoding stopped there."},
        {"one byte after a whole block", DatWriter().header().fullOf(4).byte(1),
         "Warning: the file ends inside block 1 (counting from 0), which starts at byte offset "
         "148; decoding stopped there."},
    };
    for (const Row& row : rows) {
        const Lines lines = load(row.dat);
        ASSERT_EQ(lines.size(), 16u) << row.name;
        EXPECT_EQ(lines[15], row.warning) << row.name;
    }
    CellGrid& grid = sharedGrid();
    load(rows[0].dat);
    EXPECT_EQ(grid.read(7, 7, 1), 33);
    EXPECT_EQ(grid.read(7, 7, 10), NoData);
    load(rows[1].dat);
    EXPECT_EQ(grid.read(0, 0, 1), 40);
    EXPECT_EQ(grid.read(0, 0, 2), NoData);
    load(rows[2].dat);
    EXPECT_EQ(grid.read(0, 0, 1), 2);
    EXPECT_EQ(grid.read(0, 8, 1), NoData);
}

TEST(DatDamage, MoreBlocksThanTheTileHoldsStopsWhenTheTileIsFull) {
    CellGrid& grid = sharedGrid();
    DatWriter dat;
    dat.header();
    for (int n = 0; n < dat::TileBlockCount - 1; ++n) {
        dat.ground(1, 1);
    }
    dat.ground(2, 3).fullOf(100).ground(9, 9);
    const Lines lines = load(dat);
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(tail(lines, 9)[1], "Maximum indictor: 0");
    EXPECT_EQ(tail(lines, 9)[4], "Count of fixed blocks: 65536");
    EXPECT_EQ(tail(lines, 9)[5], "Count of ground blocks: 65536");
    EXPECT_EQ(lines[15], "Warning: the tile is full after 65536 blocks; 136 bytes from byte "
                         "offset 393234 on were left unread.");
    EXPECT_EQ(grid.read(2047, 2047, 1), 2);
    EXPECT_EQ(grid.read(2040, 2040, 10), 3);
    EXPECT_EQ(grid.read(2039, 2047, 1), 1);
}

TEST(DatDamage, MoreThanFifteenValuesInACellAreReadButNotStored) {
    CellGrid& grid = sharedGrid();
    const auto values = [](int i) {
        if (i == 0) {
            std::vector<std::uint16_t> v;
            for (std::uint16_t k = 1; k <= 17; ++k) {
                v.push_back(static_cast<std::uint16_t>(2 * k));
            }
            return v;
        }
        if (i == 1 || i == 9) {
            return std::vector<std::uint16_t>(16, 4);
        }
        return std::vector<std::uint16_t>{14};
    };
    const Lines lines = load(DatWriter().header().var(2, values).ground(-5, -6));
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(tail(lines, 9), Lines({"Reading and Parsing Done.", "Maximum indictor: 2",
                                     "Maximum subindictor: 17", "Count of var data: 110",
                                     "Count of fixed blocks: 1", "Count of ground blocks: 1",
                                     "Warning: 3 cells had more than 15 values; the values past "
                                     "the 15th were dropped."}));
    for (int layer = 1; layer <= 15; ++layer) {
        EXPECT_EQ(grid.read(0, 0, layer), layer);
        EXPECT_EQ(grid.read(0, 1, layer), 2);
    }
    EXPECT_EQ(grid.read(0, 2, 1), 7);
    EXPECT_EQ(grid.read(0, 2, 2), NoData);
    // The next block still starts where it should.
    EXPECT_EQ(grid.read(0, 8, 1), -5);
    EXPECT_EQ(grid.read(0, 8, 10), -6);
}

TEST(DatDamage, AFileThatCannotBeOpenedChangesNothing) {
    CellGrid& grid = sharedGrid();
    TDatHeader header;
    load(DatWriter().header(1, 2).ground(77, 78), &header);
    try {
        loadDat("/nonexistent/tile.dat", grid, header);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open \"/nonexistent/tile.dat\": No such file or directory.");
    }
    EXPECT_EQ(grid.read(0, 0, 1), 77);
    EXPECT_EQ(header.mapName1, 1);
}

// Bytes handed to the reader in pieces of `piece` bytes, as a pipe or a network file system
// may give them, with a failing read once `failAt` bytes have been given; `body` reads what
// follows the header and gives its lines.
template <typename Body>
Lines readInPieces(const std::vector<std::uint8_t>& bytes, std::size_t piece, std::size_t failAt,
                   Body body) {
    std::size_t given = 0;
    DatFile file;
    file.open(
        [&bytes, piece, failAt, &given](std::uint8_t* into, std::size_t most) -> std::ptrdiff_t {
            if (given >= failAt) {
                errno = EIO;
                return -1;
            }
            const std::size_t n = std::min({piece, most, bytes.size() - given, failAt - given});
            if (n > 0) {
                std::memcpy(into, bytes.data() + given, n);
            }
            given += n;
            return static_cast<std::ptrdiff_t>(n);
        });
    TDatHeader header;
    Lines lines = readHeader(file, header);
    const Lines rest = body(file);
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

constexpr std::size_t NeverFails = std::numeric_limits<std::size_t>::max();

Lines loadInPieces(const std::vector<std::uint8_t>& bytes, std::size_t piece,
                   std::size_t failAt = NeverFails) {
    return readInPieces(bytes, piece, failAt, [](DatFile& file) { return readBody(file, grid()); });
}

// The same reading through the decode that only counts, with the lines a load would give.
Lines countInPieces(const std::vector<std::uint8_t>& bytes, std::size_t piece,
                    std::size_t failAt = NeverFails) {
    return readInPieces(bytes, piece, failAt, [](DatFile& file) { return countBody(file); });
}

// Checks the shared grid against the word-by-word reading of `bytes`: every stored value, and
// NoDataValue in the other layers from 1 to 10 of every cell the load reached and of the blocks
// after it up to `through`.
void expectGridOf(const std::vector<std::uint8_t>& bytes, int through, const std::string& what) {
    std::vector<std::uint16_t> stored;
    std::size_t wrong = 0;
    const ReferenceLoad reference =
        referenceLoad(bytes, [&](int block, int i, int layer, std::int16_t value) {
            const dat::BlockOrigin o = dat::blockOrigin(block);
            if (grid().read(o.x0 + dat::cellDx(i), o.y0 + dat::cellDy(i), layer) != value &&
                wrong++ < 3) {
                ADD_FAILURE() << what << ": block " << block << " cell " << i << " layer " << layer;
            }
            stored.resize(std::max(stored.size(), static_cast<std::size_t>(block + 1) * 64));
            stored[static_cast<std::size_t>(block) * 64 + static_cast<std::size_t>(i)] |=
                static_cast<std::uint16_t>(1u << layer);
        });
    stored.resize(static_cast<std::size_t>(std::max(reference.blocks, through)) * 64);
    for (std::size_t c = 0; c < stored.size(); ++c) {
        const dat::BlockOrigin o = dat::blockOrigin(static_cast<int>(c / 64));
        const int i = static_cast<int>(c % 64);
        for (int layer = 1; layer <= 10; ++layer) {
            if ((stored[c] & (1u << layer)) == 0 &&
                grid().read(o.x0 + dat::cellDx(i), o.y0 + dat::cellDy(i), layer) != NoData &&
                wrong++ < 3) {
                ADD_FAILURE() << what << ": block " << c / 64 << " cell " << i << " layer " << layer
                              << " is not reset";
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << what;
}

// Files that end at every kind of place: the four blocks of every kind, cut at every length, and
// a file of 3,000 blocks that crosses the reader's 256 KiB buffer, cut inside a value word:
// pieces of an odd size leave a lone byte at the end of the buffer again and again.
std::vector<std::vector<std::uint8_t>> filesCutEverywhere() {
    DatWriter small;
    small.header().ground(-7, 9).full([](int i) { return 3 * i - 50; }).var(5, [](int i) {
        return std::vector<std::uint16_t>(static_cast<std::size_t>(i % 4),
                                          static_cast<std::uint16_t>(20 + i));
    });
    small.ground(1, 2);
    DatWriter large;
    large.header();
    for (int n = 0; n < 3000; ++n) {
        if (n % 3 == 0) {
            large.var(9, [n](int i) {
                return std::vector<std::uint16_t>(static_cast<std::size_t>((n + i) % 19),
                                                  static_cast<std::uint16_t>(n * 7 + i));
            });
        } else {
            large.full([n](int i) { return n - i; });
        }
    }
    large.bytes.resize(large.bytes.size() - 3);
    std::vector<std::vector<std::uint8_t>> files;
    for (std::size_t length = 0; length <= small.bytes.size(); ++length) {
        files.emplace_back(small.bytes.begin(),
                           small.bytes.begin() + static_cast<std::ptrdiff_t>(length));
    }
    files.push_back(large.bytes);
    return files;
}

TEST(DatDamage, ReadsOfAnySizeGiveTheSameReportAndGrid) {
    for (const auto& bytes : filesCutEverywhere()) {
        const Lines expected = referenceLoad(bytes, [](int, int, int, std::int16_t) {}).lines;
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65537}}) {
            const std::string what =
                std::to_string(bytes.size()) + " bytes in pieces of " + std::to_string(piece);
            EXPECT_EQ(loadInPieces(bytes, piece), expected) << what;
            expectGridOf(bytes, 0, what);
        }
        EXPECT_EQ(tail(loadBytes(bytes), 1), expected) << bytes.size();
    }
}

// A report that needs no cell reads the file without storing: its lines must be those of a
// load in every case, the offsets in its warnings included, and the grid must stay as it was.
TEST(DatDamage, CountingWithoutStoringGivesTheReportOfALoad) {
    std::vector<std::vector<std::uint8_t>> files = filesCutEverywhere();
    for (const CollectedTile& tile : collectedTiles()) {
        std::ifstream in(std::string(MORVELIN_DAMAGED_DIR) + "/" + tile.file, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(files.back().empty()) << tile.file;
    }
    DatWriter pastTheTile;
    pastTheTile.header();
    for (int n = 0; n <= dat::TileBlockCount; ++n) {
        pastTheTile.ground(1, 2);
    }
    pastTheTile.byte(9);
    files.push_back(pastTheTile.bytes);

    loadBytes(DatWriter().header().ground(31, 32).bytes);
    for (const auto& bytes : files) {
        const Lines expected = referenceLoad(bytes, [](int, int, int, std::int16_t) {}).lines;
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65537}}) {
            EXPECT_EQ(countInPieces(bytes, piece), expected)
                << bytes.size() << " bytes in pieces of " << piece;
        }
        TempFile file(bytes);
        DatFile reader;
        reader.open(file.path());
        TDatHeader header;
        Lines lines = readHeader(reader, header);
        const Lines body = countBody(reader);
        lines.insert(lines.end(), body.begin(), body.end());
        EXPECT_EQ(lines, expected) << bytes.size() << " bytes from a file";
    }
    EXPECT_EQ(grid().read(0, 0, 1), 31) << "the count stored into the grid";
    EXPECT_EQ(grid().read(0, 0, 10), 32) << "the count stored into the grid";
    // A failing read stops the count where it stops a load.
    DatWriter dat;
    dat.header().ground(5, 6).full([](int i) { return i; }).var(3, [](int i) {
        return std::vector<std::uint16_t>(static_cast<std::size_t>(i % 5), 1);
    });
    for (std::size_t failAt = 0; failAt <= dat.bytes.size(); failAt += 13) {
        EXPECT_EQ(countInPieces(dat.bytes, 7, failAt), loadInPieces(dat.bytes, 7, failAt))
            << "failing at " << failAt;
    }
}

// A decode of one layer alone must read every file, cut or damaged, in pieces of any size,
// exactly as a load: the same report, and the layer that a new grid holds after the load, which
// is what the word-by-word reading stores and, where it stores nothing, NoDataValue (layers 1 to
// 10) or the 0 a new grid starts with (11 to 15). The one buffer of cells serves every case, so
// a cell the decode did not write would show the case before.
TEST(DatDamage, OneLayerAloneReadsAsTheLayerOfAWholeLoad) {
    const std::vector<std::vector<std::uint8_t>> cut = filesCutEverywhere();
    std::vector<std::vector<std::uint8_t>> whole{cut.back()};
    for (const CollectedTile& tile : collectedTiles()) {
        std::ifstream in(std::string(MORVELIN_DAMAGED_DIR) + "/" + tile.file, std::ios::binary);
        whole.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    constexpr int Layers[] = {1, 2, 10, 11, 15};
    constexpr std::size_t Pieces[] = {1, 7, 65537};
    struct Case {
        const std::vector<std::uint8_t>* bytes;
        int layer;
        std::size_t piece;
    };
    // Every file cut at every length with one layer and one size of piece, turn by turn; the
    // larger files with each.
    std::vector<Case> cases;
    for (std::size_t n = 0; n + 1 < cut.size(); ++n) {
        cases.push_back({&cut[n], Layers[n % 5], Pieces[n % 3]});
    }
    for (const auto& bytes : whole) {
        for (const int layer : Layers) {
            for (const std::size_t piece : Pieces) {
                cases.push_back({&bytes, layer, piece});
            }
        }
    }
    std::vector<std::int16_t> cells(CellGrid::CellCount);
    std::vector<std::int16_t> expected(CellGrid::CellCount);
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.bytes->size()) + " bytes in pieces of " +
                                 std::to_string(c.piece) + ", layer " + std::to_string(c.layer);
        std::fill(expected.begin(), expected.end(), c.layer <= 10 ? NoData : 0);
        const ReferenceLoad reference =
            referenceLoad(*c.bytes, [&](int block, int i, int layer, std::int16_t value) {
                const dat::BlockOrigin o = dat::blockOrigin(block);
                if (layer == c.layer) {
                    expected[static_cast<std::size_t>(o.y0 + dat::cellDy(i)) * CellGrid::Size +
                             static_cast<std::size_t>(o.x0 + dat::cellDx(i))] = value;
                }
            });
        const Lines lines = readInPieces(*c.bytes, c.piece, NeverFails, [&](DatFile& file) {
            Lines body = summaryLines(decodeLayer(file, c.layer, cells.data()));
            body.insert(body.end(), file.warnings().begin(), file.warnings().end());
            return body;
        });
        EXPECT_EQ(lines, reference.lines) << what;
        if (std::memcmp(cells.data(), expected.data(), cells.size() * sizeof cells[0]) != 0) {
            const auto wrong = std::mismatch(cells.begin(), cells.end(), expected.begin());
            ADD_FAILURE() << what << ": cell " << wrong.first - cells.begin() << " holds "
                          << *wrong.first << ", not " << *wrong.second;
        }
    }
}

TEST(DatDamage, AFullTileAndOneByteMoreLeavesOneByteUnread) {
    DatWriter dat;
    dat.header();
    for (int n = 0; n < dat::TileBlockCount; ++n) {
        dat.ground(static_cast<std::int16_t>(n), 1);
    }
    dat.byte(9);
    const std::string warning = "Warning: the tile is full after 65536 blocks; 1 byte from byte "
                                "offset 393234 on was left unread.";
    EXPECT_EQ(warningsOf(loadBytes(dat.bytes)), std::vector<std::string>{warning});
    EXPECT_EQ(warningsOf(loadInPieces(dat.bytes, 7)), std::vector<std::string>{warning});
    dat.byte(9).byte(9);
    EXPECT_EQ(warningsOf(loadInPieces(dat.bytes, 7)),
              std::vector<std::string>{"Warning: the tile is full after 65536 blocks; 3 bytes "
                                       "from byte offset 393234 on were left unread."});
}

TEST(DatDamage, AFailingReadEndsTheLoadWithItsReason) {
    // Two whole ground blocks, then the read fails inside the third block's first word.
    DatWriter dat;
    dat.header().ground(5, 6).ground(7, 8).ground(9, 10);
    for (std::size_t piece : {std::size_t{7}, std::size_t{4096}}) {
        const Lines lines = loadInPieces(dat.bytes, piece, 31);
        ASSERT_EQ(lines.size(), 16u) << piece;
        EXPECT_EQ(Lines(lines.begin() + 9, lines.begin() + 15), summary(0, 0, 0, 2, 2));
        EXPECT_EQ(lines[15], "Warning: reading stopped at byte offset 31: Input/output error.")
            << piece;
        EXPECT_EQ(grid().read(0, 15, 1), 7);
        EXPECT_EQ(grid().read(0, 16, 1), NoData);
    }
}

TEST(DatDamage, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    // A FIFO with no writer would hold the open forever, and a device may never end.
    const std::string folder = std::filesystem::temp_directory_path().string() + "/morvelin-fifo-" +
                               std::to_string(getpid());
    std::filesystem::create_directory(folder);
    const std::string fifo = folder + "/tile.dat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TDatHeader header;
    load(DatWriter().header(1, 2).ground(77, 78), &header);
    for (const std::string& path : {folder, fifo, std::string("/dev/zero")}) {
        try {
            loadDat(path, grid(), header);
            ADD_FAILURE() << "loaded " << path;
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cannot open \"" + path + "\": it is not a regular file.");
        }
        EXPECT_EQ(grid().read(0, 0, 1), 77);
        EXPECT_EQ(header.mapName1, 1);
    }
    std::filesystem::remove_all(folder);
}

TEST(DatDamage, ControlCharactersInTheFileNameAreShownEscaped) {
    const std::string folder = std::filesystem::temp_directory_path().string() +
                               "/morvelin-names-" + std::to_string(getpid());
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/a\nWarning: forged\t\x1b[31m\xff.dat";
    {
        std::ofstream out(path, std::ios::binary);
        const auto bytes = DatWriter().header().ground(1, 1).bytes;
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    TDatHeader header;
    const Lines lines = loadDat(path, grid(), header);
    EXPECT_EQ(lines.at(0), "File Name: " + folder + "/a\\nWarning: forged\\t\\x1b[31m\\xff.dat");
    EXPECT_TRUE(warningsOf(lines).empty());
    try {
        loadDat(folder + "/\nWarning: none", grid(), header);
        ADD_FAILURE() << "loaded";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open \"" + folder + "/\\nWarning: none\": No such file or directory.");
    }
    std::filesystem::remove_all(folder);
}

TEST(DamagedFiles, AWriteJustPastTheGridStopsTheProgram) {
    EXPECT_DEATH(grid().store(2048, 0, 1, 7), "");
}

} // namespace
} // namespace morvelin
