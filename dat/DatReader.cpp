// Reads DAT files; the layout is drawn in DatFormat.h.

#include "dat/DatReader.h"

#include "base/Bytes.h"
#include "base/Error.h"
#include "base/InputFile.h"
#include "base/NoCoverage.h"
#include "base/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelin {

namespace {

using dat::halve;

constexpr std::size_t BufferSize = std::size_t{256} << 10;
constexpr int PrefetchBlocks = 2;

std::string describe(int error) {
    return std::strerror(error);
}

// Layers 1 to 10 of a cell that no value has reached yet.
struct BlankLayers {
    std::int16_t values[CellGrid::ResetLayers];
    constexpr BlankLayers() : values() {
        for (std::int16_t& v : values) {
            v = CellGrid::NoDataValue;
        }
    }
};
constexpr BlankLayers Blank;

// Layers 1 to 10 of a cell as the reset leaves them.
inline void blank(std::int16_t* cell) {
    std::memcpy(cell, Blank.values, sizeof Blank.values);
}

// Layers 1 to 10 of a cell: `first` in layer 1, and NoDataValue in the others.
inline void writeFirst(std::int16_t* cell, std::int16_t first) {
    blank(cell);
    cell[0] = first;
}

constexpr auto NoDataBits = static_cast<std::uint16_t>(CellGrid::NoDataValue);

// For k from 0 to 10, a mask per layer that keeps the first k of layers 1 to 10.
struct KeepMasks {
    std::uint16_t keep[CellGrid::ResetLayers + 1][CellGrid::ResetLayers];
    constexpr KeepMasks() : keep() {
        for (int k = 0; k <= CellGrid::ResetLayers; ++k) {
            for (int j = 0; j < CellGrid::ResetLayers; ++j) {
                keep[k][j] = j < k ? 0xFFFF : 0;
            }
        }
    }
};
constexpr KeepMasks Masks;

// Writes layers 1 to 10 of a cell from the first k words of `run`, halved, and NoDataValue in
// the layers past k. All ten words are read and blended by a mask rather than by a branch on k,
// which a var block's varying counts would mispredict at nearly every cell; the words read past
// the run lie in the buffer's slack and are never stored.
inline void writeLayers(std::int16_t* cell, const std::uint8_t* run, unsigned k) {
    const std::uint16_t* keep = Masks.keep[k < CellGrid::ResetLayers ? k : CellGrid::ResetLayers];
    std::uint16_t words[CellGrid::ResetLayers];
    std::memcpy(words, run, sizeof words);
    std::uint16_t layers[CellGrid::ResetLayers];
    for (int j = 0; j < CellGrid::ResetLayers; ++j) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        words[j] = static_cast<std::uint16_t>((words[j] >> 8) | (words[j] << 8));
#endif
        const auto value = static_cast<std::uint16_t>(halve(words[j]));
        layers[j] = static_cast<std::uint16_t>((value & keep[j]) | (NoDataBits & ~keep[j]));
    }
    std::memcpy(cell, layers, sizeof layers);
}

// The loops that fill a block's cells of the grid. They run a fixed count of steps, so they are
// left out of the fuzzer's coverage; those that only write the grid also skip the address
// checks, which cannot see into the grid's mapping.

// A ground block: `first` in layer 1 and `tenth` in layer 10 of each of its cells, and
// NoDataValue in the other layers up to 10.
MORVELIN_NO_COVERAGE_OR_ADDRESS void fillGround(CellGrid& grid, int x0, int y0, std::int16_t first,
                                                std::int16_t tenth) {
    // Written out rather than through writeFirst, which, checked, would not be inlined here.
    for (int x = x0; x < x0 + dat::BlockSide; ++x) {
        std::int16_t* cell = grid.cell(x, y0);
        for (int dy = 0; dy < dat::BlockSide; ++dy, cell += CellGrid::Layers) {
            std::memcpy(cell, Blank.values, sizeof Blank.values);
            cell[0] = first;
            cell[dat::GroundSecondLayer - 1] = tenth;
        }
    }
}

