#pragma once

// import: any raster GDAL reads, in as a tile. Run by morvelin-cli-gdal, as export is (see
// ExportCommand.h): runImport() is ImportRun.cpp there, GeoHandOver.cpp in morvelin-cli.

#include "cli/Command.h"
#include "cli/Options.h"

#include <string>
#include <utility>
#include <vector>

namespace morvelin::cli {

class ImportCommand final : public Command, public WithOutput {
public:
    // `commandLine` is the program's own, handed over as it is.
    explicit ImportCommand(std::vector<std::string> commandLine)
        : commandLine_(std::move(commandLine)) {}
    const char* name() const override { return "import"; }
    const char* synopsis() const override {
        return "RASTER -o OUT.dat [--band B] [--layer10-band B]\n"
               "                    [--offset COL ROW] [--fit] [--force]";
    }
    const char* summary() const override { return "write a tile from any raster GDAL reads"; }
    const char* description() const override {
        return "write a tile whose layer 1 holds a band of any raster";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;

    const std::vector<std::string>& commandLine() const { return commandLine_; }
    const std::string& raster() const { return raster_; }
    const std::string& band() const { return band_; }
    const std::string& layer10Band() const { return layer10Band_; }
    const std::vector<std::string>& offset() const { return offset_; }
    bool fit() const { return fit_; }

private:
    std::vector<std::string> commandLine_;
    std::string raster_;
    std::string band_;
    std::string layer10Band_;
    std::vector<std::string> offset_;
    bool fit_ = false;
};

// The work of import, once the command line is parsed; gives the exit status.
int runImport(const ImportCommand& command);

} // namespace morvelin::cli
