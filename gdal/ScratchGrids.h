#pragma once

// Grids kept between decodes, so that a program that opens many tiles does not set aside and
// give back the memory of a grid for each.
//
// Grids lent for one decode at a time. A dataset that is asked only for overviews decodes its
// tile into a borrowed grid, averaging each strip of it as soon as the decode has written it,
// and gives the grid back. Such a grid holds one strip (CellGrid::Pages::OneStrip, 480 KiB),
// which the decode reuses strip after strip while it stays in the processor's cache: a world of
// many tiles drawn zoomed out neither keeps a grid per open dataset nor has the kernel clear
// 126 MB of fresh memory for a tile. The grids kept between loans are few, are shared by every
// dataset of the process under a lock (QGIS reads through several threads) and are let go when
// the last dataset closes.
//
// The grid of a whole tile, which a dataset decodes into at its first read of cells and keeps
// until it closes, is given back as it closes, for the next dataset that decodes a tile: QGIS
// closes and opens datasets as it draws a world of tiles, and a new grid costs a mapping of
// 126 MB, a page fault (and the kernel clearing the page) for every page the decode touches,
// and the unmapping at the close. One such grid is kept, only while another dataset is open,
// so a program never holds more than it held before the close, and its memory is offered to
// the kernel (CellGrid::offerMemory) while it waits: the kernel takes it back when it runs
// short.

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
// A closing dataset gives back the grid of its tile, if it decoded one.
void datasetOpened();
void datasetClosed(std::unique_ptr<CellGrid> tileGrid = nullptr);

// How many grids wait for a loan now.
std::size_t keptGrids();

// The tile grids kept for the next dataset.
constexpr std::size_t KeptTileGrids = 1;

// A kept tile grid, cleared to the state of a new grid started Unreached, its untouched memory
// to be given `pages` when those are Huge; null when none is kept.
std::unique_ptr<CellGrid> takeTileGrid(CellGrid::Pages pages);

// How many tile grids wait for a dataset now.
std::size_t keptTileGrids();

} // namespace morvelin::driver::scratch
