#pragma once

// The QGIS styles the command line writes beside its files: `style` for tiles, and export's style
// beside each GeoTIFF.

#include <string>
#include <vector>

namespace morvelin::cli {

// Writes layersStyle(layers) beside `geoTiff`, whose bands hold `layers` in that order. Gives a
// note for standard error when a style the user edited was kept, else an empty text; throws an
// Error when the style cannot be written.
std::string writeExportStyle(const std::string& geoTiff, const std::vector<int>& layers,
                             bool force);

// Throws an Error, before anything is written, when no style can lie beside `dataPath`.
void checkStylePath(const std::string& dataPath);

} // namespace morvelin::cli
