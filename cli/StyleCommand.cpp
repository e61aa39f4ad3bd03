// style: the QGIS style beside each tile, which QGIS loads by itself when it opens the tile
// through Morvelin's GDAL driver; and the style export writes beside each GeoTIFF.

#include "cli/StyleCommand.h"

#include "base/Error.h"
#include "base/InputFile.h"
#include "base/Text.h"
#include "cli/Commands.h"
#include "grid/CellGrid.h"
#include "reports/Batch.h"
#include "reports/Statistics.h"
#include "views/PlanView.h"
#include "views/QgisStyle.h"

#include <iostream>
#include <memory>
#include <unistd.h>

namespace morvelin::cli {

namespace {

const char* const EditedStyle =
    "\": it holds a style that was edited or not written by Morvelin; give --force to replace it.";

struct StyleArguments {
    std::vector<std::string> tiles;
    std::string layer;
    std::string ramp = "terrain";
    bool force = false;
};

// A tile read through the driver has one band a layer, band N holding layer N.
QgisStyleOptions tileBand(int layer) {
    QgisStyleOptions options;
    options.band = layer;
    options.bandCount = CellGrid::Layers;
    return options;
}

JobResult styleTile(TileLoader& loader, const std::string& tile, int layer, const Ramp& ramp,
                    bool force) {
    const std::string stylePath = stylePathFor(tile);
    QgisStyleOptions options = tileBand(layer);
    std::string notes;
    if (needsValueRange(ramp)) {
        const TileLoad load = loader.load(tile);
        for (const std::string& warning : load.warnings) {
            notes += displayPath(tile) + ": " + warning + "\n";
        }
        const LayerStatistics values =
            layerStatistics(loader.grid())[static_cast<std::size_t>(layer - 1)];
        options.range = values.valid > 0 ? ValueRange{values.min, values.max} : ValueRange{};
    } else {
        // The style does not need the cells, but it belongs beside a tile that is there.
        ::close(openRegularFile(tile));
    }
    if (writeQgisStyle(stylePath, qgisStyle(ramp, options), force) == StyleWrite::Kept) {
        return {true, "Cannot write \"" + displayPath(stylePath) + EditedStyle, notes};
    }
    return {false, {}, notes};
}

void runStyle(const StyleArguments& arguments) {
    int layer = 1;
    if (!arguments.layer.empty()) {
        layer = parseInteger(arguments.layer);
        checkLayerNumber(layer);
    }
    Ramp ramp = Ramp::terrain();
    if (arguments.ramp == "grey") {
        ramp = Ramp::grey();
    } else if (arguments.ramp == "none") {
        throw UsageError{"--ramp none draws no colour: a style takes terrain, grey or a ramp file"};
    } else if (arguments.ramp != "terrain") {
        ramp = Ramp::load(arguments.ramp);
    }
    const std::vector<TileEntry> entries = expandTiles(arguments.tiles);
    for (const TileEntry& entry : entries) {
        if (entry.error.empty()) {
            checkStylePath(entry.path);
        }
    }
    ProgressBar bar(std::cerr, entries.size(), ProgressBar::wanted(entries.size()));
    runBatch(
        entries.size(), defaultJobs(),
        [&](TileLoader& loader, std::size_t item) {
            const TileEntry& entry = entries[item];
            if (!entry.error.empty()) {
                return JobResult{true, entry.error, {}};
            }
            return styleTile(loader, entry.path, layer, ramp, arguments.force);
        },
        [&bar](std::size_t, JobResult& result) {
            bar.clear();
            std::cerr << result.notes;
            if (result.failed) {
                exitStatus() = FailureStatus;
                std::cerr << result.text << "\n";
            }
        },
        [&bar](std::size_t done) { bar.update(done); });
}

} // namespace

void checkStylePath(const std::string& dataPath) {
    stylePathFor(dataPath);
}

std::string writeExportStyle(const std::string& geoTiff, const std::vector<int>& layers,
                             bool force) {
    const std::string stylePath = stylePathFor(geoTiff);
    if (writeQgisStyle(stylePath, layersStyle(layers), force) == StyleWrite::Kept) {
        return "Kept \"" + displayPath(stylePath) + EditedStyle;
    }
    return {};
}

void addStyleCommand(CLI::App& app) {
    auto arguments = std::make_shared<StyleArguments>();
    CLI::App* style = addCommand(app, "style",
                                 "write NAME.qml beside each tile: the style QGIS opens it with, "
                                 "one layer in colour as render draws it");
    style->add_option("TILE", arguments->tiles,
                      "DAT files, or folders standing for their files ending in .dat");
    style->add_option("--layer", arguments->layer, "the layer to draw, 1 to 15 (default 1)")
        ->type_name("N");
    style
        ->add_option("--ramp", arguments->ramp,
                     "terrain (the default), grey (the layer's lowest value black to its highest "
                     "white) or a gdaldem color-relief text file, as for render")
        ->type_name("terrain|grey|FILE");
    style->add_flag("--force", arguments->force,
                    "replace a style that was edited or not written by Morvelin");
    style->callback([style, arguments] {
        checkArguments(*style);
        if (arguments->tiles.empty()) {
            throw UsageError{"wrong number of arguments"};
        }
        runStyle(*arguments);
    });
}

} // namespace morvelin::cli
