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
                    "map coordinates of the tile's north-west corner (default 0 2048)")
        ->expected(2)
        ->allow_extra_args(false)
        ->type_name("X Y");
    command.add_option("--cell-size", cellSize_, "side of a cell in map units (default 1)")
        ->type_name("S");
    command.add_option("--crs", crs_, "EPSG:25832, a WKT file, ... (default none)")
        ->type_name("CRS");
    addJobsOption(command);
    command.add_flag("--no-style", noStyle_, "write no QGIS style NAME.qml beside the files");
    command.add_flag("--force", forceStyle_,
                     "replace a NAME.qml that was edited or not written by Morvelin");
}

void ExportCommand::setup() {
    requireTiles();
    requireOutput();
}

int ExportCommand::run() {
    return runExport(*this);
}

} // namespace morvelin::cli
