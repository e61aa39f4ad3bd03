// morvelin-cli: the window's work without a window. It prints the lines that the log pane shows
// and writes the pixels that the image control shows, from the same core, and more besides.

#include "base/OutputFile.h"
#include "cli/Command.h"
#include "cli/Program.h"
#include "cli/QtMessages.h"
#include "cli/StandardOutput.h"

#include <cerrno>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    using namespace morvelin::cli;
    morvelin::guardOutputs();
    holdQtMessages();
    useOwnStandardOutput();
    int status = FailureStatus;
    try {
        status = runProgram(argc, argv);
        // Output that cannot be written is a failure like any other file that cannot be
        // written.
        errno = 0;
        const std::string failure = standardOutputFailure();
        if (!failure.empty()) {
            std::cerr << failure << "\n";
            if (status == SuccessStatus) {
                status = FailureStatus;
            }
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
    }
    if (status != SuccessStatus) {
        printHeldQtMessages(std::cerr);
    }
    return status;
}
