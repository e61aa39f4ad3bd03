#include "cli/BmpCommand.h"

#include "base/OutputFile.h"
#include "pictures/PictureFiles.h"
#include "views/Views.h"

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

int BmpCommand::run() {
    refuseSameFile(picture_, output());
    Picture work(WorkSize, WorkSize);
    importDoubled(loadBmp(picture_), work);
    savePng(work, ViewSize, ViewSize, output());
    return SuccessStatus;
}

} // namespace morvelin::cli
