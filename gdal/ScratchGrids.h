#pragma once

// Grids lent for one decode at a time. A dataset that is asked only for overviews decodes its
// tile into a borrowed grid, averaging each strip of it as soon as the decode has written it,
// and gives the grid back. Such a grid holds one strip (CellGrid::Pages::OneStrip, 480 KiB),
// which the decode reuses strip after strip while it stays in the processor's cache: a world of
// many tiles drawn zoomed out neither keeps a grid per open dataset nor has the kernel clear
// 126 MB of fresh memory for a tile. The grids kept between loans are few, are shared by every
// dataset of the process under a lock (QGIS reads through several threads) and are let go when
// the last dataset closes.

#include "grid/CellGrid.h"

#include <cstddef>
#include <memory>

namespace morvelin::driver::scratch {

// The grids kept for the next loan; a loan beyond them, from a further thread, makes a grid
// that is let go when given back.
constexpr std::size_t KeptGrids = 2;

// A grid on loan: a OneStrip grid cleared to the state of a new grid started Unreached, used by
// one thread alone, given back when the loan ends.
class Loan {
public:
    // Throws std::bad_alloc when there is no grid to lend and no memory for a new one.
    Loan();
    ~Loan();
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;

    CellGrid& grid() { return *grid_; }

private:
    std::unique_ptr<CellGrid> grid_;
};

// Counted by every dataset while open: the kept grids are let go when the count falls to 0.
void datasetOpened();
void datasetClosed();

// How many grids wait for a loan now.
std::size_t keptGrids();

} // namespace morvelin::driver::scratch