// A full block: its words, halved, in layer 1 of its cells, column after column.
MORVELIN_NO_COVERAGE void fillFull(CellGrid& grid, int x0, int y0, const std::uint8_t* run) {
    // Written out, as in fillGround.
    for (int x = x0; x < x0 + dat::BlockSide; ++x) {
        std::int16_t* cell = grid.cell(x, y0);
        for (int dy = 0; dy < dat::BlockSide; ++dy, cell += CellGrid::Layers, run += 2) {
            std::memcpy(cell, Blank.values, sizeof Blank.values);
            cell[0] = halve(readLe16(run));
        }
    }
}

// The cells of a block from the i-th on, in block order, as the reset leaves them.
MORVELIN_NO_COVERAGE_OR_ADDRESS void blankCells(CellGrid& grid, int x0, int y0, int i) {
    for (; i < dat::CellsPerBlock; ++i) {
        std::memcpy(grid.cell(x0 + dat::cellDx(i), y0 + dat::cellDy(i)), Blank.values,
                    sizeof Blank.values);
    }
}

// Where a decode puts what it reads: nowhere (the words are read and counted exactly as a
// storing decode reads them, so the counts, the warnings and the offsets they name are the same),
// every layer of the grid, or one layer alone in rows.
enum class Mode { Count, Grid, Layer };

// One layer's cells in rows of 2048 from the north-west corner, cell (x, y) at y * 2048 + x.
struct LayerRows {
    std::int16_t* cells = nullptr;
    int index = 0; // the layer's number less 1

    std::int16_t& at(int x, int y) const {
        return cells[static_cast<std::size_t>(y) * CellGrid::Size + static_cast<std::size_t>(x)];
    }
};

