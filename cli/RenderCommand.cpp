/*
 * Implements render in three steps. addOptions binds each option to a string or flag member. setup
 * refuses missing arguments and option combinations that draw nothing before any work starts. run
 * turns the strings into RenderOptions, reads one layer of the tile into a bare buffer and writes
 * the PNG. At full size, rows are painted and encoded band by band; at 1024 or 512, renderLayer
 * builds the whole reduced picture first and it is then saved.
 */
#include "cli/RenderCommand.h"

#include "base/LargeBuffer.h"
#include "base/OutputFile.h"
#include "base/Text.h"
#include "dat/DatReader.h"
#include "grid/CellGrid.h"
#include "pictures/PngEncoder.h"
#include "views/Render.h"
#include "views/Views.h"

#include <cstdint>

namespace morvelin::cli {

namespace {

// An empty text means the option was not given, so `value` keeps what Hillshade set it to. For
// example, leaving out --azimuth keeps light.azimuth as the struct made it.
void setIfGiven(const std::string& text, double& value) {
    if (!text.empty()) {
        value = parseNumber(text);
    }
}

} // namespace

void RenderCommand::addOptions(CLI::App& command) {
    command.add_option("FILE", file_, "the DAT tile to load");
    command.add_option("N", layer_, "layer, 1 to 15");
    addOutputOption(command, "OUT.png", "the PNG file to write");
    command
        .add_option("--ramp", ramp_,
                    "terrain (the default: sea blues, a coastline at 0, green to snow), grey "
                    "(the layer's lowest value black to its highest white), none (the "
                    "hillshade alone) or a gdaldem color-relief text file")
        ->type_name("terrain|grey|none|FILE");
    command.add_flag("--hillshade", hillshade_,
                     "shade the relief (Horn's method, as gdaldem hillshade -compute_edges)");
    command.add_option("--azimuth", azimuth_, "of the light, degrees from north (315)")
        ->type_name("A");
    command.add_option("--altitude", altitude_, "of the light, degrees above the horizon (45)")
        ->type_name("H");
    command.add_option("--z-factor", zFactor_, "vertical exaggeration (1)")->type_name("Z");
    command.add_option("--scale", scale_, "vertical units in one horizontal unit, a cell (1)")
        ->type_name("S");
    command
        .add_option("--size", size_,
                    "2048 (one pixel a cell, the default), 1024 or 512: each pixel the average "
                    "of 2 x 2 or 4 x 4 cells that hold data")
        ->type_name("2048|1024|512");
}

void RenderCommand::setup() {
    if (file_.empty() || layer_.empty()) {
        throw UsageError("wrong number of arguments");
    }
    requireOutput();
    // --ramp none without a hillshade would leave nothing to draw, so it is refused as a usage
    // error before any number is parsed.
    if (ramp_ == "none" && !hillshade_) {
        throw UsageError("--ramp none draws the hillshade alone: it needs --hillshade");
    }
    // Any light option given counts here, even one whose value equals its default.
    const bool lightGiven =
        !azimuth_.empty() || !altitude_.empty() || !zFactor_.empty() || !scale_.empty();
    if (lightGiven && !hillshade_) {
        throw UsageError("--azimuth, --altitude, --z-factor and --scale need --hillshade");
    }
}

int RenderCommand::run() {
    // Everything the command line says is checked before the tile is read.
    RenderOptions options;
    options.layer = parseInteger(layer_);
    checkLayerNumber(options.layer);
    if (!size_.empty()) {
        options.size = parseInteger(size_);
        checkRenderSize(options.size);
    }
    if (hillshade_) {
        Hillshade light;
        setIfGiven(azimuth_, light.azimuth);
        setIfGiven(altitude_, light.altitude);
        setIfGiven(zFactor_, light.zFactor);
        setIfGiven(scale_, light.scale);
        options.hillshade = light;
    }
    // Only none, grey and terrain are keywords; any other text is taken as the path of a ramp
    // file. terrain leaves options.ramp as RenderOptions made it.
    if (ramp_ == "none") {
        options.ramp.reset();
    } else if (ramp_ == "grey") {
        options.ramp = Ramp::grey();
    } else if (ramp_ != "terrain") {
        // The ramp file is compared with the output before it is loaded, as the tile is below.
        refuseSameFile(ramp_, output());
        options.ramp = Ramp::load(ramp_);
    }
    refuseSameFile(file_, output());

    // The layer drawn alone, not the whole grid: the kernel clearing the grid's 126 MB of fresh
    // memory took longer than the drawing.
    LargeBuffer buffer(CellGrid::CellCount * sizeof(std::int16_t));
    auto* cells = reinterpret_cast<std::int16_t*>(buffer.data());
    TDatHeader header;
    loadDatLayer(file_, options.layer, cells, header);
    // Only the full size of one pixel a cell takes the streaming path. At 1024 and 512 each pixel
    // averages 2 x 2 or 4 x 4 cells, so renderLayer makes the smaller picture whole and it is
    // saved in one call.
    if (options.size == CellGrid::Size) {
        // Each band of rows encoded as soon as it is drawn: the 16 MiB picture is never made.
        const LayerPainter painter(cells, options);
        saveRgbaPng(
            CellGrid::Size, CellGrid::Size,
            [&](int first, int end, std::uint8_t* rows) { painter.drawRows(first, end, rows); },
            output());
    } else {
        saveRgbaPng(renderLayer(cells, options), output());
    }
    return SuccessStatus;
}

} // namespace morvelin::cli
