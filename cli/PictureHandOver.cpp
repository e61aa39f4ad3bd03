// morvelin-cli's side of grey, ns, we, bmp and sample's picture: once the command line is parsed,
// this process becomes morvelin-cli-qt (see HandOver.h). Qt's libraries are the only ones these
// commands need that the others do not, and loading them cost every run of morvelin-cli more
// than a render's drawing.

#include "cli/BmpCommand.h"
#include "cli/HandOver.h"
#include "cli/SampleCommand.h"
#include "cli/ViewCommand.h"

namespace morvelin::cli {

int ViewCommand::run() {
    handOver(QtHelper, commandLine_);
}

int BmpCommand::run() {
    handOver(QtHelper, commandLine_);
}

void saveSamplePicture(const SampleCommand& command, std::uint32_t, const std::string&, Existing) {
    handOver(QtHelper, command.commandLine());
}

} // namespace morvelin::cli
