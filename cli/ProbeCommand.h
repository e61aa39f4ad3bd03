#pragma once

#include "cli/Command.h"
#include "cli/Options.h"

#include <string>
#include <vector>

namespace morvelin::cli {

// probe: the 15 layers of cells named on the command line or, without them, one "X Y" a line
// from standard input.
class ProbeCommand final : public Command, public WithJson {
public:
    const char* name() const override { return "probe"; }
    const char* synopsis() const override { return "TILE.dat [X Y]... [--json]"; }
    const char* summary() const override {
        return "the 15 layers of cells; without X Y, the points\n"
               "come from standard input, one \"X Y\" a line";
    }
    const char* description() const override {
        return "the 15 layers of cells (x 0 to 2047 west to east, y 0 to 2047 north to south); "
               "without X Y, one \"X Y\" a line from standard input";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;

private:
    std::string file_;
    std::vector<std::string> numbers_;
};

} // namespace morvelin::cli
