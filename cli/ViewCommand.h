#pragma once

#include "cli/Command.h"
#include "cli/Options.h"

#include <string>
#include <utility>
#include <vector>

namespace morvelin::cli {

// The views of the window's buttons: Grey's plan view, N->S's and W->E's profiles.
enum class View { Plan, NorthSouth, WestEast };

// grey, ns and we: load a tile and write what the window's Grey, N->S or W->E button draws for
// the number, the visible 512 x 512 pixels, as a PNG file. One class for the three commands, as
// they differ only in the view.
class ViewCommand final : public Command, public WithOutput {
public:
    // `commandLine` is the program's own, handed over as it is.
    ViewCommand(View view, std::vector<std::string> commandLine)
        : view_(view), commandLine_(std::move(commandLine)) {}
    const char* name() const override;
    const char* synopsis() const override { return "FILE.dat N -o OUT.png"; }
    const char* summary() const override;
    const char* description() const override;
    void addOptions(CLI::App& command) override;
    void setup() override;
    // Draws and writes the picture in morvelin-cli-qt (PictureRuns.cpp); morvelin-cli, which
    // does not load Qt, hands the command over to it (PictureHandOver.cpp).
    int run() override;

private:
    View view_;
    std::vector<std::string> commandLine_;
    std::string file_;
    std::string number_;
};

} // namespace morvelin::cli
