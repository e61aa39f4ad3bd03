#pragma once

// The commands of morvelin-cli, one registration function per family, each in its own file.
// A command reports a failure by throwing: an Error ends the run with status 1 and its message
// on standard error, a UsageError with status 2, its message and the usage.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace morvelin {
class CellGrid;
}

namespace morvelin::cli {

constexpr int FailureStatus = 1;
constexpr int UsageStatus = 2;

struct UsageError {
    std::string message;
};

// The grid of this run, set aside once as in the window.
CellGrid& grid();

// The arguments the program was started with, the program's name first.
const std::vector<std::string>& commandLine();

// Flushes standard output; when a write to it failed, gives the message that says so with the
// reason the first failed write gave, else an empty text.
std::string standardOutputFailure();

// The status the run ends with when no command throws; a command that finished its work but
// had failures along the way raises it.
int& exitStatus();

// A subcommand that takes its extra arguments into remaining(), so that checkArguments() can
// name what is wrong in the program's own words.
CLI::App* addCommand(CLI::App& app, const std::string& name, const std::string& description);

// Throws a UsageError for arguments left over after parsing: an option the command does not
// take, or more positional arguments than it takes.
void checkArguments(const CLI::App& command);

void addViewCommands(CLI::App& app);
void addSampleCommand(CLI::App& app);
void addRenderCommand(CLI::App& app);
void addGeoCommands(CLI::App& app);
void addReportCommands(CLI::App& app);
void addStyleCommand(CLI::App& app);

} // namespace morvelin::cli
