/*
 * Builds the world command's VRT from the scanned tiles and, unless --no-style is given, a QGIS
 * style beside it. run parses the options first and checks the style path when a style is wanted.
 * It then scans and plans the tiles, printing the scan warnings, and writes the VRT through
 * PendingOutput. Only after commit does it write the style through writeExportStyle, with every
 * layer in order. A kept style is reported on standard error but leaves the status at success.
 */
#include "cli/WorldCommand.h"

#include "base/OutputFile.h"
#include "base/Text.h"
#include "cli/StyleCommand.h"
#include "grid/CellGrid.h"
#include "world/WorldVrt.h"

#include <iostream>
#include <sys/stat.h>
#include <vector>

namespace morvelin::cli {

void WorldCommand::addOptions(CLI::App& command) {
    addTilesArgument(command, "folders of tiles (each stands for its files ending in .dat) or "
                              "tiles");
    addOutputOption(command, "WORLD.vrt", "the VRT to write; tiles are named relative to it");
    command
        .add_option("--cell-size", cellSize_,
                    "side of a cell in map units (default 1): tile X_Y lies with its north-west "
                    "corner at (X * 2048 * S, -Y * 2048 * S)")
        ->type_name("S");
    command.add_option("--crs", crs_, "EPSG:25832, a WKT file, ... (default none)")
        ->type_name("CRS");
    command.add_flag("--no-style", noStyle_, "write no QGIS style WORLD.qml beside the VRT");
    command.add_flag("--force", forceStyle_,
                     "replace a WORLD.qml that was edited or not written by Morvelin");
}

void WorldCommand::setup() {
    requireTiles();
    refuseEmptyOutput();
    requireOutput();
}

int WorldCommand::run() {
    VrtOptions options;
    if (!cellSize_.empty()) {
        // Parsed and range-checked only when given; otherwise VrtOptions keeps its default.
        options.cellSize = parseNumber(cellSize_);
        checkCellSize(options.cellSize);
    }
    if (!crs_.empty()) {
        // Only a given --crs reaches worldCrsWkt, so runs without it need no CRS conversion.
        options.crsWkt = worldCrsWkt(*this);
    }
    if (!noStyle_) {
        // Checked before any file is written, so a style path that cannot exist stops the run with
        // no VRT written.
        checkStylePath(output());
    }
    const WorldScan scan = scanWorld(tiles());
    for (const std::string& warning : scan.warnings) {
        std::cerr << warning << "\n";
    }
    const WorldPlan plan = planWorld(scan.tiles);
    // Renaming the VRT into place would take the place of a tile it names.
    struct stat existing {};
    // Only an existing output can be the same file as a tile, so a new path skips the check.
    if (::stat(output().c_str(), &existing) == 0) {
        for (const WorldTile& tile : plan.tiles) {
            refuseSameFile(tile.path, output());
        }
    }
    const std::string vrt = worldVrt(plan, output(), options);
    PendingOutput file(output());
    file.write(vrt.data(), vrt.size());
    // The style is written only after the commit returns, so a failed VRT write leaves no new
    // style.
    file.commit();
    // Without a style QGIS draws bands 1 to 3 of the world as red, green and blue.
    if (!noStyle_) {
        std::vector<int> layers;
        // Every layer in order, so writeExportStyle takes band N as layer N.
        for (int layer = 1; layer <= CellGrid::Layers; ++layer) {
            layers.push_back(layer);
        }
        const std::string kept = writeExportStyle(output(), layers, forceStyle_);
        if (!kept.empty()) {
            std::cerr << kept << "\n";
        }
    }
    return SuccessStatus;
}

} // namespace morvelin::cli
