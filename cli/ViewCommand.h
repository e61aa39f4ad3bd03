#pragma once

#include "cli/Command.h"
#include "cli/Options.h"

#include <string>

namespace morvelin::cli {

// The views of the window's buttons: Grey's plan view, N->S's and W->E's profiles.
enum class View { Plan, NorthSouth, WestEast };

// grey, ns and we: load a tile and write what the window's Grey, N->S or W->E button draws for
// the number, the visible 512 x 512 pixels, as a PNG file. One class for the three commands, as
// they differ only in the view.
class ViewCommand final : public Command, public WithOutput {
public:
    explicit ViewCommand(View view) : view_(view) {}
    const char* name() const override;
    const char* synopsis() const override { return "FILE.dat N -o OUT.png"; }
    const char* summary() const override;
    const char* description() const override;
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;

private:
    View view_;
    std::string file_;
    std::string number_;
};

} // namespace morvelin::cli
