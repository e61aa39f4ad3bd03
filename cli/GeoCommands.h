#pragma once

// export and import, the two commands that need GDAL. Loading GDAL brings in about a hundred
// shared libraries, which cost every run some 80 ms and 34 MB before it does anything, so
// morvelin-cli does not link it: it parses these commands as it parses the others, then hands
// the run over to morvelin-cli-gdal, the same program with GDAL linked (GeoHandOver.cpp). That
// program does the work (GeoRun.cpp).

#include <string>
#include <vector>

namespace morvelin::cli {

struct ExportArguments {
    std::vector<std::string> tiles;
    std::string output;
    std::string layers;
    std::string format;
    std::vector<std::string> origin;
    std::string cellSize;
    std::string crs;
    std::string jobs;
    bool noStyle = false;
    bool forceStyle = false;
};

struct ImportArguments {
    std::string raster;
    std::string output;
    std::string band;
    std::string layer10Band;
    std::vector<std::string> offset;
    bool fit = false;
};

// Each throws an Error or a UsageError as every command does; the run's status is set through
// exitStatus(). In morvelin-cli neither returns: the process becomes morvelin-cli-gdal.
void runExport(const ExportArguments& arguments);
void runImport(const ImportArguments& arguments);

} // namespace morvelin::cli
