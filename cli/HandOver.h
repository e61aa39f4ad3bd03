#pragma once

// How morvelin-cli hands a command over to one of its helper programs, which link the large
// libraries morvelin-cli leaves out (GDAL; Qt): once the command line is parsed and checked,
// this process becomes the helper with the same arguments, standard input, output and error,
// so the user sees one program. The helper's path comes from this program's own, never from
// PATH or the arguments, and the arguments are handed over as they are, with no shell in
// between.

#include <string>
#include <vector>

namespace morvelin::cli {

// A helper: its file name, and what it is to the user, for the message when it cannot be run
// (", the part of morvelin-cli that ...").
struct Helper {
    const char* program;
    const char* what;
};

// The helper that reads and writes GIS rasters through GDAL.
extern const Helper GdalHelper;
// The helper that reads and writes BMP and PNG pictures through Qt.
extern const Helper QtHelper;

// Becomes the helper, running `commandLine`; throws an Error naming the helper and the reason
// when it cannot be run.
[[noreturn]] void handOver(const Helper& helper, const std::vector<std::string>& commandLine);

} // namespace morvelin::cli
