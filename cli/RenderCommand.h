/*
 * Declares render's command. The Command overrides give its name and help text, and the members
 * hold the tile, the layer, the ramp, the hillshade switch, the four light numbers and the size
 * exactly as typed. They stay unparsed strings until run, so that setup can tell which were given.
 * ramp_ starts as terrain, and hillshade_ starts off.
 */
#pragma once

#include "cli/Command.h"
#include "cli/Options.h"

#include <string>

namespace morvelin::cli {

// render: one layer at full resolution as an RGBA PNG, in a colour ramp, a hillshade or both.
class RenderCommand final : public Command, public WithOutput {
public:
    const char* name() const override { return "render"; }
    const char* synopsis() const override {
        return "FILE.dat N -o OUT.png [--ramp terrain|grey|none|FILE] [--hillshade]\n"
               "             [--azimuth A] [--altitude H] [--z-factor Z] [--scale S] "
               "[--size 2048|1024|512]";
    }
    const char* summary() const override {
        return "load FILE, draw layer N in colour at full\n"
               "resolution as an RGBA PNG";
    }
    const char* description() const override {
        return "load FILE, draw layer N (1 to 15) in colour, one pixel a cell, as an RGBA PNG";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;

private:
    std::string file_;
    std::string layer_;
    std::string ramp_ = "terrain";
    bool hillshade_ = false;
    std::string azimuth_;
    std::string altitude_;
    std::string zFactor_;
    std::string scale_;
    std::string size_;
};

} // namespace morvelin::cli
