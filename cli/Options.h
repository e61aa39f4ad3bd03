#pragma once

// Options and arguments that several commands take, each written once with its value's name,
// its help and its checks. A command derives from those it takes and adds them in its
// addOptions().

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace morvelin::cli {

// TILE...: the tiles to work on.
class WithTiles {
public:
    const std::vector<std::string>& tiles() const { return tiles_; }

protected:
    void addTilesArgument(CLI::App& command, const char* help);
    // A usage error when no tile was given.
    void requireTiles() const;
    // For a command whose option took a tile as its value by mistake, to give it back.
    std::vector<std::string>& tilesToChange() { return tiles_; }

private:
    std::vector<std::string> tiles_;
};

// -o FILE: the file to write.
class WithOutput {
public:
    const std::string& output() const { return output_; }

protected:
    void addOutputOption(CLI::App& command, const char* valueName, const char* help);
    // A usage error, "-o OUT.png is required", when -o gave no file.
    void requireOutput() const;
    // A usage error when -o was given an empty name: a mistake in a script, not a wish for
    // standard output.
    void refuseEmptyOutput() const;

private:
    std::string output_;
    std::string valueName_;
    const CLI::Option* option_ = nullptr;
};

// --json: JSON Lines instead of text.
class WithJson {
public:
    bool json() const { return json_; }

protected:
    // `each` is what one line stands for: "file", "point".
    void addJsonOption(CLI::App& command, const char* each);

private:
    bool json_ = false;
};

// --jobs N: files worked on at once.
class WithJobs {
public:
    // The number of workers: N, or by default the number of cores, fewer when the free memory
    // holds fewer workers of `workerBytes` each. Throws an Error for N below 1.
    int jobs(std::size_t workerBytes) const;

protected:
    void addJobsOption(CLI::App& command);

private:
    std::string jobs_;
};

// --layers LIST, in the one grammar of reports/LayerList.h.
class WithLayers {
public:
    bool layersGiven() const { return !layers_.empty(); }
    // The layers in the list's order (export's bands).
    std::vector<int> layersInOrder() const;
    // The layers in ascending order, each once however often named (stats' table).
    std::vector<int> layersAscending() const;

protected:
    void addLayersOption(CLI::App& command, const char* help);

private:
    std::string layers_;
};

} // namespace morvelin::cli
