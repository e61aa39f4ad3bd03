#include "CellGrid.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace morvelin {

namespace {

constexpr std::size_t HugePage = std::size_t{2} << 20;

} // namespace

// The block comes straight from the kernel as anonymous memory, so it is zero at start and costs
// nothing until touched. It is aligned to 2 MiB and marked for transparent huge pages: the first
// load touches all 120 MiB, and with 4 KiB pages that first touch dominates the load.
CellGrid::CellGrid(Pages pages) : data_(nullptr) {
    const std::size_t mappingBytes = ByteCount + HugePage;
    void* mapping = mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                    0);
    if (mapping == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const auto aligned = (start + HugePage - 1) & ~(HugePage - 1);
    data_ = reinterpret_cast<std::int16_t*>(aligned);
    // Give the slack on either side back, so that the grid holds exactly the bytes it needs.
    const std::size_t head = aligned - start;
    if (head > 0) {
        munmap(mapping, head);
    }
    const std::size_t tail = mappingBytes - head - ByteCount;
    if (tail > 0) {
        munmap(reinterpret_cast<char*>(data_) + ByteCount, tail);
    }
#ifdef MADV_HUGEPAGE
    if (pages == Pages::Huge) {
        madvise(data_, ByteCount, MADV_HUGEPAGE);
    }
#else
    (void)pages;
#endif
}

CellGrid::~CellGrid() { munmap(data_, ByteCount); }

namespace {

void resetCells(std::int16_t* p, std::size_t cells) {
    for (std::size_t c = 0; c < cells; ++c, p += CellGrid::Layers) {
        std::fill(p, p + CellGrid::ResetLayers, CellGrid::NoDataValue);
    }
}

} // namespace

void CellGrid::reset() { resetCells(data_, CellCount); }

void CellGrid::resetBand(int x0, int y0, int rows) {
    for (int x = x0; x < x0 + 8; ++x) {
        resetCells(cell(x, y0), static_cast<std::size_t>(rows));
    }
}

} // namespace morvelin
