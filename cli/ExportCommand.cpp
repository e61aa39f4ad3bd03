/*
 * Declares export's options, puts back the tile that a two-value --origin took after "map", and
 * checks that tiles and an output were given before runExport() does the work.
 */
#include "cli/ExportCommand.h"

namespace morvelin::cli {

void ExportCommand::addOptions(CLI::App& command) {
    addTilesArgument(command, "the DAT tiles to export (files: unlike for info and stats, a "
                              "folder does not stand for its tiles)");
    addOutputOption(command, "OUT",
                    "the file to write; with several tiles a folder, each tile NAME.tif in it");
    addLayersOption(command, "the layers to write, one band each, in this order (default 1-15)");
    command
        .add_option("--format", format_,
                    "COG (default: DEFLATE, predictor, overviews) or GTiff (tiled, DEFLATE)")
        ->type_name("COG|GTiff");
    command
        .add_option("--origin", origin_,
                    "map coordinates of the tile's north-west corner (default 0 2048), or map: "
                    "tile X_Y at (X * 2048 * S, -Y * 2048 * S), as the GDAL driver places it")
        ->expected(1, 2)
        ->allow_extra_args(false)
        ->type_name("X Y|map");
    command.add_option("--cell-size", cellSize_, "side of a cell in map units (default 1)")
        ->type_name("S");
    command.add_option("--crs", crs_, "EPSG:25832, a WKT file, ... (default none)")
        ->type_name("CRS");
    addJobsOption(command);
    command.add_flag("--no-style", noStyle_, "write no QGIS style NAME.qml beside the files");
    command.add_flag("--force", forceStyle_,
                     "replace a NAME.qml that was edited or not written by Morvelin");
}

// `--origin map` takes one value and `--origin X Y` two, so the parser gives the option up to
// two: after "map", the second is the tile that followed it on the command line, and goes back
// among the tiles in its place.
void ExportCommand::takeBackTile() {
    // Only "--origin map TILE" needs undoing: two values with "map" first. "--origin X Y" and a
    // lone "map" stay as parsed.
    if (origin_.size() != 2 || origin_[0] != "map") {
        return;
    }
    std::vector<std::string>& tiles = tilesToChange();
    std::size_t before = 0;
    // Counts the tiles that stood before --origin, matching them in order. For "a.dat --origin map
    // b.dat c.dat" the parser gives tiles [a, c] and origin [map, b]; before ends at 1, so b goes
    // back at index 1, giving [a, b, c].
    for (const std::string& word : commandLine_) {
        if (word == "--origin" || word.rfind("--origin=", 0) == 0) {
            break;
        }
        if (before < tiles.size() && word == tiles[before]) {
            ++before;
        }
    }
    tiles.insert(tiles.begin() + static_cast<std::ptrdiff_t>(before), origin_[1]);
    origin_.pop_back();
}

void ExportCommand::setup() {
    // Runs first, so that a tile taken by --origin counts for requireTiles() and the origin left
    // behind is "map" alone.
    takeBackTile();
    // After the repair, a single value is only valid as "map"; "--origin 5" lacks its Y.
    if (origin_.size() == 1 && origin_[0] != "map") {
        throw UsageError("--origin needs 2 values");
    }
    requireTiles();
    requireOutput();
}

int ExportCommand::run() {
    return runExport(*this);
}

} // namespace morvelin::cli
