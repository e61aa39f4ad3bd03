#pragma once

// export: tiles out as GeoTIFF or COG for GIS tools. Like import, it needs GDAL, which brings in
// about a hundred shared libraries and costs every run some 80 ms and 30 MB before it does
// anything. So morvelin-cli does not link GDAL: it parses the command as it parses the others,
// then hands the run over to morvelin-cli-gdal, the same program with GDAL linked and with only
// the commands that need it (see Commands.h), which does the work. runExport() is that step:
// ExportRun.cpp in morvelin-cli-gdal, GeoHandOver.cpp in morvelin-cli.

#include "cli/Command.h"
#include "cli/Options.h"

#include <string>
#include <utility>
#include <vector>

namespace morvelin::cli {

class ExportCommand final : public Command,
                            public WithTiles,
                            public WithOutput,
                            public WithLayers,
                            public WithJobs {
public:
    // `commandLine` is the program's own, handed over as it is.
    explicit ExportCommand(std::vector<std::string> commandLine)
        : commandLine_(std::move(commandLine)) {}
    const char* name() const override { return "export"; }
    const char* synopsis() const override {
        return "TILE... -o OUT [--layers LIST] [--format COG|GTiff]\n"
               "                    [--origin X Y|map] [--cell-size S] [--crs CRS] [--jobs N]\n"
               "                    [--no-style] [--force]";
    }
    const char* summary() const override {
        return "write tiles as GeoTIFF/COG, a band per layer,\n"
               "each with its QGIS style NAME.qml beside it";
    }
    const char* description() const override {
        return "write tiles as GeoTIFF or COG, one Int16 band per layer, for GIS tools";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;

    const std::vector<std::string>& commandLine() const { return commandLine_; }
    const std::string& format() const { return format_; }
    const std::vector<std::string>& origin() const { return origin_; }
    const std::string& cellSize() const { return cellSize_; }
    const std::string& crs() const { return crs_; }
    bool noStyle() const { return noStyle_; }
    bool forceStyle() const { return forceStyle_; }

private:
    void takeBackTile();

    std::vector<std::string> commandLine_;
    std::string format_;
    std::vector<std::string> origin_;
    std::string cellSize_;
    std::string crs_;
    bool noStyle_ = false;
    bool forceStyle_ = false;
};

// The work of export, once the command line is parsed; gives the exit status.
int runExport(const ExportCommand& command);

} // namespace morvelin::cli
