#pragma once

#include "cli/Command.h"

#include <string>

namespace morvelin::cli {

// sample: a synthetic tile to try the viewer on, or a picture of it to try "Open BMP" on.
class SampleCommand final : public Command {
public:
    const char* name() const override { return "sample"; }
    const char* synopsis() const override { return "OUT.dat [--seed S] [--force]"; }
    const char* summary() const override {
        return "write a realistic synthetic tile\n"
               "(OUT.bmp instead: a 256 x 256 sample picture);\n"
               "--map X_Y: tile X_Y of the seed's world;\n"
               "an existing OUT is replaced only with --force";
    }
    const char* description() const override {
        return "write a realistic synthetic tile (OUT.bmp instead: a 256 x 256 sample picture)";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;

private:
    std::string output_;
    std::string seed_;
    std::string map_;
    bool force_ = false;
};

} // namespace morvelin::cli
