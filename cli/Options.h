#pragma once

// Options and arguments that several commands take, each written once with its value's name,
// its help and its checks. A command derives from those it takes and adds them in its
// addOptions().

#include "base/OutputFile.h"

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

// The one rule for a file already where a command writes. A tile holds the user's data, which
// nothing can make again: it is kept unless --force. A file made from tiles (a picture, a
// GeoTIFF, a CSV, a VRT) is replaced, through a temporary name and a rename, so that a write
// that fails keeps the old one. Throws an Error in the house form when `out` exists and `force`
// is not given; a folder is refused with or without it, as --force replaces files only.
void refuseToReplace(const std::string& out, bool force);

// The rule as an output's help says it, for the two kinds of file.
std::string existingFileHelp(Existing existing);

// -o FILE: the file to write.
class WithOutput {
public:
    const std::string& output() const { return output_; }
    // Whether an existing output may be replaced: --force for a tile, always for the others.
    Existing existing() const { return keeps_ && !force_ ? Existing::Keep : Existing::Replace; }

protected:
    // The help gets the rule for an existing file. Existing::Keep adds --force, and the command
    // calls refuseExisting() before its work.
    void addOutputOption(CLI::App& command, const char* valueName, const char* help,
                         Existing existing = Existing::Replace);
    void refuseExisting() const;
    // A usage error, "-o OUT.png is required", when -o gave no file.
    void requireOutput() const;
    // A usage error when -o was given an empty name: a mistake in a script, not a wish for
    // standard output.
    void refuseEmptyOutput() const;

private:
    std::string output_;
    std::string valueName_;
    bool keeps_ = false;
    bool force_ = false;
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
