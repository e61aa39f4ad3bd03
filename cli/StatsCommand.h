#pragma once

#include "cli/Command.h"
#include "cli/Options.h"

namespace morvelin::cli {

// stats: each chosen layer's valid and NoData counts, minimum, maximum, mean and standard
// deviation, with a histogram if asked, for each tile.
class StatsCommand final : public Command,
                           public WithTiles,
                           public WithLayers,
                           public WithJson,
                           public WithJobs {
public:
    const char* name() const override { return "stats"; }
    const char* synopsis() const override {
        return "TILE... [--layers LIST] [--histogram BINS] [--json] [--jobs N]";
    }
    const char* summary() const override {
        return "counts, min, max, mean and stddev of each layer";
    }
    const char* description() const override {
        return "valid and NoData counts, min, max, mean and stddev of layers";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;

private:
    std::string bins_;
};

} // namespace morvelin::cli
