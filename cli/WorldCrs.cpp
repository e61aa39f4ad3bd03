// world's CRS in morvelin-cli-gdal, which has GDAL to read it.

#include "cli/WorldCommand.h"
#include "geo/Geo.h"

namespace morvelin::cli {

std::string worldCrsWkt(const WorldCommand& command) {
    return crsWkt(command.crs());
}

} // namespace morvelin::cli
