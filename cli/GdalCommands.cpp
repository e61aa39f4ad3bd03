// morvelin-cli-gdal's commands: those morvelin-cli hands over once it has parsed and checked
// their command line, which this program parses again as morvelin-cli did. The commands that
// draw pictures need Qt, which this program does not load.

#include "cli/Commands.h"
#include "cli/ExportCommand.h"
#include "cli/ImportCommand.h"
#include "cli/WorldCommand.h"

namespace morvelin::cli {

Commands programCommands(const std::vector<std::string>& commandLine) {
    Commands commands;
    commands.push_back(std::make_unique<ExportCommand>(commandLine));
    commands.push_back(std::make_unique<ImportCommand>(commandLine));
    commands.push_back(std::make_unique<WorldCommand>(commandLine));
    return commands;
}

} // namespace morvelin::cli
