/*
 * Gives the grey, ns and we commands their name, help texts and arguments from the one View value
 * they were built with; wordsOf is the only place where the three differ. setup demands both
 * positional arguments and the -o output before run draws anything.
 */
#include "cli/ViewCommand.h"

namespace morvelin::cli {

namespace {

struct ViewWords {
    const char* name;
    const char* summary;
    const char* description;
    const char* numberHelp;
};

// WestEast breaks out of the switch, so its texts are also the fallback for any value outside the
// enum, and every path returns.
ViewWords wordsOf(View view) {
    switch (view) {
    case View::Plan:
        return {"grey", "load FILE, draw the plan view of layer N",
                "load FILE, draw the plan view of layer N (1 to 15)", "layer, 1 to 15"};
    // Lines count from 1 while cells count from 0: N = 1 is the column x = 0, and N = 2048 is x =
    // 2047.
    case View::NorthSouth:
        return {"ns", "load FILE, draw the north-south profile of line N",
                "load FILE, draw the north-south profile of line N (1 to 2048)",
                "line, 1 to 2048: the cells with x = N - 1"};
    case View::WestEast:
        break;
    }
    return {"we", "load FILE, draw the west-east profile of line N",
            "load FILE, draw the west-east profile of line N (1 to 2048)",
            "line, 1 to 2048: the cells with y = N - 1"};
}

} // namespace

const char* ViewCommand::name() const {
    return wordsOf(view_).name;
}

const char* ViewCommand::summary() const {
    return wordsOf(view_).summary;
}

const char* ViewCommand::description() const {
    return wordsOf(view_).description;
}

void ViewCommand::addOptions(CLI::App& command) {
    command.add_option("FILE", file_, "the DAT tile to load");
    command.add_option("N", number_, wordsOf(view_).numberHelp);
    addOutputOption(command, "OUT.png", "the PNG file to write");
}

void ViewCommand::setup() {
    // Both positionals are optional to CLI11, so a missing one is caught here with a usage error.
    if (file_.empty() || number_.empty()) {
        throw UsageError("wrong number of arguments");
    }
    requireOutput();
}

} // namespace morvelin::cli
