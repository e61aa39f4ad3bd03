#pragma once

// GDAL's own work with nothing of ours around it, for the benchmarks to hold the export and
// the import against, measured in the same process and run.

#include <cstdint>
#include <string>
#include <vector>

namespace morvelin::baseline {

// What `gdal_translate ARGUMENTS... SOURCE TARGET` does, through the same library call the
// program makes. Throws an Error when GDAL fails.
void gdalTranslate(const std::string& source, const std::string& target,
                   const std::vector<std::string>& arguments);

// Band `band` of the raster, read whole as Int16.
std::vector<std::int16_t> gdalReadBand(const std::string& path, int band);

} // namespace morvelin::baseline
