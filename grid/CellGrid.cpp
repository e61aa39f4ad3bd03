#include "grid/CellGrid.h"

#include "base/NoCoverage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace morvelin {

namespace {

constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::size_t GuardBytes = 4096;

} // namespace

// The block comes straight from the kernel as anonymous memory, so it is zero at start and costs
// nothing until touched. It is aligned to 2 MiB and marked for transparent huge pages: the first
// load touches all 120 MiB, and with 4 KiB pages that first touch dominates the load. Pages on
// either side of it are mapped with no access at all, so that a stray write just outside the grid
// stops the program at once instead of corrupting other memory; they take no memory.
CellGrid::CellGrid(Pages pages, Start begin)
    : data_(nullptr), mapping_(nullptr), mappingBytes_(0),
      extent_(begin == Start::Unreached ? 0 : BlockCount), pages_(pages) {
    mappingBytes_ = ByteCount + 2 * HugePage;
    mapping_ =
        mmap(nullptr, mappingBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping_ == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapping_);
    const auto aligned = (start + GuardBytes + HugePage - 1) & ~(HugePage - 1);
    data_ = reinterpret_cast<std::int16_t*>(aligned);
    if (mprotect(data_, ByteCount, PROT_READ | PROT_WRITE) != 0) {
        munmap(mapping_, mappingBytes_);
        throw std::bad_alloc();
    }
    if (pages == Pages::OneStrip) {
        mapStrips();
        return;
    }
#ifdef MADV_HUGEPAGE
    if (pages == Pages::Huge) {
        madvise(data_, ByteCount, MADV_HUGEPAGE);
    }
#endif
}

CellGrid::~CellGrid() {
    munmap(mapping_, mappingBytes_);
}

// Every strip's addresses are mapped onto the same pages of one memory file. The block is
// aligned to 2 MiB and a strip is a whole number of pages, so each strip begins on a page.
void CellGrid::mapStrips() {
    static_assert(StripBytes % 4096 == 0, "a strip must be whole pages");
    oneStrip_ = true;
    const int file = memfd_create("morvelin-strip", MFD_CLOEXEC);
    bool mapped = file >= 0 && ftruncate(file, static_cast<off_t>(StripBytes)) == 0;
    auto* bytes = reinterpret_cast<char*>(data_);
    for (int strip = 0; mapped && strip < BlocksPerStrip; ++strip) {
        mapped = mmap(bytes + static_cast<std::size_t>(strip) * StripBytes, StripBytes,
                      PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file, 0) != MAP_FAILED;
    }
    if (file >= 0) {
        // The mappings keep the memory file.
        close(file);
    }
    if (!mapped) {
        munmap(mapping_, mappingBytes_);
        throw std::bad_alloc();
    }
}

namespace {

// The reset's loop makes no decision worth guiding a fuzzer by, yet its four million compares
// and checked stores would dominate every fuzzed load. It is left out of coverage and of the
// address checks, which cannot see into the grid's block anyway: the guard pages do that.

MORVELIN_NO_COVERAGE_OR_ADDRESS void resetCells(std::int16_t* p, std::size_t cells) {
    for (std::size_t c = 0; c < cells; ++c, p += CellGrid::Layers) {
        for (int layer = 0; layer < CellGrid::ResetLayers; ++layer) {
            p[layer] = CellGrid::NoDataValue;
        }
    }
}

} // namespace

void CellGrid::reset() {
    resetCells(data_, CellCount);
    extent_ = 0;
}

void CellGrid::resetBlocks(int first, int end) {
    while (first < end) {
        const int strip = first / BlocksPerStrip;
        const int stripEnd = std::min(end, (strip + 1) * BlocksPerStrip);
        const int y0 = BlockSide * (first % BlocksPerStrip);
        const auto rows = static_cast<std::size_t>(BlockSide * (stripEnd - first));
        for (int x = BlockSide * strip; x < BlockSide * (strip + 1); ++x) {
            resetCells(cell(x, y0), rows);
        }
        first = stripEnd;
    }
}

void CellGrid::clear() {
    if (oneStrip_) {
        std::memset(data_, 0, StripBytes);
        extent_ = 0;
        return;
    }
    // The strips before the one the extent ends in are whole; in that one, each of its lines
    // holds the cells of the blocks reached at its north end. Zero values are zero bytes; a
    // loop of stores would be traced value by value in a fuzzing build.
    const int strips = extent_ / BlocksPerStrip;
    std::memset(data_, 0, static_cast<std::size_t>(strips) * StripBytes);
    const auto rowBytes = static_cast<std::size_t>(BlockSide * (extent_ % BlocksPerStrip)) *
                          Layers * sizeof(std::int16_t);
    if (rowBytes > 0) {
        for (int x = BlockSide * strips; x < BlockSide * (strips + 1); ++x) {
            std::memset(cell(x, 0), 0, rowBytes);
        }
    }
    extent_ = 0;
}

void CellGrid::usePages(Pages pages) {
    if (oneStrip_ || pages == Pages::OneStrip || pages == pages_) {
        return;
    }
    pages_ = pages;
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    madvise(data_, ByteCount, pages == Pages::Huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#endif
}

void CellGrid::offerMemory() {
    // A load that stayed within the first strip wrote less than a huge page: not worth the
    // system call, nor the kernel's work on each page written again after it.
    if (oneStrip_ || extent_ <= BlocksPerStrip) {
        return;
    }
    // Whole huge pages, so that the kernel need not split one that the range ends inside: the
    // cells past the extent that such a page holds are 0, and read as 0 after it is taken back.
    const int strips = (extent_ + BlocksPerStrip - 1) / BlocksPerStrip;
    const std::size_t written = static_cast<std::size_t>(strips) * StripBytes;
    const std::size_t bytes = std::min(ByteCount, (written + HugePage - 1) / HugePage * HugePage);
#ifdef MADV_FREE
    madvise(data_, bytes, MADV_FREE);
#else
    (void)bytes;
#endif
}

void CellGrid::finishLoad(int blocks) {
    resetBlocks(blocks, extent_);
    extent_ = blocks;
}

} // namespace morvelin
