#pragma once

// The commands a program carries, in the order of its usage summary. morvelin-cli carries every
// command (AllCommands.cpp); morvelin-cli-gdal only those it is handed (GdalCommands.cpp), so that
// it links no Qt: Qt's libraries took longer to load than GDAL's work on a small raster.

#include "cli/Command.h"

#include <memory>
#include <string>
#include <vector>

namespace morvelin::cli {

using Commands = std::vector<std::unique_ptr<Command>>;

// `commandLine` is the program's own, for the commands that hand it over.
Commands programCommands(const std::vector<std::string>& commandLine);

} // namespace morvelin::cli
