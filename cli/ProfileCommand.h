/*
 * Declares profile. It takes the tile, a direction word and a line number from 1 to 2048 as
 * strings, plus an optional -o through WithOutput; the line number is parsed only in run().
 */
#pragma once

#include "cli/Command.h"
#include "cli/Options.h"

#include <string>

namespace morvelin::cli {

// profile: the 15 layers of the 2048 cells along a line, as CSV.
class ProfileCommand final : public Command, public WithOutput {
public:
    const char* name() const override { return "profile"; }
    const char* synopsis() const override { return "TILE.dat ns|we N [-o OUT.csv]"; }
    const char* summary() const override { return "the 15 layers along line N as CSV"; }
    const char* description() const override {
        // Line numbers start at 1: ns 1 is the column x = 0, and we 2048 is the row y = 2047.
        return "the 15 layers of the 2048 cells along line N as CSV: ns N is x = N - 1 north to "
               "south, we N is y = N - 1 west to east";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;

private:
    std::string file_;
    std::string direction_;
    std::string line_;
};

} // namespace morvelin::cli
