#include "cli/HandOver.h"

#include "base/Error.h"
#include "base/Text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelin::cli {

const Helper GdalHelper{"morvelin-cli-gdal",
                        ", the part of morvelin-cli that reads and writes GIS rasters"};
const Helper QtHelper{"morvelin-cli-qt",
                      ", the part of morvelin-cli that reads and writes BMP and PNG pictures"};

namespace {

std::string programFolder(const Helper& helper) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        throw Error(std::string("Cannot run ") + helper.program + helper.what +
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
std::vector<std::string> helperPlaces(const Helper& helper) {
    const std::string folder = programFolder(helper);
    std::vector<std::string> places{folder + "/" + helper.program};
    if (endsWith(folder, std::string("/") + MORVELIN_INSTALL_BINDIR_NAME)) {
        places.push_back(folder + "/" + MORVELIN_HELPER_FOLDER + "/" + helper.program);
    }
    return places;
}

} // namespace

void handOver(const Helper& helper, const std::vector<std::string>& commandLine) {
    const std::vector<std::string> places = helperPlaces(helper);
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
        throw Error("Cannot run " + quotedPath(place) + helper.what + ": " + std::strerror(errno) +
                    ".");
    }
    std::string looked;
    for (std::size_t i = 0; i < places.size(); ++i) {
        looked += (i == 0 ? "" : " and ") + quotedPath(places[i]);
    }
    throw Error(std::string("Cannot run ") + helper.program + helper.what + ": it is not in " +
                looked + ".");
}

} // namespace morvelin::cli
