// morvelin-cli and morvelin-cli-gdal link no Qt, so there are no Qt messages to hold.

#include "cli/QtMessages.h"

namespace morvelin::cli {

void holdQtMessages() {}

void printHeldQtMessages(std::ostream&) {}

} // namespace morvelin::cli