// The running state of one decode.
//
// Every cell a block reaches gets its layers 1 to 10 written whole, at once: its values, and
// NoDataValue where the block leaves a layer empty. That gives the grid of a reset followed by
// the stores, while memory is walked once instead of twice. A decode of one layer starts from
// every cell reset and then stores only the values the blocks give that layer: a cell is reached
// once in a decode, so what the reset left is what the grid's decode writes there.
template <Mode M> struct Decoder {
    static constexpr bool Store = M != Mode::Count;

    DatFile& file;
    CellGrid* grid;
    LayerRows rows;
    LoadCounts counts;
    std::uint64_t overfullCells = 0;

    std::int16_t* cellOf(int x0, int y0, int i) {
        return grid->cell(x0 + dat::cellDx(i), y0 + dat::cellDy(i));
    }
    std::int16_t& layerCellOf(int x0, int y0, int i) {
        return rows.at(x0 + dat::cellDx(i), y0 + dat::cellDy(i));
    }

    // A cut block: the cells from the i-th on, in block order, get nothing but the reset.
    bool blankFrom(int x0, int y0, int i) {
        if constexpr (M == Mode::Grid) {
            blankCells(*grid, x0, y0, i);
        }
        return false;
    }

    // Asks for the memory of a block a few blocks further down the strip: the eight runs of
    // cells that a block writes lie 60 KiB apart, too far for the hardware to guess them.
    MORVELIN_NO_COVERAGE_OR_ADDRESS void prefetchAhead(int x0, int y0) {
        constexpr int Ahead = dat::BlockSide * PrefetchBlocks;
        if (y0 + Ahead < CellGrid::Size) {
            for (int x = x0; x < x0 + dat::BlockSide; ++x) {
                const auto* run = reinterpret_cast<const char*>(grid->cell(x, y0 + Ahead));
                for (int line = 0; line < dat::BlockSide * CellGrid::Layers * 2; line += 64) {
                    __builtin_prefetch(run + line, 1);
                }
            }
        }
    }

    // Decodes one block into the cells from (x0, y0); false when the file ended inside it.
    bool block(std::uint16_t indicator, int x0, int y0) {
        if constexpr (M == Mode::Grid) {
            prefetchAhead(x0, y0);
        }
        if (indicator == dat::GroundIndicator) {
            return ground(x0, y0);
        }
        if (indicator == dat::FullIndicator) {
            return full(x0, y0);
        }
        return var(x0, y0);
    }

    bool ground([[maybe_unused]] int x0, [[maybe_unused]] int y0) {
        ++counts.groundBlocks;
        ++counts.fixedBlocks;
        std::uint16_t a = 0;
        std::uint16_t b = 0;
        const bool hasA = file.readWord(a) == 2;
        const bool hasB = hasA && file.readWord(b) == 2;
        if constexpr (Store) {
            // A and B are stored as read; a cut block keeps the word it got.
            const auto first = hasA ? static_cast<std::int16_t>(a) : CellGrid::NoDataValue;
            const auto tenth = hasB ? static_cast<std::int16_t>(b) : CellGrid::NoDataValue;
            if constexpr (M == Mode::Grid) {
                fillGround(*grid, x0, y0, first, tenth);
            } else if (rows.index == 0 || rows.index == dat::GroundSecondLayer - 1) {
                const std::int16_t value = rows.index == 0 ? first : tenth;
                for (int y = y0; y < y0 + dat::BlockSide; ++y) {
                    std::fill_n(&rows.at(x0, y), dat::BlockSide, value);
                }
            }
        }
        return hasB;
    }

    bool full([[maybe_unused]] int x0, [[maybe_unused]] int y0) {
        ++counts.fixedBlocks;
        counts.varData += dat::CellsPerBlock;
        if constexpr (!Store) {
            // A half word at the end is consumed, as a word-by-word read consumes it.
            return file.skip(2 * dat::CellsPerBlock) == 2 * dat::CellsPerBlock;
        } else {
            if (const std::uint8_t* run = file.take(2 * dat::CellsPerBlock)) {
                if constexpr (M == Mode::Grid) {
                    fillFull(*grid, x0, y0, run);
                } else if (rows.index == 0) {
                    for (int i = 0; i < dat::CellsPerBlock; ++i, run += 2) {
                        layerCellOf(x0, y0, i) = halve(readLe16(run));
                    }
                }
                return true;
            }
            for (int i = 0; i < dat::CellsPerBlock; ++i) {
                std::uint16_t word = 0;
                if (file.readWord(word) != 2) {
                    return blankFrom(x0, y0, i);
                }
                if constexpr (M == Mode::Grid) {
                    writeFirst(cellOf(x0, y0, i), halve(word));
                } else if (rows.index == 0) {
                    layerCellOf(x0, y0, i) = halve(word);
                }
            }
            return true;
        }
    }

    bool var([[maybe_unused]] int x0, [[maybe_unused]] int y0) {
        for (int i = 0; i < dat::CellsPerBlock; ++i) {
            std::uint16_t k = 0;
            if (file.readWord(k) != 2) {
                return blankFrom(x0, y0, i);
            }
            if (k > counts.maxSubindicator) {
                counts.maxSubindicator = k;
            }
            // Every announced value is read, so the following cells stay in step; a cell
            // holds 15 layers, and values past the 15th are dropped.
            if (k > dat::MaxStoredValues) {
                ++overfullCells;
            }
            if constexpr (!Store) {
                const std::size_t wanted = 2 * std::size_t{k};
                const std::size_t got = file.skip(wanted);
                counts.varData += static_cast<std::uint32_t>(got / 2);
                if (got < wanted) {
                    return false;
                }
            } else if constexpr (M == Mode::Layer) {
                const auto wanted = static_cast<unsigned>(rows.index);
                std::int16_t& cell = layerCellOf(x0, y0, i);
                if (const std::uint8_t* run = file.take(2 * std::size_t{k})) {
                    if (wanted < k) {
                        cell = halve(readLe16(run + 2 * wanted));
                    }
                    counts.varData += k;
                    continue;
                }
                for (unsigned j = 0; j < k; ++j) {
                    std::uint16_t word = 0;
                    if (file.readWord(word) != 2) {
                        return blankFrom(x0, y0, i + 1);
                    }
                    ++counts.varData;
                    if (j == wanted) {
                        cell = halve(word);
                    }
                }
            } else {
                std::int16_t* cell = cellOf(x0, y0, i);
                if (const std::uint8_t* run = file.take(2 * std::size_t{k})) {
                    writeLayers(cell, run, k);
                    for (unsigned j = CellGrid::ResetLayers; j < k && j < dat::MaxStoredValues;
                         ++j) {
                        cell[j] = halve(readLe16(run + 2 * j));
                    }
                    counts.varData += k;
                    continue;
                }
                blank(cell);
                for (unsigned j = 0; j < k; ++j) {
                    std::uint16_t word = 0;
                    if (file.readWord(word) != 2) {
                        return blankFrom(x0, y0, i + 1);
                    }
                    ++counts.varData;
                    if (j < dat::MaxStoredValues) {
                        cell[j] = halve(word);
                    }
                }
            }
        }
        return true;
    }
};

