#pragma once

// The commands a program carries, in the order of its usage summary. morvelin-cli carries every
// command (AllCommands.cpp) and links neither GDAL nor Qt; it hands the commands that need one
// of them to a helper that carries only those: morvelin-cli-gdal (GdalCommands.cpp) and
// morvelin-cli-qt (QtCommands.cpp). Qt's libraries took longer to load than GDAL's work on a
// small raster, or than a render's drawing.

#include "cli/Command.h"

#include <memory>
#include <string>
#include <vector>

namespace morvelin::cli {

using Commands = std::vector<std::unique_ptr<Command>>;

// `commandLine` is the program's own, for the commands that hand it over.
Commands programCommands(const std::vector<std::string>& commandLine);

} // namespace morvelin::cli
