#pragma once

// The tiles of a world: found in folders, each placed by the map name in its header alone, so
// that a world of 65,536 tiles is surveyed in seconds without decoding one of them.

#include "dat/DatReader.h"
#include "dat/TilePlacement.h"

#include <string>
#include <vector>

namespace morvelin {

// A world holds at most 256 x 256 tiles, as a map name is two numbers of one byte each.
constexpr int WorldSide = 256;

struct WorldTile {
    std::string path;
    TDatHeader header;
    MapPosition at;
};

struct WorldScan {
    std::vector<WorldTile> tiles;
    // "Warning: " lines for the files that were left out, in the order they were found.
    std::vector<std::string> warnings;
};

// The tiles among the arguments: a folder stands for its files ending in .dat (any case),
// sorted by name, not looking into subfolders, as for every command that takes many tiles. Each
// file's header and size are read, nothing more; a file whose size is not that of a whole tile
// with its header's counts is not one the DAT driver opens, so it is left out with a warning.
// Throws an Error naming the file or folder that cannot be read.
WorldScan scanWorld(const std::vector<std::string>& arguments);

// The smallest rectangle of map names that holds every tile, and the tiles in it, sorted by row
// and then column.
struct WorldPlan {
    // The map name of the north-west tile of the rectangle, and its size in tiles.
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;
    std::vector<WorldTile> tiles;

    // Where a tile's north-west cell lies in the world's cells, counted from the rectangle's
    // north-west corner.
    int cellX(const WorldTile& tile) const { return (tile.at.column - column) * CellGrid::Size; }
    int cellY(const WorldTile& tile) const { return (tile.at.row - row) * CellGrid::Size; }
};

// Places the tiles. Throws an Error when there is none, or when two of them share a map name
// (naming both).
WorldPlan planWorld(std::vector<WorldTile> tiles);

// "X_Y", as the log pane shows a map name.
std::string mapNameText(const MapPosition& at);

} // namespace morvelin
