#pragma once

#include "cli/Command.h"
#include "cli/Options.h"

#include <string>

namespace morvelin::cli {

// overview: the tiles of folders as one picture, each tile reduced and placed by its map name,
// coloured and shaded as render draws a tile.
class OverviewCommand final : public Command, public WithTiles, public WithOutput, public WithJobs {
public:
    const char* name() const override { return "overview"; }
    const char* synopsis() const override {
        return "DIR... -o WORLD.png [--layer N] [--ramp terrain|grey|none|FILE]\n"
               "                      [--hillshade [--scale S]] [--cells-per-pixel K] [--jobs N]";
    }
    const char* summary() const override {
        return "draw the tiles of folders as one picture,\n"
               "each placed by its map name";
    }
    const char* description() const override {
        return "draw the tiles of folders as one RGBA PNG, each tile reduced to a pixel for K x K "
               "cells and placed by its map name X_Y";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;

private:
    std::string layer_;
    std::string ramp_ = "terrain";
    bool hillshade_ = false;
    std::string scale_;
    std::string cellsPerPixel_;
};

} // namespace morvelin::cli