std::string blockStartText(int block, std::uint64_t start) {
    return "block " + decimal(block) + " (counting from 0), which starts at byte offset " +
           decimal(static_cast<std::int64_t>(start));
}

} // namespace

DatFile::DatFile() = default;

DatFile::~DatFile() {
    close();
}

void DatFile::open(const std::string& path) {
    close();
    fd_ = openRegularFile(path);
    start();
}

void DatFile::open(Source source, std::optional<std::uint64_t> size) {
    close();
    source_ = std::move(source);
    sourceSize_ = size;
    start();
}

void DatFile::start() {
    // A source of known size smaller than the buffer gets a buffer of its own size, so that a
    // file of a few hundred bytes is not read through 256 KiB of memory set aside for it.
    std::size_t wanted = BufferSize;
    if (sourceSize_ && *sourceSize_ < BufferSize) {
        constexpr std::size_t Page = 4096;
        wanted = std::max<std::size_t>(Page, (static_cast<std::size_t>(*sourceSize_) + Page) /
                                                 Page * Page);
    }
    if (!buffer_ || capacity_ < wanted) {
        buffer_ = std::make_unique<std::uint8_t[]>(wanted + BufferSlack);
        capacity_ = wanted;
    }
    pos_ = end_ = buffer_.get();
    bufferStart_ = 0;
    failure_.clear();
    warnings_.clear();
}

void DatFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    source_ = nullptr;
    sourceSize_.reset();
}

bool DatFile::refill() {
    if (!isOpen() || !failure_.empty()) {
        return false;
    }
    // Keep a lone byte that the last read left, so a word may span two reads; it becomes the
    // first byte of the buffer, and the buffer starts where the consumed bytes end.
    const std::size_t kept = static_cast<std::size_t>(end_ - pos_);
    bufferStart_ = offset();
    std::memmove(buffer_.get(), pos_, kept);
    pos_ = buffer_.get();
    end_ = pos_ + kept;
    for (;;) {
        const std::ptrdiff_t got = source_ ? source_(buffer_.get() + kept, capacity_ - kept)
                                           : ::read(fd_, buffer_.get() + kept, capacity_ - kept);
        if (got > 0) {
            end_ += got;
            return true;
        }
        if (got == 0) {
            return false;
        }
        if (errno != EINTR) {
            failure_ = describe(errno);
            return false;
        }
    }
}

int DatFile::readWordSlow(std::uint16_t& word) {
    while (end_ - pos_ < 2) {
        if (!refill()) {
            if (end_ - pos_ == 1) {
                ++pos_;
                return 1;
            }
            return 0;
        }
    }
    return readWord(word);
}

std::size_t DatFile::read(std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (pos_ == end_ && !refill()) {
            break;
        }
        const std::size_t take = std::min(count - done, static_cast<std::size_t>(end_ - pos_));
        std::memcpy(out + done, pos_, take);
        pos_ += take;
        done += take;
    }
    return done;
}

std::size_t DatFile::skipSlow(std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (pos_ == end_ && !refill()) {
            break;
        }
        const std::size_t step = std::min(count - done, static_cast<std::size_t>(end_ - pos_));
        pos_ += step;
        done += step;
    }
    return done;
}

std::uint64_t DatFile::remaining() {
    struct stat info {};
    if (fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) >= offset()) {
        return static_cast<std::uint64_t>(info.st_size) - offset();
    }
    if (sourceSize_ && *sourceSize_ >= offset()) {
        return *sourceSize_ - offset();
    }
    // A source of unknown size: count what it still gives.
    std::uint64_t count = 0;
    if (source_) {
        do {
            count += static_cast<std::uint64_t>(end_ - pos_);
            pos_ = end_;
        } while (refill());
    }
    return count;
}

