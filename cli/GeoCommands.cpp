// export and import: their options and checks. The work is done by the program that links GDAL
// (GeoRun.cpp); see GeoCommands.h.

#include "cli/GeoCommands.h"
#include "cli/Commands.h"

#include <memory>

namespace morvelin::cli {

namespace {

// `--origin map` takes one value and `--origin X Y` two, so the parser gives the option up to
// two: after "map", the second is the tile that followed it on the command line, and goes back
// among the tiles in its place.
void takeBackTile(ExportArguments& arguments) {
    // Only the form "--origin map TILE" needs undoing; for example, `export --origin map a.dat -o
    // out` parses as origin {"map", "a.dat"} with no tiles at all.
    if (arguments.origin.size() != 2 || arguments.origin[0] != "map") {
        return;
    }
    // Counts the tiles that came before --origin on the command line, matching them in order, so
    // that the taken tile goes back at its own place among them.
    std::size_t before = 0;
    for (const std::string& word : commandLine()) {
        // The rfind at position 0 is a prefix test, so the "--origin=map" spelling also ends the
        // count.
        if (word == "--origin" || word.rfind("--origin=", 0) == 0) {
            break;
        }
        // A word counts only when it equals the next tile still unmatched. In `export a.dat
        // --origin map b.dat`, "a.dat" makes before 1 and "--origin" stops the loop, so "b.dat" is
        // inserted at index 1.
        if (before < arguments.tiles.size() && word == arguments.tiles[before]) {
            ++before;
        }
    }
    arguments.tiles.insert(arguments.tiles.begin() + static_cast<std::ptrdiff_t>(before),
                           arguments.origin[1]);
    // Leaves origin as {"map"}, the one-value form that the callback's check lets through.
    arguments.origin.pop_back();
}

} // namespace

void addGeoCommands(CLI::App& app) {
    // Held by a shared pointer that the callback captures by value, so the fields the parser fills
    // stay alive after this function returns and are still there when the callback runs.
    auto exporting = std::make_shared<ExportArguments>();
    CLI::App* exportCommand = addCommand(
        app, "export", "write tiles as GeoTIFF or COG, one Int16 band per layer, for GIS tools");
    exportCommand->add_option("TILE", exporting->tiles,
                              "the DAT tiles to export (files: unlike for info and stats, a "
                              "folder does not stand for its tiles)");
    exportCommand
        ->add_option("-o", exporting->output,
                     "the file to write; with several tiles a folder, each tile NAME.tif in it")
        ->type_name("OUT");
    exportCommand
        ->add_option("--layers", exporting->layers,
                     "the layers to write, one band each, in this order (default 1-15)")
        ->type_name("LIST");
    exportCommand
        ->add_option("--format", exporting->format,
                     "COG (default: DEFLATE, predictor, overviews) or GTiff (tiled, DEFLATE)")
        ->type_name("COG|GTiff");
    exportCommand
        ->add_option("--origin", exporting->origin,
                     "map coordinates of the tile's north-west corner (default 0 2048), or map: "
                     "tile X_Y at (X * 2048 * S, -Y * 2048 * S), as the GDAL driver places it")
        ->expected(1, 2)
        ->allow_extra_args(false)
        ->type_name("X Y|map");
    exportCommand
        ->add_option("--cell-size", exporting->cellSize, "side of a cell in map units (default 1)")
        ->type_name("S");
    exportCommand->add_option("--crs", exporting->crs, "EPSG:25832, a WKT file, ... (default none)")
        ->type_name("CRS");
    exportCommand
        ->add_option("--jobs", exporting->jobs,
                     "tiles exported at once; each worker holds one 126 MB grid, so cap "
                     "N by memory (about 140 MB a worker). Default: the number of cores, "
                     "fewer when the free memory holds fewer workers")
        ->type_name("N");
    exportCommand->callback([exportCommand, exporting] {
        // Must come before the checks below: in `export --origin map a.dat -o out` the tile list
        // is empty until the tile is taken back, and the tiles check would refuse it.
        takeBackTile(*exporting);
        checkArguments(*exportCommand);
        // A single value is accepted only when it is "map"; X without Y is refused here.
        if (exporting->origin.size() == 1 && exporting->origin[0] != "map") {
            throw UsageError{"--origin needs 2 values"};
        }
        if (exporting->tiles.empty()) {
            throw UsageError{"wrong number of arguments"};
        }
        if (exporting->output.empty()) {
            throw UsageError{"-o OUT is required"};
        }
        // Reached only after every check above has passed, so a refused command line never starts
        // the export.
        runExport(*exporting);
    });

    // Import keeps its own arguments, captured by its own callback in the same way as export's.
    auto importing = std::make_shared<ImportArguments>();
    CLI::App* importCommand =
        addCommand(app, "import", "write a tile whose layer 1 holds a band of any raster");
    importCommand->add_option("RASTER", importing->raster,
                              "any raster GDAL reads, or a NumPy .npy array");
    importCommand->add_option("-o", importing->output, "the tile to write")->type_name("OUT.dat");
    importCommand->add_option("--band", importing->band, "the band for layer 1 (default 1)")
        ->type_name("B");
    importCommand
        ->add_option("--layer10-band", importing->layer10Band,
                     "a band for layer 10, such as a water surface")
        ->type_name("B");
    importCommand
        ->add_option("--offset", importing->offset,
                     "the pixel that cell (0, 0) takes, 1:1 (default 0 0)")
        ->expected(2)
        ->allow_extra_args(false)
        ->type_name("COL ROW");
    importCommand->add_flag("--fit", importing->fit,
                            "resample the whole raster to 2048 x 2048 cells, bilinear");
    importCommand->callback([importCommand, importing] {
        checkArguments(*importCommand);
        // An empty raster means the positional RASTER was never given.
        if (importing->raster.empty()) {
            throw UsageError{"wrong number of arguments"};
        }
        if (importing->output.empty()) {
            throw UsageError{"-o OUT.dat is required"};
        }
        runImport(*importing);
    });
}

} // namespace morvelin::cli
