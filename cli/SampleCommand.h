#pragma once

#include "base/OutputFile.h"
#include "cli/Command.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morvelin::cli {

// sample: a synthetic tile to try the viewer on, or a picture of it to try "Open BMP" on.
class SampleCommand final : public Command {
public:
    // `commandLine` is the program's own, handed over as it is.
    explicit SampleCommand(std::vector<std::string> commandLine)
        : commandLine_(std::move(commandLine)) {}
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

    const std::vector<std::string>& commandLine() const { return commandLine_; }

private:
    std::vector<std::string> commandLine_;
    std::string output_;
    std::string seed_;
    std::string map_;
    bool force_ = false;
};

// Writes the picture of seed's sample tile to `path` as a BMP file, in morvelin-cli-qt
// (PictureRuns.cpp); morvelin-cli, which does not load Qt, hands the command over to it
// (PictureHandOver.cpp).
void saveSamplePicture(const SampleCommand& command, std::uint32_t seed, const std::string& path,
                       Existing existing);

} // namespace morvelin::cli
