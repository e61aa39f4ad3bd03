/*
 * Declares bmp's picture argument and output option, and refuses a run missing either before run()
 * starts.
 */
#include "cli/BmpCommand.h"

namespace morvelin::cli {

void BmpCommand::addOptions(CLI::App& command) {
    command.add_option("PICTURE", picture_, "the BMP picture to import");
    addOutputOption(command, "OUT.png", "the PNG file to write");
}

void BmpCommand::setup() {
    if (picture_.empty()) {
        throw UsageError("wrong number of arguments");
    }
    requireOutput();
}

} // namespace morvelin::cli
