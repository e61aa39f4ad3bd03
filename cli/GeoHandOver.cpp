// morvelin-cli's side of export, import and world --crs: once the command line is parsed, this
// process becomes morvelin-cli-gdal with the same arguments, standard input, output and error, so
// the user sees one program. The helper's path comes from this program's own, never from PATH or
// the arguments, and the arguments are handed over as they are, with no shell in between.

#include "base/Error.h"
#include "base/Text.h"
#include "cli/ExportCommand.h"
#include "cli/ImportCommand.h"
#include "cli/WorldCommand.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace morvelin::cli {

namespace {

const char* const GdalProgram = "morvelin-cli-gdal";
const char* const What = ", the part of morvelin-cli that reads and writes GIS rasters";

std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        throw Error(std::string("Cannot run ") + GdalProgram + What +
                    ": the folder of morvelin-cli, where it lies, is not known, as "
                    "/proc/self/exe cannot be read: " +
                    std::strerror(errno) + ".");
    }
    const std::string self(path, static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/'));
}

// Where the helper may lie: beside this program, as in the build tree; and, only when this
// program lies in an installation's folder of programs, in that installation's folder of helper
// programs. A copy of morvelin-cli elsewhere, say in /tmp, never looks in a folder above it
// that someone else could have made.
std::vector<std::string> helperPlaces() {
    const std::string folder = programFolder();
    std::vector<std::string> places{folder + "/" + GdalProgram};
    if (endsWith(folder, std::string("/") + MORVELIN_INSTALL_BINDIR_NAME)) {
        places.push_back(folder + "/" + MORVELIN_GDAL_HELPER_FOLDER + "/" + GdalProgram);
    }
    return places;
}

[[noreturn]] void handOver(const std::vector<std::string>& commandLine) {
    const std::vector<std::string> places = helperPlaces();
    std::vector<char*> arguments;
    for (const std::string& argument : commandLine) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    for (const std::string& place : places) {
        struct stat info {};
        if (::stat(place.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        execv(place.c_str(), arguments.data());
        throw Error("Cannot run " + quotedPath(place) + What + ": " + std::strerror(errno) + ".");
    }
    std::string looked;
    for (std::size_t i = 0; i < places.size(); ++i) {
        looked += (i == 0 ? "" : " and ") + quotedPath(places[i]);
    }
    throw Error(std::string("Cannot run ") + GdalProgram + What + ": it is not in " + looked + ".");
}

} // namespace

int runExport(const ExportCommand& command) {
    handOver(command.commandLine());
}

int runImport(const ImportCommand& command) {
    handOver(command.commandLine());
}

std::string worldCrsWkt(const WorldCommand& command) {
    handOver(command.commandLine());
}

} // namespace morvelin::cli
