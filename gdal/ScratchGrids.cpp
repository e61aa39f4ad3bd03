#include "gdal/ScratchGrids.h"

#include <mutex>
#include <utility>
#include <vector>

namespace morvelin::driver::scratch {

namespace {

struct Pool {
    std::mutex lock;
    std::vector<std::unique_ptr<CellGrid>> kept;
    std::vector<std::unique_ptr<CellGrid>> tiles;
    long datasets = 0;
};

// Never destroyed: GDAL may close the datasets a program left open from its own exit handlers,
// after the statics of this library are gone.
Pool& pool() {
    static Pool* const shared = new Pool;
    return *shared;
}

// The grid last kept in the pool's `list`, cleared (outside the lock); null when none is kept.
std::unique_ptr<CellGrid> takeCleared(std::vector<std::unique_ptr<CellGrid>> Pool::*list) {
    std::unique_ptr<CellGrid> grid;
    {
        Pool& p = pool();
        const std::lock_guard<std::mutex> hold(p.lock);
        if (!(p.*list).empty()) {
            grid = std::move((p.*list).back());
            (p.*list).pop_back();
        }
    }
    if (grid) {
        grid->clear();
    }
    return grid;
}

} // namespace

Loan::Loan() : grid_(takeCleared(&Pool::kept)) {
    if (!grid_) {
        grid_ = std::make_unique<CellGrid>(CellGrid::Pages::OneStrip, CellGrid::Start::Unreached);
    }
}

Loan::~Loan() {
    std::unique_ptr<CellGrid> spare;
    {
        Pool& p = pool();
        const std::lock_guard<std::mutex> hold(p.lock);
        if (p.datasets > 0 && p.kept.size() < KeptGrids) {
            p.kept.push_back(std::move(grid_));
        } else {
            spare = std::move(grid_);
        }
    }
    // The memory goes back to the kernel outside the lock.
    spare.reset();
}

void datasetOpened() {
    Pool& p = pool();
    const std::lock_guard<std::mutex> hold(p.lock);
    ++p.datasets;
}

void datasetClosed(std::unique_ptr<CellGrid> tileGrid) {
    if (tileGrid) {
        // Before another thread can take it: the clear that follows then comes after the offer.
        tileGrid->offerMemory();
    }
    std::vector<std::unique_ptr<CellGrid>> spare;
    std::vector<std::unique_ptr<CellGrid>> spareTiles;
    {
        Pool& p = pool();
        const std::lock_guard<std::mutex> hold(p.lock);
        if (--p.datasets == 0) {
            spare.swap(p.kept);
            spareTiles.swap(p.tiles);
        } else if (tileGrid && p.tiles.size() < KeptTileGrids) {
            p.tiles.push_back(std::move(tileGrid));
        }
    }
    // The memory goes back to the kernel outside the lock.
    tileGrid.reset();
    spare.clear();
    spareTiles.clear();
}

std::unique_ptr<CellGrid> takeTileGrid(CellGrid::Pages pages) {
    std::unique_ptr<CellGrid> grid = takeCleared(&Pool::tiles);
    if (grid && pages == CellGrid::Pages::Huge) {
        grid->usePages(pages);
    }
    return grid;
}

std::size_t keptTileGrids() {
    Pool& p = pool();
    const std::lock_guard<std::mutex> hold(p.lock);
    return p.tiles.size();
}

std::size_t keptGrids() {
    Pool& p = pool();
    const std::lock_guard<std::mutex> hold(p.lock);
    return p.kept.size();
}

} // namespace morvelin::driver::scratch
