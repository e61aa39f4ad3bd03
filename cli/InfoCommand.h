#pragma once

#include "cli/Command.h"
#include "cli/Options.h"

namespace morvelin::cli {

// info: the log pane's lines after "Open DAT", for each tile, as text or JSON Lines.
class InfoCommand final : public Command, public WithTiles, public WithJson, public WithJobs {
public:
    const char* name() const override { return "info"; }
    const char* synopsis() const override { return "TILE... [--json] [--jobs N]"; }
    const char* summary() const override {
        return "the log pane's lines after \"Open DAT\" on each TILE";
    }
    const char* description() const override {
        return "the log pane's lines after \"Open DAT\" on each TILE";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;
};

} // namespace morvelin::cli
