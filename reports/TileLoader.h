#pragma once

#include "dat/DatReader.h"
#include "grid/CellGrid.h"

#include <memory>
#include <string>
#include <vector>

namespace morvelin {

// What one load gives: the header and the counts as numbers, and the report as "Open DAT" shows
// it, from "File Name: " on.
struct TileLoad {
    std::string path;
    TDatHeader header;
    LoadCounts counts;
    std::vector<std::string> lines;
    // The lines of the report that start with "Warning: ", in report order.
    std::vector<std::string> warnings;
};

// Loads tiles, one after another, into a grid of its own. After each load the grid holds what a
// fresh process holds after loading that file alone: layers 11 to 15 included, which a load does
// not reset, so that nothing of an earlier file can show through in them.
class TileLoader {
public:
    TileLoader() = default;
    TileLoader(const TileLoader&) = delete;
    TileLoader& operator=(const TileLoader&) = delete;

    // Throws an Error naming the file when it cannot be opened. The grid then still holds layers
    // 1 to 10 of the tile loaded before, and 0 in layers 11 to 15: no caller reads it before the
    // next load, which overwrites it.
    TileLoad load(const std::string& path);

    // The grid of the last load; as a fresh process holds it when nothing was loaded.
    const CellGrid& grid() const { return cells(); }

private:
    CellGrid& cells() const;

    // Set aside at the first use, so that a worker whose jobs only count (readTileReport) never
    // asks for the grid's 126 MB of address space, which a memory limit may refuse.
    mutable std::unique_ptr<CellGrid> grid_;
    // Whether the last load may have stored into layers 11 to 15. Only a var block cell with
    // more than ten values does, so most loads leave them zero and need no clearing after.
    bool highLayersWritten_ = false;
};

// The report that loading `path` gives, with its counts and warnings, read without storing a
// cell: no grid is touched, so a report costs the file's reading and a few hundred kilobytes.
// Throws an Error naming the file when it cannot be opened.
TileLoad readTileReport(const std::string& path);

// Layers 11 to 15 of every cell become 0, as they are in a fresh process.
void clearHighLayers(CellGrid& grid);

} // namespace morvelin
