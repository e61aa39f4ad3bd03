#pragma once

// world: the tiles of folders as one raster for GIS programs, a GDAL VRT that places each tile by
// its map name and reads it through the DAT driver. Only the headers are read. A CRS is turned
// into WKT by GDAL, so with --crs the run is handed to morvelin-cli-gdal as export's is (see
// ExportCommand.h): worldCrsWkt() is WorldCrs.cpp there, GeoHandOver.cpp in morvelin-cli.

#include "cli/Command.h"
#include "cli/Options.h"

#include <string>
#include <utility>
#include <vector>

namespace morvelin::cli {

class WorldCommand final : public Command, public WithTiles, public WithOutput {
public:
    // `commandLine` is the program's own, handed over as it is.
    explicit WorldCommand(std::vector<std::string> commandLine)
        : commandLine_(std::move(commandLine)) {}
    const char* name() const override { return "world"; }
    const char* synopsis() const override {
        return "DIR... -o WORLD.vrt [--cell-size S] [--crs CRS] [--no-style] [--force]";
    }
    const char* summary() const override {
        return "a GDAL VRT of the tiles of folders, each\n"
               "placed by its map name, and its QGIS style";
    }
    const char* description() const override {
        return "write a GDAL VRT that mosaics the tiles of folders, each at the place of its map "
               "name X_Y, read through the DAT driver, and WORLD.qml beside it, the style QGIS "
               "opens it with";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;

    const std::vector<std::string>& commandLine() const { return commandLine_; }
    const std::string& crs() const { return crs_; }

private:
    std::vector<std::string> commandLine_;
    std::string cellSize_;
    std::string crs_;
    bool noStyle_ = false;
    bool forceStyle_ = false;
};

// The CRS of --crs as WKT, in morvelin-cli-gdal; morvelin-cli hands the run over instead.
std::string worldCrsWkt(const WorldCommand& command);

} // namespace morvelin::cli
