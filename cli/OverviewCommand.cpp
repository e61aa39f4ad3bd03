/*
 * Draws the overview. setup() refuses option combinations that make no sense. run() parses every
 * number and the ramp, and works out the worker count, before any tile is read. It then scans the
 * folders, plans where each tile goes, and picks or checks K, the cells a pixel stands for.
 * Workers decode the tiles and place each reduced grid into one shared WorldOverview. The heights
 * are coloured and shaded into the PNG last.
 */
#include "cli/OverviewCommand.h"

#include "base/Error.h"
#include "base/OutputFile.h"
#include "base/Text.h"
#include "cli/TileBatch.h"
#include "pictures/PngEncoder.h"
#include "views/PlanView.h"
#include "world/Overview.h"

#include <iostream>

namespace morvelin::cli {

namespace {

// The longest side an overview may have: its heights and its pixels take 6 bytes a pixel, 1.5 GiB
// at this size, and the PNG is made in memory besides.
constexpr int MaxOverviewSide = 16384;

} // namespace

void OverviewCommand::addOptions(CLI::App& command) {
    addTilesArgument(command, "folders of tiles (each stands for its files ending in .dat) or "
                              "tiles");
    addOutputOption(command, "WORLD.png", "the RGBA PNG to write");
    command.add_option("--layer", layer_, "the layer to draw, 1 to 15 (default 1)")->type_name("N");
    command
        .add_option("--ramp", ramp_,
                    "terrain (the default), grey (the lowest value drawn black to the highest "
                    "white), none (the hillshade alone) or a gdaldem color-relief text file, as "
                    "for render")
        ->type_name("terrain|grey|none|FILE");
    command.add_flag("--hillshade", hillshade_,
                     "shade the relief of the reduced heights, a pixel taken as K cells wide");
    command
        .add_option("--scale", scale_,
                    "vertical units in one horizontal unit, a cell (1), as for render; a pixel "
                    "is K cells")
        ->type_name("S");
    command
        .add_option("--cells-per-pixel", cellsPerPixel_,
                    "a pixel's side in cells: 1, 2, 4, ... 2048 (default: the smallest that "
                    "fits the world in 4096 pixels on its longer side)")
        ->type_name("K");
    addJobsOption(command);
}

void OverviewCommand::setup() {
    requireTiles();
    refuseEmptyOutput();
    requireOutput();
    // Without a ramp and without a hillshade there would be nothing to draw.
    if (ramp_ == "none" && !hillshade_) {
        throw UsageError("--ramp none draws the hillshade alone: it needs --hillshade");
    }
    // The scale only sizes the hillshade's relief, so on its own it would be ignored without a
    // word.
    if (!scale_.empty() && !hillshade_) {
        throw UsageError("--scale needs --hillshade");
    }
}

int OverviewCommand::run() {
    // Everything the command line says is checked before a tile is read.
    const int layer = layer_.empty() ? 1 : parseInteger(layer_);
    checkLayerNumber(layer);
    const double scale = scale_.empty() ? 1 : parseNumber(scale_);
    int cellsPerPixel = 0;
    if (!cellsPerPixel_.empty()) {
        cellsPerPixel = parseInteger(cellsPerPixel_);
        checkCellsPerPixel(cellsPerPixel);
    }
    // Any --ramp word other than none, grey or terrain is a file path; it must not be the output,
    // which the PNG would overwrite.
    std::optional<Ramp> ramp = Ramp::terrain();
    if (ramp_ == "none") {
        ramp.reset();
    } else if (ramp_ == "grey") {
        ramp = Ramp::grey();
    } else if (ramp_ != "terrain") {
        refuseSameFile(ramp_, output());
        ramp = Ramp::load(ramp_);
    }
    const int workers = jobs(WorkerBytes);

    const WorldScan scan = scanWorld(tiles());
    for (const std::string& warning : scan.warnings) {
        std::cerr << warning << "\n";
    }
    const WorldPlan plan = planWorld(scan.tiles);
    // Without --cells-per-pixel, K comes from the plan; a given K is checked against the picture's
    // size as well.
    if (cellsPerPixel == 0) {
        cellsPerPixel = defaultCellsPerPixel(plan);
    }
    const int pixels = CellGrid::Size / cellsPerPixel;
    // The longer side in tiles times the pixels a tile gets must fit. For example, 1024 pixels a
    // tile and 20 columns give 20480 > 16384; fits doubles from K to 2K, 512 x 20 = 10240 fits,
    // and the message names 2K.
    if (std::max(plan.columns, plan.rows) * pixels > MaxOverviewSide) {
        int fits = cellsPerPixel;
        while (std::max(plan.columns, plan.rows) * (CellGrid::Size / fits) > MaxOverviewSide) {
            fits *= 2;
        }
        throw Error("An overview of " + decimal(plan.columns * pixels) + " x " +
                    decimal(plan.rows * pixels) + " pixels is more than " +
                    decimal(MaxOverviewSide) + " on a side: give --cells-per-pixel " +
                    decimal(fits) + " or more.");
    }
    // A tile given again as the output would be overwritten by the picture, so every placed tile
    // is refused as the output.
    for (const WorldTile& tile : plan.tiles) {
        refuseSameFile(tile.path, output());
    }
    std::optional<Hillshade> hillshade;
    // The hillshade's scale is taken from the overview built for this plan and K, so the overview
    // comes first.
    WorldOverview overview(plan, cellsPerPixel);
    if (hillshade_) {
        Hillshade light;
        light.scale = overview.hillshadeScale(scale);
        hillshade = light;
    }

    // Entries keep the plan's order, so the worker's item index also picks the tile's place in
    // plan.tiles.
    std::vector<TileEntry> entries;
    for (const WorldTile& tile : plan.tiles) {
        entries.push_back({tile.path, {}});
    }
    // A tile that fails stays transparent; it is named on standard error and the status is 1.
    const int status = runTiles(entries, workers, {false, ProgressBar::wanted(entries.size())},
                                [&](TileLoader& loader, std::size_t item, const auto&) {
                                    const TileLoad load = loader.load(entries[item].path);
                                    // Each worker writes its reduced layer into the one overview,
                                    // at the place the plan gave that tile.
                                    overview.place(plan.tiles[item], loader.grid(), layer);
                                    return JobResult{false, {}, warningNotes(load)};
                                });
    // The picture is written even when some tiles failed; those stay transparent, and the status
    // from runTiles is what is returned.
    saveRgbaPng(renderHeights(overview.heights(), ramp, hillshade), output());
    return status;
}

} // namespace morvelin::cli
