#pragma once

#include "base/Bytes.h"
#include "dat/DatFormat.h"
#include "grid/CellGrid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvelin {

// The 18-byte header of a DAT file. Its counts are only reported, never used to drive decoding.
struct TDatHeader {
    std::uint8_t mapName1 = 0;
    std::uint8_t mapName2 = 0;
    std::uint16_t head1 = 0;
    std::uint16_t head2 = 0;
    std::int32_t varDataCount = 0;
    std::int32_t fixedBlockCount = 0;
    std::int32_t groundBlockCount = 0;
};

// Bytes after a run handed out by DatFile::take that may always be read.
constexpr std::size_t BufferSlack = 32;

// What one load counted. The three counts are kept unsigned, so that a huge file wraps them as
// 32-bit numbers instead of overflowing; the report shows them as signed 32-bit numbers.
struct LoadCounts {
    std::uint16_t maxIndicator = 0;
    std::uint16_t maxSubindicator = 0;
    std::uint32_t varData = 0;
    std::uint32_t fixedBlocks = 0;
    std::uint32_t groundBlocks = 0;

    static std::int32_t shown(std::uint32_t count) { return static_cast<std::int32_t>(count); }
};

// An open DAT file, read front to back. Words are handed out one at a time, in stream order,
// from a buffer that is filled with large reads, so a tile costs a few hundred system calls
// rather than millions. The buffer is set aside at the first open and kept for every later
// one that it is large enough for, never while decoding.
class DatFile {
public:
    // Where the bytes come from, instead of a file: reads up to `most` bytes into `into` and
    // gives how many, 0 at the end, or -1 with errno set when the read fails. Lets a test hand
    // the reader its bytes in pieces of any size, as a pipe or a network file system may.
    using Source = std::function<std::ptrdiff_t(std::uint8_t* into, std::size_t most)>;

    DatFile();
    ~DatFile();
    DatFile(const DatFile&) = delete;
    DatFile& operator=(const DatFile&) = delete;

    // Opens an existing regular file for reading; throws an Error naming the file and the
    // reason, `it is not a regular file` for a directory, a FIFO or a device.
    void open(const std::string& path);
    // Opens the bytes that `source` gives; `size`, when known, is how many it gives in all, so
    // that what is left after a full tile is counted without reading it.
    void open(Source source, std::optional<std::uint64_t> size = std::nullopt);
    void close();
    bool isOpen() const { return fd_ >= 0 || source_ != nullptr; }

    // Reads up to `count` bytes; returns how many were read, fewer only at the end of the file
    // or when a read failed (then failure() gives the reason).
    std::size_t read(std::uint8_t* out, std::size_t count);

    // Reads one little-endian word; returns the number of bytes there were: 2, or 1 for a half
    // word at the end of the file (consumed, value unusable), or 0 at the end.
    int readWord(std::uint16_t& word) {
        if (end_ - pos_ >= 2) {
            word = readLe16(pos_);
            pos_ += 2;
            return 2;
        }
        return readWordSlow(word);
    }

    // The next `count` bytes straight from the buffer, moving past them; null when the buffer
    // holds fewer, and then nothing is consumed. Lets a decoder take a run of words at once.
    // BufferSlack bytes after the run may always be read (they may be stale, never past the
    // buffer), so a decoder can read a fixed width and keep only what the run holds.
    const std::uint8_t* take(std::size_t count) {
        if (static_cast<std::size_t>(end_ - pos_) < count) {
            return nullptr;
        }
        const std::uint8_t* run = pos_;
        pos_ += count;
        return run;
    }

    // Moves past up to `count` bytes; returns how many there were, fewer only at the end of the
    // file or when a read failed. A lone byte at the end is passed over with the rest.
    std::size_t skip(std::size_t count) {
        if (static_cast<std::size_t>(end_ - pos_) >= count) {
            pos_ += count;
            return count;
        }
        return skipSlow(count);
    }

    // Bytes consumed from the start of the file.
    std::uint64_t offset() const {
        return bufferStart_ + static_cast<std::uint64_t>(pos_ - buffer_.get());
    }
    // Bytes from the current offset to the end of the file.
    std::uint64_t remaining();
    const std::string& failure() const { return failure_; }

    // Warning lines gathered during this load, reported after the summary.
    std::vector<std::string>& warnings() { return warnings_; }

private:
    int readWordSlow(std::uint16_t& word);
    std::size_t skipSlow(std::size_t count);
    bool refill();
    void start();

    int fd_ = -1;
    Source source_;
    std::optional<std::uint64_t> sourceSize_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    const std::uint8_t* pos_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint64_t bufferStart_ = 0;
    std::string failure_;
    std::vector<std::string> warnings_;
};

// The header as its 18 bytes give it.
TDatHeader headerFromBytes(const std::uint8_t* bytes);

// Reads the header into `header` and gives the report lines from "Reading Header ..." to
// "Reading data ...". Bytes that a short file lacks read as 0.
std::vector<std::string> readHeader(DatFile& file, TDatHeader& header);
// The same read, its warning for a short header included, without the report lines: for a
// pass that needs the blocks alone.
TDatHeader readHeaderFields(DatFile& file);

// Decodes the block stream into the grid. Afterwards layers 1 to 10 of every cell hold what the
// file put there or NoDataValue, as if they had all been reset first.
LoadCounts decodeBlocks(DatFile& file, CellGrid& grid);
// The same, calling `stripDone(s)` as soon as the blocks of strip s (lines 8 * s to 8 * s + 7)
// are all written, while they are still in the processor's cache: a pass over the cells made
// there costs far less than a pass over the whole grid afterwards. The strip the decode ends
// inside is not reported.
LoadCounts decodeBlocks(DatFile& file, CellGrid& grid, const std::function<void(int)>& stripDone);

// Reads the block stream exactly as decodeBlocks does and gives the same counts and warnings,
// storing nothing: for a report that needs no cell, at the cost of reading the file alone.
LoadCounts countBlocks(DatFile& file);

// Decodes the block stream into one layer (1 to 15) alone, `cells` holding 2048 x 2048 values in
// rows from the north-west corner, cell (x, y) at y * 2048 + x: what that layer of a new grid
// holds after decodeBlocks, with the same counts and warnings. Cells that no block writes in
// that layer hold NoDataValue in layers 1 to 10 and 0 in 11 to 15. For work on one layer, which
// needs 8 MiB instead of the grid's 126 MB.
LoadCounts decodeLayer(DatFile& file, int layer, std::int16_t* cells);

// Decodes the body, closes the file and gives the summary lines followed by any warnings.
std::vector<std::string> readBody(DatFile& file, CellGrid& grid);
// The same lines through countBlocks, storing nothing.
std::vector<std::string> countBody(DatFile& file);

std::vector<std::string> summaryLines(const LoadCounts& counts);

// The "File Name: " line that opens the report; control characters in the path are shown
// escaped, so that a name cannot forge a line of the report.
std::string fileNameLine(const std::string& path);

// A whole load as "Open DAT" makes it, every line of the report from "File Name: " on.
// Throws an Error when the file cannot be opened; the grid and header are then untouched.
std::vector<std::string> loadDat(const std::string& path, CellGrid& grid, TDatHeader& header);
// The same through `reader`, whose buffer serves every load it makes.
std::vector<std::string> loadDat(DatFile& reader, const std::string& path, CellGrid& grid,
                                 TDatHeader& header);
// A load of one layer alone, through decodeLayer, with the report of a whole load.
std::vector<std::string> loadDatLayer(const std::string& path, int layer, std::int16_t* cells,
                                      TDatHeader& header);

} // namespace morvelin
