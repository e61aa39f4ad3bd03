// import at work, in morvelin-cli-gdal: any raster GDAL reads, in as a tile, written under a
// temporary name and renamed when complete.

#include "base/Error.h"
#include "base/OutputFile.h"
#include "base/Text.h"
#include "cli/ImportCommand.h"
#include "geo/Geo.h"
#include "reports/Batch.h"

#include <iostream>

namespace morvelin::cli {

namespace {

// Rejects 0 and negatives, naming the option; for example, "--band 0" gives "--band takes a band
// number, 1 or more, not 0."
int parseBand(const std::string& text, const std::string& option) {
    const int band = parseInteger(text);
    if (band < 1) {
        throw Error(option + " takes a band number, 1 or more, not " + decimal(band) + ".");
    }
    return band;
}

} // namespace

int runImport(const ImportCommand& command) {
    // Checked before any value is parsed, so the conflict is reported as a usage error whatever
    // the values are.
    if (command.fit() && !command.offset().empty()) {
        throw UsageError("--offset and --fit exclude each other");
    }
    ImportOptions options;
    if (!command.band().empty()) {
        options.band = parseBand(command.band(), "--band");
    }
    if (!command.layer10Band().empty()) {
        options.layer10Band = parseBand(command.layer10Band(), "--layer10-band");
    }
    // The option takes exactly two values, so when it is not empty both at(0) and at(1) exist.
    if (!command.offset().empty()) {
        options.column = parseInteger(command.offset().at(0));
        options.row = parseInteger(command.offset().at(1));
    }
    options.fit = command.fit();
    refuseSameFile(command.raster(), command.output());

    ImportedTile tile;
    {
        ProgressBar bar(std::cerr, 1, ProgressBar::onTerminal());
        tile = importRaster(command.raster(), options, bar.part(0));
    }
    // Passes on the output option's rule for a file that already exists, so writing the temporary
    // file and renaming it obey the same choice that the command made.
    writeFileAtomically(command.output(), tile.bytes, command.existing());
    for (const std::string& warning : tile.warnings) {
        std::cerr << warning << "\n";
    }
    return SuccessStatus;
}

} // namespace morvelin::cli