TDatHeader headerFromBytes(const std::uint8_t* bytes) {
    const auto count = [bytes](std::size_t offset) {
        return static_cast<std::int32_t>(readLe32(bytes + offset));
    };
    TDatHeader header;
    header.mapName1 = bytes[dat::MapName1Offset];
    header.mapName2 = bytes[dat::MapName2Offset];
    header.head1 = readLe16(bytes + dat::Head1Offset);
    header.head2 = readLe16(bytes + dat::Head2Offset);
    header.varDataCount = count(dat::VarDataCountOffset);
    header.fixedBlockCount = count(dat::FixedBlockCountOffset);
    header.groundBlockCount = count(dat::GroundBlockCountOffset);
    return header;
}

TDatHeader readHeaderFields(DatFile& file) {
    std::uint8_t bytes[dat::HeaderSize] = {};
    const std::size_t got = file.read(bytes, dat::HeaderSize);
    if (got < dat::HeaderSize && file.failure().empty()) {
        file.warnings().push_back("Warning: the header is incomplete: the file holds " +
                                  decimal(static_cast<std::int64_t>(got)) + " of its " +
                                  decimal(static_cast<std::int64_t>(dat::HeaderSize)) +
                                  " bytes, and the missing bytes read as 0.");
    }
    return headerFromBytes(bytes);
}

std::vector<std::string> readHeader(DatFile& file, TDatHeader& header) {
    header = readHeaderFields(file);
    return {
        "Reading Header ...",
        "Map Name: " + decimal(header.mapName1) + "_" + decimal(header.mapName2),
        "Head1 data: " + decimal(header.head1),
        "Head2 data: " + decimal(header.head2),
        "Count of var data: " + decimal(header.varDataCount),
        "Count of fixed blocks: " + decimal(header.fixedBlockCount),
        "Count of ground blocks: " + decimal(header.groundBlockCount),
        "Header Done.",
        "Reading data ...",
    };
}

namespace {

// Tells the grid how far a decode reached however the decode ends, an exception included, so
// that no block it wrote is ever taken for one in the reset state.
struct Extent {
    CellGrid* grid;
    int blocks = 0;
    ~Extent() {
        if (grid != nullptr) {
            grid->finishLoad(blocks);
        }
    }
};

template <Mode M>
LoadCounts decode(DatFile& file, CellGrid* grid, const std::function<void(int)>* stripDone,
                  LayerRows rows = {}) {
    Decoder<M> decoder{file, grid, rows, LoadCounts{}, 0};
    Extent extent{grid};
    int block = 0;
    for (;;) {
        const std::uint64_t start = file.offset();
        std::uint16_t indicator = 0;
        const int got = file.readWord(indicator);
        if (got == 0) {
            break;
        }
        if (block == dat::TileBlockCount) {
            // A block's position past the last strip would lie outside the grid.
            const std::uint64_t left = file.remaining() + static_cast<unsigned>(got);
            file.warnings().push_back(
                "Warning: the tile is full after " + decimal(dat::TileBlockCount) + " blocks; " +
                decimal(static_cast<std::int64_t>(left)) + (left == 1 ? " byte" : " bytes") +
                " from byte offset " + decimal(static_cast<std::int64_t>(start)) + " on " +
                (left == 1 ? "was" : "were") + " left unread.");
            break;
        }
        const dat::BlockOrigin origin = dat::blockOrigin(block);
        if (got == 2) {
            extent.blocks = block + 1;
        }
        const bool whole = got == 2 && decoder.block(indicator, origin.x0, origin.y0);
        if (got == 2) {
            ++block;
            if (indicator > decoder.counts.maxIndicator) {
                decoder.counts.maxIndicator = indicator;
            }
        }
        if (!whole) {
            if (file.failure().empty()) {
                file.warnings().push_back("Warning: the file ends inside " +
                                          blockStartText(got == 2 ? block - 1 : block, start) +
                                          "; decoding stopped there.");
            }
            break;
        }
        if (stripDone != nullptr && block % CellGrid::BlocksPerStrip == 0) {
            (*stripDone)(block / CellGrid::BlocksPerStrip - 1);
        }
    }
    if (!file.failure().empty()) {
        file.warnings().push_back("Warning: reading stopped at byte offset " +
                                  decimal(static_cast<std::int64_t>(file.offset())) + ": " +
                                  file.failure() + ".");
    }
    if (decoder.overfullCells > 0) {
        const bool one = decoder.overfullCells == 1;
        file.warnings().push_back(
            "Warning: " + decimal(static_cast<std::int64_t>(decoder.overfullCells)) +
            (one ? " cell had" : " cells had") + " more than " + decimal(dat::MaxStoredValues) +
            " values; the values past the " + decimal(dat::MaxStoredValues) + "th were dropped.");
    }
    return decoder.counts;
}

} // namespace

