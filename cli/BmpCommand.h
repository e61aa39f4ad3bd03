#pragma once

#include "cli/Command.h"
#include "cli/Options.h"

#include <string>

namespace morvelin::cli {

// bmp: the picture import of "Open BMP", the visible 512 x 512 pixels as a PNG file.
class BmpCommand final : public Command, public WithOutput {
public:
    const char* name() const override { return "bmp"; }
    const char* synopsis() const override { return "PICTURE.bmp -o OUT.png"; }
    const char* summary() const override { return "import the picture as \"Open BMP\" does"; }
    const char* description() const override {
        return "import the BMP picture as \"Open BMP\" does";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;

private:
    std::string picture_;
};

} // namespace morvelin::cli
