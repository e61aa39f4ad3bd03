// morvelin-cli's side of export, import and world --crs: once the command line is parsed, this
// process becomes morvelin-cli-gdal (see HandOver.h).

#include "cli/ExportCommand.h"
#include "cli/HandOver.h"
#include "cli/ImportCommand.h"
#include "cli/WorldCommand.h"

namespace morvelin::cli {

int runExport(const ExportCommand& command) {
    handOver(GdalHelper, command.commandLine());
}

int runImport(const ImportCommand& command) {
    handOver(GdalHelper, command.commandLine());
}

std::string worldCrsWkt(const WorldCommand& command) {
    handOver(GdalHelper, command.commandLine());
}

} // namespace morvelin::cli
