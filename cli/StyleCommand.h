#pragma once

// style: the QGIS style beside each tile, which QGIS loads by itself when it opens the tile
// through Morvelin's GDAL driver; and the style export writes beside each GeoTIFF.

#include "cli/Command.h"
#include "cli/Options.h"

#include <string>
#include <vector>

namespace morvelin::cli {

class StyleCommand final : public Command, public WithTiles {
public:
    const char* name() const override { return "style"; }
    const char* synopsis() const override {
        return "TILE... [--layer N] [--ramp terrain|grey|FILE] [--force]";
    }
    const char* summary() const override {
        return "write NAME.qml beside each tile, the style QGIS\n"
               "opens it with: layer N as render draws it";
    }
    const char* description() const override {
        return "write NAME.qml beside each tile: the style QGIS opens it with, one layer in "
               "colour as render draws it";
    }
    void addOptions(CLI::App& command) override;
    void setup() override;
    int run() override;

private:
    std::string layer_;
    std::string ramp_ = "terrain";
    bool force_ = false;
};

// Writes layersStyle(layers) beside `geoTiff`, whose bands hold `layers` in that order. Gives a
// note for standard error when a style the user edited was kept, else an empty text; throws an
// Error when the style cannot be written.
std::string writeExportStyle(const std::string& geoTiff, const std::vector<int>& layers,
                             bool force);

// Throws an Error, before anything is written, when no style can lie beside `dataPath`.
void checkStylePath(const std::string& dataPath);

} // namespace morvelin::cli
