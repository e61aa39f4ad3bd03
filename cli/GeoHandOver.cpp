// morvelin-cli's side of export and import: once the command line is checked, this process
// becomes morvelin-cli-gdal with the same arguments, standard input, output and error, so the
// user sees one program. The helper is looked for beside this program (the build tree) and then
// where the installation puts it; its path comes from this program's own, never from PATH or the
// arguments, and the arguments are handed over as they are, with no shell in between.

#include "Commands.h"
#include "Error.h"
#include "GeoCommands.h"
#include "Text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace morvelin::cli {

namespace {

const char* const GdalProgram = "morvelin-cli-gdal";

std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        throw Error(std::string("Cannot find the folder of morvelin-cli, where ") + GdalProgram +
                    " lies: " + std::strerror(errno) + ".");
    }
    const std::string self(path, static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/'));
}

[[noreturn]] void handOver() {
    const std::string folder = programFolder();
    const std::string places[] = {
        folder + "/" + GdalProgram,
        folder + "/" + MORVELIN_GDAL_HELPER_FOLDER + "/" + GdalProgram,
    };
    std::vector<char*> arguments;
    for (const std::string& argument : commandLine()) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    int error = ENOENT;
    for (const std::string& place : places) {
        execv(place.c_str(), arguments.data());
        // Only a missing file sends the search on; any other reason is this helper's.
        if (errno != ENOENT) {
            error = errno;
            break;
        }
    }
    throw Error(std::string("Cannot run ") + GdalProgram +
                ", the part of morvelin-cli that reads and writes GIS rasters (looked for in \"" +
                displayPath(places[0]) + "\" and \"" + displayPath(places[1]) +
                "\"): " + std::strerror(error) + ".");
}

} // namespace

void runExport(const ExportArguments&) {
    handOver();
}

void runImport(const ImportArguments&) {
    handOver();
}

} // namespace morvelin::cli
