// The program: its commands, the usage summary made from them, and the parsing that picks one.

#include "cli/Program.h"

#include "base/Text.h"
#include "cli/Command.h"
#include "cli/Commands.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace morvelin::cli {

namespace {

const char* const Title = "morvelin-cli: the Morvelin viewer's work from a script.\n\n";

// What holds for several commands, after their list.
const char* const Notes =
    R"(Exit status: 0 success, 1 a file that cannot be read or written or a number that is no
integer or out of range, 2 a usage error.

For info, stats and style, TILE is a DAT file or a folder, which stands for its files ending
in .dat. --jobs N reads N files at once (default: the number of cores). Each worker of stats
holds one 126 MB grid, so cap N by memory, about 140 MB a worker; info counts without storing
cells, and its workers hold no grid. Cells are x 0 to 2047 (west to east) and y 0 to 2047 (north to
south); LIST is like 1-10 or 1,3,5-7 (layers 1 to 15).

world and overview place each tile by the map name X_Y of its header: column X from west to
east, row Y from north to south, tile X_Y's north-west cell at (X * 2048, -Y * 2048) in map
cells. Only whole tiles are placed (the size the header's counts give, as the GDAL driver
opens them); other files are left out with a warning, and two tiles of one map name are an
error. overview decodes tiles on --jobs N workers of 140 MB each.)";

// The column where what a command does starts.
constexpr std::size_t SummaryColumn = 46;

// "  morvelin-cli NAME SYNOPSIS", and what it does in the column to its right: on the same line
// when the synopsis is one short line, else below it.
void addUsageLines(std::string& usage, const std::string& synopsis, const std::string& summary) {
    std::string text = "  morvelin-cli " + synopsis;
    std::size_t lineStart = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        text.insert(at + 1, "  ");
        lineStart = at + 1;
    }
    const bool besides = lineStart == 0 && text.size() < SummaryColumn;
    std::string right;
    for (std::size_t start = 0; start <= summary.size();) {
        const std::size_t end = std::min(summary.find('\n', start), summary.size());
        right += (right.empty() && besides ? std::string(SummaryColumn - text.size(), ' ')
                                           : "\n" + std::string(SummaryColumn, ' ')) +
                 summary.substr(start, end - start);
        start = end + 1;
    }
    usage += text + right + "\n";
}

std::string usageSummary(const Commands& commands) {
    std::string usage = "usage:\n";
    for (const auto& command : commands) {
        addUsageLines(usage, std::string(command->name()) + " " + command->synopsis(),
                      command->summary());
    }
    addUsageLines(usage, "COMMAND --help", "what one command takes");
    return usage + "  morvelin-cli --help | --version\n\n" + Notes;
}

// --help shows the usage summary, made from the commands, and the program's own options; CLI11's
// list of the subcommands would name every command a second time.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_subcommands(const CLI::App*, CLI::AppFormatMode) const override { return {}; }
};

int usage(const std::string& summary, const std::string& message) {
    // CLI11's messages quote the arguments as given, at any length.
    constexpr std::size_t Longest = 400;
    const std::string shown =
        message.size() > Longest ? message.substr(0, Longest) + "..." : message;
    std::cerr << "morvelin-cli: " << displayPath(shown) << "\n" << summary << "\n";
    return UsageStatus;
}

std::vector<const CLI::App*> subcommandsOf(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App*) { return true; });
}

// The option names of every command, to tell an option given to the wrong command from one
// that does not exist.
bool anyCommandTakes(const CLI::App& app, const std::string& option) {
    for (const CLI::App* command : subcommandsOf(app)) {
        if (command->get_option_no_throw(option) != nullptr) {
            return true;
        }
    }
    return false;
}

// How many values an option takes, 1 unless some command's option of that name takes more.
int valuesTaken(const CLI::App& app, const std::string& option) {
    int most = 1;
    for (const CLI::App* command : subcommandsOf(app)) {
        if (const CLI::Option* found = command->get_option_no_throw(option)) {
            most = std::max(most, found->get_items_expected_min());
        }
    }
    return most;
}

// CLI11's own words for the few mistakes it catches itself, in the program's words.
std::string usageMessage(const CLI::App& app, const CLI::ParseError& error) {
    const std::string what = error.what();
    if (error.get_name() == "ArgumentMismatch") {
        const std::string option = what.substr(0, what.find(':'));
        // More values than the option takes: it was given more than once.
        if (what.find("At Most") != std::string::npos) {
            return option + " is given more than once";
        }
        const int values = valuesTaken(app, option);
        return option + (values > 1 ? " needs " + std::to_string(values) + " values"
                                    : std::string(" needs a value"));
    }
    return what;
}

// Each subcommand takes its extra arguments into remaining(), so that what is wrong with them is
// said in the program's own words: an option the command does not take, or more positional
// arguments than it takes.
void checkArguments(const CLI::App& app, const CLI::App& command) {
    for (const std::string& extra : command.remaining()) {
        const bool number = extra.size() > 1 && extra[1] >= '0' && extra[1] <= '9';
        if (extra.size() > 1 && extra[0] == '-' && !number) {
            const std::string name = extra.substr(0, extra.find('='));
            if (anyCommandTakes(app, name)) {
                throw UsageError(name + " is not used by this command");
            }
            throw UsageError("unknown option " + name);
        }
    }
    if (!command.remaining().empty()) {
        throw UsageError("wrong number of arguments");
    }
    // An empty value is no value: --layers "" would otherwise mean every layer, --crs "" none.
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_type_size() == 0 || option->count() == 0 || !option->nonpositional()) {
            continue;
        }
        const std::vector<std::string>& given = option->results();
        if (std::any_of(given.begin(), given.end(), [](const auto& v) { return v.empty(); })) {
            throw UsageError(option->get_name() + " needs a value");
        }
    }
}

} // namespace

int runProgram(int argc, char** argv) {
    const Commands commands = programCommands(std::vector<std::string>(argv, argv + argc));
    const std::string summary = usageSummary(commands);
    CLI::App app{Title + summary + "\n", "morvelin-cli"};
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_version_flag("--version", std::string("morvelin-cli ") + MORVELIN_VERSION);
    app.require_subcommand(0, 1);
    for (const auto& command : commands) {
        CLI::App* subcommand = app.add_subcommand(command->name(), command->description());
        subcommand->allow_extras();
        command->addOptions(*subcommand);
    }

    if (argc < 2) {
        return usage(summary, "no command");
    }
    const std::string first = argv[1];
    const auto isCommand = [&commands](const std::string& name) {
        return std::any_of(commands.begin(), commands.end(),
                           [&name](const auto& command) { return name == command->name(); });
    };
    if ((first.empty() || first[0] != '-') && !isCommand(first)) {
        return usage(summary, "unknown command " + first);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        return usage(summary, usageMessage(app, error));
    }
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    if (chosen.empty()) {
        return usage(summary, "no command");
    }
    const auto named = std::find_if(commands.begin(), commands.end(), [&chosen](const auto& c) {
        return chosen.front()->get_name() == c->name();
    });
    try {
        checkArguments(app, *chosen.front());
        (*named)->setup();
        return (*named)->run();
    } catch (const UsageError& error) {
        return usage(summary, error.what());
    }
}

} // namespace morvelin::cli
