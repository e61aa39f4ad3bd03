#pragma once

#include "cli/Command.h"
#include "cli/Options.h"

namespace morvelin::cli {

// stats: each chosen layer's valid and NoData counts, minimum, maximum, mean and standard
// deviation, with a histogram if asked, for each tile or, with --total, for all of them added up.
class StatsCommand final : public Command,
                           public WithTiles,
                           public WithLayers,
                           public WithJson,
                           public WithJobs {
public:
    const char* name() const override { return "stats"; }
    const char* synopsis() const override {
        return "TILE... [--total [--sums]] [--layers LIST] [--histogram BINS]\n"
               "                     [--json] [--jobs N]";
    }
    const char* summary() const override {
        return "counts, min, max, mean and stddev of each layer,\n"
               "of each tile or (--total) of all together";
    }
    const char* description() const override {
        return "valid and NoData counts, min, max, mean and stddev of layers";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;

private:
    int runTotal(const std::vector<int>& layers, int bins);

    std::string bins_;
    bool total_ = false;
    bool sums_ = false;
};

} // namespace morvelin::cli
