/*
 * Holds the command-line pieces that several commands share. Each With* class adds its option or
 * argument to a CLI::App, keeps the raw text in a field, and gives checks or parsed values that a
 * command calls from setup() or run(). Numbers and lists stay strings until asked for, so a bad
 * value fails in the accessor and not while the line is parsed. refuseToReplace is the one check
 * for a file already at an output path, and WithOutput applies it, adding --force only for outputs
 * that are kept.
 */
#include "cli/Options.h"

#include "base/Error.h"
#include "base/Text.h"
#include "cli/Command.h"
#include "reports/Batch.h"
#include "reports/LayerList.h"

#include <iostream>
#include <sys/stat.h>

namespace morvelin::cli {

void WithTiles::addTilesArgument(CLI::App& command, const char* help) {
    command.add_option("TILE", tiles_, help);
}

void WithTiles::requireTiles() const {
    if (tiles_.empty()) {
        throw UsageError("wrong number of arguments");
    }
}

void refuseToReplace(const std::string& out, bool force) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder too, and a folder is refused
    // even with force.
    if (::stat(out.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw cannot("write", out, "it is a folder");
    }
    // lstat: a link in the way, even one that leads nowhere, is the user's too.
    if (!force && ::lstat(out.c_str(), &info) == 0) {
        throw cannot("write", out, "the file exists; give --force to replace it");
    }
}

std::string existingFileHelp(Existing existing) {
    return existing == Existing::Keep
               ? "an existing file is kept unless --force"
               : "an existing file is replaced only once the new one is whole, and kept if the "
                 "write fails";
}

void WithOutput::addOutputOption(CLI::App& command, const char* valueName, const char* help,
                                 Existing existing) {
    valueName_ = valueName;
    // With Existing::Replace, refuseExisting passes force as true, so only the folder check
    // applies; with Keep, an existing path is refused unless --force was given.
    keeps_ = existing == Existing::Keep;
    option_ =
        command.add_option("-o", output_, std::string(help) + "; " + existingFileHelp(existing))
            ->type_name(valueName);
    if (keeps_) {
        command.add_flag("--force", force_, std::string("replace ") + valueName + " if it exists");
    }
}

void WithOutput::refuseExisting() const {
    refuseToReplace(output_, !keeps_ || force_);
}

void WithOutput::requireOutput() const {
    if (output_.empty()) {
        throw UsageError("-o " + valueName_ + " is required");
    }
}

void WithOutput::refuseEmptyOutput() const {
    // option_ stays null when addOutputOption was never called; a count above zero with an empty
    // string means "-o ''" was given, which the caller would otherwise read as no -o.
    if (option_ != nullptr && option_->count() > 0 && output_.empty()) {
        throw UsageError("-o needs a value");
    }
}

void WithJson::addJsonOption(CLI::App& command, const char* each) {
    command.add_flag("--json", json_, std::string("one JSON object a ") + each + ", one line each");
}

void WithJobs::addJobsOption(CLI::App& command) {
    command
        .add_option("--jobs", jobs_,
                    "files worked on at once. Default: the number of cores, fewer when the free "
                    "memory holds fewer workers. A worker of stats or export holds one 126 MB "
                    "grid (about 140 MB a worker), and N is lowered, with a note, to the workers "
                    "that the free memory holds; one of info holds no grid, only its 256 KB read "
                    "buffer")
        ->type_name("N");
}

int WithJobs::jobs(std::size_t workerBytes) const {
    if (jobs_.empty()) {
        return defaultJobs(workerBytes);
    }
    const int jobs = parseInteger(jobs_);
    if (jobs < 1) {
        throw Error("--jobs " + jobs_ + " reads no file at a time: give 1 or more.");
    }
    // Each worker sets its grid aside at its first tile, so more workers than the memory holds
    // fail one tile after another, or leave the system swapping.
    const int fit = workersThatFit(workerBytes);
    // A fit of 0 is not taken as a limit. For example, --jobs 8 with room for 3 workers prints the
    // note and returns 3; workerBytes >> 20 shows the bytes as whole MB.
    if (fit != 0 && jobs > fit) {
        std::cerr << "Note: --jobs " << jobs << " lowered to " << fit
                  << ", the workers that the free memory holds (" << (workerBytes >> 20)
                  << " MB each).\n";
        return fit;
    }
    return jobs;
}

void WithLayers::addLayersOption(CLI::App& command, const char* help) {
    command.add_option("--layers", layers_, help)->type_name("LIST");
}

std::vector<int> WithLayers::layersInOrder() const {
    // An empty list means every layer, so no --layers and --layers "" would agree, but
    // checkArguments refuses the empty value first.
    return layers_.empty() ? allLayers() : parseLayerOrder(layers_);
}

std::vector<int> WithLayers::layersAscending() const {
    return layers_.empty() ? allLayers() : parseLayerList(layers_);
}

} // namespace morvelin::cli
