// morvelin-cli-qt's commands: those morvelin-cli hands over once it has parsed and checked their
// command line, which this program parses again as morvelin-cli did. They read or write BMP and
// PNG pictures through Qt, which morvelin-cli does not load.

#include "cli/BmpCommand.h"
#include "cli/Commands.h"
#include "cli/SampleCommand.h"
#include "cli/ViewCommand.h"

namespace morvelin::cli {

Commands programCommands(const std::vector<std::string>& commandLine) {
    Commands commands;
    commands.push_back(std::make_unique<ViewCommand>(View::Plan, commandLine));
    commands.push_back(std::make_unique<ViewCommand>(View::NorthSouth, commandLine));
    commands.push_back(std::make_unique<ViewCommand>(View::WestEast, commandLine));
    commands.push_back(std::make_unique<BmpCommand>(commandLine));
    commands.push_back(std::make_unique<SampleCommand>(commandLine));
    return commands;
}

} // namespace morvelin::cli