LoadCounts decodeBlocks(DatFile& file, CellGrid& grid) {
    return decode<Mode::Grid>(file, &grid, nullptr);
}

LoadCounts decodeBlocks(DatFile& file, CellGrid& grid, const std::function<void(int)>& stripDone) {
    return decode<Mode::Grid>(file, &grid, &stripDone);
}

LoadCounts countBlocks(DatFile& file) {
    return decode<Mode::Count>(file, nullptr, nullptr);
}

LoadCounts decodeLayer(DatFile& file, int layer, std::int16_t* cells) {
    // Every cell as a new grid holds it after a load that reset it: NoDataValue in layers 1 to
    // 10, the 0 it starts with in 11 to 15.
    std::fill_n(cells, CellGrid::CellCount,
                layer <= CellGrid::ResetLayers ? CellGrid::NoDataValue : std::int16_t{0});
    return decode<Mode::Layer>(file, nullptr, nullptr, LayerRows{cells, layer - 1});
}

std::vector<std::string> summaryLines(const LoadCounts& counts) {
    // "indictor" is the report's own spelling, kept on purpose: scripts and users compare these
    // lines with the reports they have.
    return {
        "Reading and Parsing Done.",
        "Maximum indictor: " + decimal(counts.maxIndicator),
        "Maximum subindictor: " + decimal(counts.maxSubindicator),
        "Count of var data: " + decimal(LoadCounts::shown(counts.varData)),
        "Count of fixed blocks: " + decimal(LoadCounts::shown(counts.fixedBlocks)),
        "Count of ground blocks: " + decimal(LoadCounts::shown(counts.groundBlocks)),
    };
}

namespace {

// The lines that end a report: the summary of `counts`, then the warnings the file gathered.
std::vector<std::string> bodyLines(DatFile& file, const LoadCounts& counts) {
    file.close();
    std::vector<std::string> lines = summaryLines(counts);
    lines.insert(lines.end(), file.warnings().begin(), file.warnings().end());
    return lines;
}

} // namespace

std::vector<std::string> readBody(DatFile& file, CellGrid& grid) {
    return bodyLines(file, decodeBlocks(file, grid));
}

std::vector<std::string> countBody(DatFile& file) {
    return bodyLines(file, countBlocks(file));
}

std::vector<std::string> loadDatLayer(const std::string& path, int layer, std::int16_t* cells,
                                      TDatHeader& header) {
    DatFile file;
    file.open(path);
    std::vector<std::string> lines{fileNameLine(path)};
    const auto head = readHeader(file, header);
    lines.insert(lines.end(), head.begin(), head.end());
    const auto body = bodyLines(file, decodeLayer(file, layer, cells));
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
}

std::string fileNameLine(const std::string& path) {
    return "File Name: " + displayPath(path);
}

std::vector<std::string> loadDat(const std::string& path, CellGrid& grid, TDatHeader& header) {
    DatFile file;
    return loadDat(file, path, grid, header);
}

std::vector<std::string> loadDat(DatFile& file, const std::string& path, CellGrid& grid,
                                 TDatHeader& header) {
    file.open(path);
    std::vector<std::string> lines{fileNameLine(path)};
    const auto head = readHeader(file, header);
    lines.insert(lines.end(), head.begin(), head.end());
    const auto body = readBody(file, grid);
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
}

} // namespace morvelin
