#pragma once

#include <cstddef>
#include <cstdint>

namespace morvelin {

// The one tile of terrain in memory: 2048 x 2048 cells of 15 signed 16-bit layers.
//
// Memory order: x (west to east) is the slowest index, then y (north to south), then the layer.
// Layer L of cell (x, y) is element ((x * 2048) + y) * 15 + (L - 1) of one flat block, so the
// 2048 cells of one north-south line lie together, 15 values apart.
//
// The block is set aside once, zero at start, and overwritten in place by every load. The
// accessors do not check coordinates: callers keep x, y in 0..2047 and the layer in 1..15.
//
// A load fills the grid in blocks of 8 x 8 cells, in one order: down strips 8 cells wide from
// north to south, the strips from west to east, so block n has its north-west cell at
// (8 * (n / 256), 8 * (n % 256)). The grid keeps the extent of what loads and stores have
// written: the blocks from the extent on hold NoDataValue in layers 1 to 10, so a load that
// reaches less far than the one before it resets only the blocks in between.
class CellGrid {
public:
    static constexpr int Size = 2048;
    static constexpr int Layers = 15;
    static constexpr int ResetLayers = 10;
    static constexpr int BlockSide = 8;
    static constexpr int BlocksPerStrip = Size / BlockSide;
    static constexpr int BlockCount = BlocksPerStrip * BlocksPerStrip;
    static constexpr std::int16_t NoDataValue = -32768;
    static constexpr std::size_t CellCount = std::size_t{Size} * Size;
    static constexpr std::size_t ValueCount = CellCount * Layers;
    static constexpr std::size_t ByteCount = ValueCount * sizeof(std::int16_t);

    // Whether to ask the kernel for 2 MiB pages for the block: far fewer page faults on the first
    // load. Small pages are there for measuring the difference.
    //
    // OneStrip: every strip of 8 lines (the blocks of one strip, StripBytes) shares the memory
    // of one, so a cell keeps its value only until a cell of another strip is written. For a
    // pass that reads each strip as soon as a load has written it whole, then sets it back to 0
    // (see decodeBlocks with its strip callback), and never reads the grid otherwise: the grid
    // then takes 480 KiB instead of 120 MiB, a load writes into memory that stays in the
    // processor's cache, and a new grid asks the kernel for no fresh memory to clear. Loads
    // that read the whole grid afterwards must not use it.
    enum class Pages { Huge, Small, OneStrip };
    static constexpr std::size_t StripBytes =
        std::size_t{BlockSide} * Size * Layers * sizeof(std::int16_t);

    // How a grid starts. Zero: every cell holds 0 and the extent is the whole grid, so that the
    // first load resets every block it does not reach, as the window's grid has always done.
    // Unreached: the extent is 0 and nothing is written, so a load touches the memory of the
    // blocks it reaches and no other. The blocks from the extent on then still hold 0 in
    // memory; whoever asks for this reads them as reset (NoDataValue in layers 1 to 10, 0 in
    // 11 to 15, what a fresh grid holds there after its first load) without looking.
    enum class Start { Zero, Unreached };

    explicit CellGrid(Pages pages = Pages::Huge, Start start = Start::Zero);
    ~CellGrid();
    CellGrid(const CellGrid&) = delete;
    CellGrid& operator=(const CellGrid&) = delete;

    std::int16_t read(int x, int y, int layer) const { return data_[index(x, y, layer)]; }
    void store(int x, int y, int layer, std::int16_t value) {
        data_[index(x, y, layer)] = value;
        if (layer <= ResetLayers) {
            const int block = (x / BlockSide) * BlocksPerStrip + y / BlockSide;
            extent_ = block < extent_ ? extent_ : block + 1;
        }
    }

    // Layers 1 to 10 of every cell become NoDataValue; layers 11 to 15 keep what they hold.
    void reset();

    // Ends a load that has written layers 1 to 10 of blocks 0 to blocks - 1 whole, through
    // cell(): the blocks after them get layers 1 to 10 reset, so that the grid is as if the
    // whole of it had been reset before the load. Only the blocks before the extent are
    // touched; `blocks` becomes the extent.
    void finishLoad(int blocks);
    // Blocks from this one on hold NoDataValue in layers 1 to 10. At start every cell holds 0,
    // and the extent is the whole grid.
    int extent() const { return extent_; }

    // Makes the grid what a new one started Unreached is, keeping its memory: every block before
    // the extent back to 0 in all 15 layers, the extent 0. A grid used for one decode after
    // another then holds nothing of the tile before (a decode does not write layers 11 to 15 of
    // every cell it reaches), and costs no fresh memory; clearing costs what the last load
    // reached. Stores past the extent are not undone: loads make none. A OneStrip grid clears
    // its one strip.
    void clear();

    // Huge or Small pages for the memory not touched yet (a grid kept for another tile may have
    // been made for a short one). Pages already in place stay as they are.
    void usePages(Pages pages);
    // Lets the kernel take back the memory of the blocks before the extent whenever it runs
    // short of memory, while the grid waits for its next load: until then the pages stay in
    // place, and writing them again needs no fresh page cleared. Their values may read as 0 or as
    // before from then on, so clear() must come before the next load. For a grid started Unreached,
    // whose memory past the extent holds 0; not for a OneStrip grid.
    void offerMemory();

    // The 15 layers of cell (x, y), layer 1 first.
    std::int16_t* cell(int x, int y) { return data_ + index(x, y, 1); }
    const std::int16_t* cell(int x, int y) const { return data_ + index(x, y, 1); }

    static std::size_t index(int x, int y, int layer) {
        return (static_cast<std::size_t>(x) * Size + static_cast<std::size_t>(y)) * Layers +
               static_cast<std::size_t>(layer - 1);
    }

private:
    void resetBlocks(int first, int end);
    void mapStrips();

    std::int16_t* data_;
    void* mapping_;
    std::size_t mappingBytes_;
    int extent_ = BlockCount;
    bool oneStrip_ = false;
    Pages pages_;
};

} // namespace morvelin
