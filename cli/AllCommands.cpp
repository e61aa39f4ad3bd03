// morvelin-cli's commands: every one.

#include "cli/BmpCommand.h"
#include "cli/Commands.h"
#include "cli/ExportCommand.h"
#include "cli/ImportCommand.h"
#include "cli/InfoCommand.h"
#include "cli/OverviewCommand.h"
#include "cli/ProbeCommand.h"
#include "cli/ProfileCommand.h"
#include "cli/RenderCommand.h"
#include "cli/SampleCommand.h"
#include "cli/StatsCommand.h"
#include "cli/StyleCommand.h"
#include "cli/ViewCommand.h"
#include "cli/WorldCommand.h"

namespace morvelin::cli {

// Builds a new list on each call, each command owned by its unique_ptr, in the order of the usage
// summary. The commands that take the command line receive the program's own arguments, so they
// can hand the run over as it is.
Commands programCommands(const std::vector<std::string>& commandLine) {
    Commands commands;
    commands.push_back(std::make_unique<InfoCommand>());
    commands.push_back(std::make_unique<StatsCommand>());
    commands.push_back(std::make_unique<ProbeCommand>());
    commands.push_back(std::make_unique<ProfileCommand>());
    // One ViewCommand class serves three commands, told apart by the View each is built with:
    // Plan, NorthSouth and WestEast.
    commands.push_back(std::make_unique<ViewCommand>(View::Plan, commandLine));
    commands.push_back(std::make_unique<ViewCommand>(View::NorthSouth, commandLine));
    commands.push_back(std::make_unique<ViewCommand>(View::WestEast, commandLine));
    commands.push_back(std::make_unique<BmpCommand>(commandLine));
    commands.push_back(std::make_unique<RenderCommand>());
    commands.push_back(std::make_unique<SampleCommand>(commandLine));
    commands.push_back(std::make_unique<ExportCommand>(commandLine));
    commands.push_back(std::make_unique<ImportCommand>(commandLine));
    commands.push_back(std::make_unique<StyleCommand>());
    commands.push_back(std::make_unique<WorldCommand>(commandLine));
    commands.push_back(std::make_unique<OverviewCommand>());
    return commands;
}

} // namespace morvelin::cli
