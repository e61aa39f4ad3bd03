// render: one layer at full resolution as an RGBA PNG, in a colour ramp, a hillshade or both.

#include "base/Error.h"
#include "base/OutputFile.h"
#include "base/Text.h"
#include "cli/Commands.h"
#include "dat/DatReader.h"
#include "pictures/PictureFiles.h"
#include "views/Render.h"
#include "views/Views.h"

#include <charconv>
#include <cmath>

namespace morvelin::cli {

namespace {

struct RenderArguments {
    std::string file;
    std::string layer;
    std::string output;
    std::string ramp = "terrain";
    bool hillshade = false;
    std::string azimuth;
    std::string altitude;
    std::string zFactor;
    std::string scale;
    std::string size;
};

void setIfGiven(const std::string& text, double& value) {
    if (!text.empty()) {
        value = parseNumber(text);
    }
}

} // namespace

void addRenderCommand(CLI::App& app) {
    auto arguments = std::make_shared<RenderArguments>();
    CLI::App* render =
        addCommand(app, "render",
                   "load FILE, draw layer N (1 to 15) in colour, one pixel a cell, as an RGBA PNG");
    render->add_option("FILE", arguments->file, "the DAT tile to load");
    render->add_option("N", arguments->layer, "layer, 1 to 15");
    render->add_option("-o", arguments->output, "the PNG file to write")->type_name("OUT.png");
    render
        ->add_option("--ramp", arguments->ramp,
                     "terrain (the default: sea blues, a coastline at 0, green to snow), grey "
                     "(the layer's lowest value black to its highest white), none (the "
                     "hillshade alone) or a gdaldem color-relief text file")
        ->type_name("terrain|grey|none|FILE");
    render->add_flag("--hillshade", arguments->hillshade,
                     "shade the relief (Horn's method, as gdaldem hillshade -compute_edges)");
    render->add_option("--azimuth", arguments->azimuth, "of the light, degrees from north (315)")
        ->type_name("A");
    render
        ->add_option("--altitude", arguments->altitude,
                     "of the light, degrees above the horizon (45)")
        ->type_name("H");
    render->add_option("--z-factor", arguments->zFactor, "vertical exaggeration (1)")
        ->type_name("Z");
    render
        ->add_option("--scale", arguments->scale,
                     "vertical units in one horizontal unit, a cell (1)")
        ->type_name("S");
    render
        ->add_option("--size", arguments->size,
                     "2048 (one pixel a cell, the default), 1024 or 512: each pixel the average "
                     "of 2 x 2 or 4 x 4 cells that hold data")
        ->type_name("2048|1024|512");
    render->callback([render, arguments] {
        checkArguments(*render);
        const RenderArguments& a = *arguments;
        if (a.file.empty() || a.layer.empty()) {
            throw UsageError{"wrong number of arguments"};
        }
        if (a.output.empty()) {
            throw UsageError{"-o OUT.png is required"};
        }
        if (a.ramp == "none" && !a.hillshade) {
            throw UsageError{"--ramp none draws the hillshade alone: it needs --hillshade"};
        }
        const bool lightGiven =
            !a.azimuth.empty() || !a.altitude.empty() || !a.zFactor.empty() || !a.scale.empty();
        if (lightGiven && !a.hillshade) {
            throw UsageError{"--azimuth, --altitude, --z-factor and --scale need --hillshade"};
        }

        // Everything the command line says is checked before the tile is read.
        RenderOptions options;
        options.layer = parseInteger(a.layer);
        checkLayerNumber(options.layer);
        if (!a.size.empty()) {
            options.size = parseInteger(a.size);
            checkRenderSize(options.size);
        }
        if (a.hillshade) {
            Hillshade light;
            setIfGiven(a.azimuth, light.azimuth);
            setIfGiven(a.altitude, light.altitude);
            setIfGiven(a.zFactor, light.zFactor);
            setIfGiven(a.scale, light.scale);
            options.hillshade = light;
        }
        if (a.ramp == "none") {
            options.ramp.reset();
        } else if (a.ramp == "grey") {
            options.ramp = Ramp::grey();
        } else if (a.ramp != "terrain") {
            refuseSameFile(a.ramp, a.output);
            options.ramp = Ramp::load(a.ramp);
        }
        refuseSameFile(a.file, a.output);

        TDatHeader header;
        loadDat(a.file, grid(), header);
        saveRgbaPng(renderLayer(grid(), options), a.output);
    });
}

} // namespace morvelin::cli
