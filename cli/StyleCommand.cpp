/*
 * Writes a QGIS style beside each tile for the style command, and beside an exported GeoTIFF for
 * export. run parses the layer and the ramp, checks the style path of every readable entry before
 * any work starts, then hands each tile to runTiles. There styleTile loads the grid only when the
 * ramp needs the layer's value range, and otherwise only opens and closes the tile. When
 * writeQgisStyle keeps an existing style, style counts it as a failure for that tile, while
 * writeExportStyle only returns a note.
 */
#include "cli/StyleCommand.h"

#include "base/Error.h"
#include "base/InputFile.h"
#include "base/Text.h"
#include "cli/TileBatch.h"
#include "grid/CellGrid.h"
#include "reports/Batch.h"
#include "reports/Statistics.h"
#include "views/PlanView.h"
#include "views/QgisStyle.h"

#include <unistd.h>

namespace morvelin::cli {

namespace {

// Shared by both writers: styleTile wraps it in a failure text, and writeExportStyle in a note
// that begins with Kept.
const char* const EditedStyle =
    "it holds a style that was edited or not written by Morvelin; give --force to replace it";

// A tile read through the driver has one band a layer, band N holding layer N.
QgisStyleOptions tileBand(int layer) {
    QgisStyleOptions options;
    options.band = layer;
    options.bandCount = CellGrid::Layers;
    return options;
}

// Gives failed = true with the error text when the existing style was kept; any load warnings
// travel as notes either way, so they reach standard error even when the write is refused.
JobResult styleTile(TileLoader& loader, const std::string& tile, int layer, const Ramp& ramp,
                    bool force) {
    const std::string stylePath = stylePathFor(tile);
    QgisStyleOptions options = tileBand(layer);
    std::string notes;
    if (needsValueRange(ramp)) {
        const TileLoad load = loader.load(tile);
        notes = warningNotes(load);
        // layerStatistics counts from 0, so layer 3 reads element 2; a layer with no valid cell
        // gives an empty ValueRange instead of its min and max.
        const LayerStatistics values =
            layerStatistics(loader.grid())[static_cast<std::size_t>(layer - 1)];
        options.range = values.valid > 0 ? ValueRange{values.min, values.max} : ValueRange{};
    } else {
        // The style does not need the cells, but it belongs beside a tile that is there.
        ::close(openRegularFile(tile));
    }
    if (writeQgisStyle(stylePath, qgisStyle(ramp, options), force) == StyleWrite::Kept) {
        return {true, cannot("write", stylePath, EditedStyle).what(), notes};
    }
    return {false, {}, notes};
}

} // namespace

void StyleCommand::addOptions(CLI::App& command) {
    addTilesArgument(command, "DAT files, or folders standing for their files ending in .dat");
    // Kept as text and parsed in run, so an absent option leaves layer 1.
    command.add_option("--layer", layer_, "the layer to draw, 1 to 15 (default 1)")->type_name("N");
    command
        .add_option("--ramp", ramp_,
                    "terrain (the default), grey (the layer's lowest value black to its highest "
                    "white) or a gdaldem color-relief text file, as for render")
        ->type_name("terrain|grey|FILE");
    command.add_flag("--force", force_,
                     "replace a style that was edited or not written by Morvelin");
}

void StyleCommand::setup() {
    requireTiles();
    // Checked in setup, so the usage error comes before any tile is touched.
    if (ramp_ == "none") {
        throw UsageError("--ramp none draws no colour: a style takes terrain, grey or a ramp file");
    }
}

int StyleCommand::run() {
    int layer = 1;
    if (!layer_.empty()) {
        layer = parseInteger(layer_);
        checkLayerNumber(layer);
    }
    Ramp ramp = Ramp::terrain();
    // Any value other than grey and terrain is taken as a ramp file path, so a misspelt name fails
    // in Ramp::load.
    if (ramp_ == "grey") {
        ramp = Ramp::grey();
    } else if (ramp_ != "terrain") {
        ramp = Ramp::load(ramp_);
    }
    const std::vector<TileEntry> entries = expandTiles(tiles());
    // Every style path is checked before runTiles starts, so a bad one throws before any style is
    // written; entries that already carry an error are left for runTiles to report.
    for (const TileEntry& entry : entries) {
        if (entry.error.empty()) {
            checkStylePath(entry.path);
        }
    }
    const bool force = force_;
    // JSON is off here, so failures go to standard error; the bar is asked for by the count of
    // entries.
    return runTiles(entries, defaultJobs(), {false, ProgressBar::wanted(entries.size())},
                    [&](TileLoader& loader, std::size_t item, const auto&) {
                        return styleTile(loader, entries[item].path, layer, ramp, force);
                    });
}

// Calls stylePathFor only for its throw; the path it gives is dropped.
void checkStylePath(const std::string& dataPath) {
    stylePathFor(dataPath);
}

std::string writeExportStyle(const std::string& geoTiff, const std::vector<int>& layers,
                             bool force) {
    const std::string stylePath = stylePathFor(geoTiff);
    // Unlike styleTile, a kept style is no failure here: the caller only prints the returned note.
    if (writeQgisStyle(stylePath, layersStyle(layers), force) == StyleWrite::Kept) {
        return "Kept " + quotedPath(stylePath) + ": " + EditedStyle + ".";
    }
    return {};
}

} // namespace morvelin::cli
