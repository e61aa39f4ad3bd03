#include "cli/Options.h"

#include "base/Error.h"
#include "base/Text.h"
#include "cli/Command.h"
#include "reports/Batch.h"
#include "reports/LayerList.h"

#include <iostream>

namespace morvelin::cli {

void WithTiles::addTilesArgument(CLI::App& command, const char* help) {
    command.add_option("TILE", tiles_, help);
}

void WithTiles::requireTiles() const {
    if (tiles_.empty()) {
        throw UsageError("wrong number of arguments");
    }
}

void WithOutput::addOutputOption(CLI::App& command, const char* valueName, const char* help) {
    valueName_ = valueName;
    option_ = command.add_option("-o", output_, help)->type_name(valueName);
}

void WithOutput::requireOutput() const {
    if (output_.empty()) {
        throw UsageError("-o " + valueName_ + " is required");
    }
}

void WithOutput::refuseEmptyOutput() const {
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
    return layers_.empty() ? allLayers() : parseLayerOrder(layers_);
}

std::vector<int> WithLayers::layersAscending() const {
    return layers_.empty() ? allLayers() : parseLayerList(layers_);
}

} // namespace morvelin::cli
