#pragma once

#include "cli/Command.h"
#include "cli/Options.h"

#include <string>
#include <utility>
#include <vector>

namespace morvelin::cli {

// bmp: the picture import of "Open BMP", the visible 512 x 512 pixels as a PNG file.
class BmpCommand final : public Command, public WithOutput {
public:
    // `commandLine` is the program's own, handed over as it is.
    explicit BmpCommand(std::vector<std::string> commandLine)
        : commandLine_(std::move(commandLine)) {}
    const char* name() const override { return "bmp"; }
    const char* synopsis() const override { return "PICTURE.bmp -o OUT.png"; }
    const char* summary() const override { return "import the picture as \"Open BMP\" does"; }
    const char* description() const override {
        return "import the BMP picture as \"Open BMP\" does";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    // Imports and writes the picture in morvelin-cli-qt (PictureRuns.cpp); morvelin-cli, which
    // does not load Qt, hands the command over to it (PictureHandOver.cpp).
    int run() override;

private:
    std::vector<std::string> commandLine_;
    std::string picture_;
};

} // namespace morvelin::cli
