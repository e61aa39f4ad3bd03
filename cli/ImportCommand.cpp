#include "cli/ImportCommand.h"

#include "base/OutputFile.h"

namespace morvelin::cli {

void ImportCommand::addOptions(CLI::App& command) {
    command.add_option("RASTER", raster_, "any raster GDAL reads, or a NumPy .npy array");
    // A tile may hold the user's only copy of their data.
    addOutputOption(command, "OUT.dat", "the tile to write", Existing::Keep);
    command.add_option("--band", band_, "the band for layer 1 (default 1)")->type_name("B");
    command
        .add_option("--layer10-band", layer10Band_, "a band for layer 10, such as a water surface")
        ->type_name("B");
    command.add_option("--offset", offset_, "the pixel that cell (0, 0) takes, 1:1 (default 0 0)")
        ->expected(2)
        ->allow_extra_args(false)
        ->type_name("COL ROW");
    command.add_flag("--fit", fit_, "resample the whole raster to 2048 x 2048 cells, bilinear");
}

void ImportCommand::setup() {
    if (raster_.empty()) {
        throw UsageError("wrong number of arguments");
    }
    requireOutput();
}

int ImportCommand::run() {
    // At once, before a raster of any size is read; writing over the raster itself is named as
    // that, the more telling reason.
    refuseSameFile(raster_, output());
    refuseExisting();
    return runImport(*this);
}

} // namespace morvelin::cli
