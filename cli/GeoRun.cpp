// export and import at work: tiles out to GeoTIFF or COG for GIS tools, and any raster GDAL
// reads in as a tile. Both write under a temporary name and rename when the file is complete.
// Only the program that links GDAL holds this file; morvelin-cli hands these two commands over
// to it, so that the other commands start without loading GDAL and its hundred libraries.

#include "base/Error.h"
#include "base/OutputFile.h"
#include "base/Text.h"
#include "cli/Commands.h"
#include "cli/GeoCommands.h"
#include "dat/DatReader.h"
#include "geo/Geo.h"
#include "grid/CellGrid.h"
#include "reports/Batch.h"
#include "reports/TileLoader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace morvelin::cli {

namespace {

// "1,2,10" or "1-9,12": layer numbers and ranges of them, in the order given.
std::vector<int> parseLayers(const std::string& text) {
    std::vector<int> layers;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-', 1);
        if (dash == std::string::npos) {
            layers.push_back(parseInteger(item));
        } else {
            const int first = parseInteger(item.substr(0, dash));
            const int last = parseInteger(item.substr(dash + 1));
            if (last < first || first < 1 || last > CellGrid::Layers) {
                throw Error("'" + item + "' is no range of layers within 1 to 15.");
            }
            for (int layer = first; layer <= last; ++layer) {
                layers.push_back(layer);
            }
        }
        start = comma + 1;
    }
    return layers;
}

GeoFormat parseFormat(const std::string& text) {
    if (text.empty() || text == "COG" || text == "cog") {
        return GeoFormat::Cog;
    }
    if (text == "GTiff" || text == "gtiff" || text == "GTIFF") {
        return GeoFormat::GTiff;
    }
    throw UsageError{"--format takes COG or GTiff, not " + text};
}

// The fraction done of several pieces of work, drawn as one bar on standard error when that
// is a terminal, and not at all otherwise.
class ProgressBar {
public:
    ProgressBar(const std::string& label, std::size_t pieces)
        : label_(label), done_(pieces, 0.0), shown_(isatty(STDERR_FILENO) != 0) {}
    ~ProgressBar() {
        if (shown_ && drawn_ >= 0) {
            std::cerr << "\r" << std::string(label_.size() + Width + 8, ' ') << "\r" << std::flush;
        }
    }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    Progress piece(std::size_t index) {
        if (!shown_) {
            return {};
        }
        return [this, index](double fraction) { set(index, fraction); };
    }

private:
    static constexpr int Width = 40;

    void set(std::size_t index, double fraction) {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_[index] = std::clamp(fraction, 0.0, 1.0);
        double sum = 0;
        for (double d : done_) {
            sum += d;
        }
        const int percent = static_cast<int>(100 * sum / static_cast<double>(done_.size()));
        if (percent == drawn_) {
            return;
        }
        drawn_ = percent;
        const int filled = percent * Width / 100;
        std::cerr << "\r" << label_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(Width - filled), ' ') << "] " << percent
                  << "%" << std::flush;
    }

    std::string label_;
    std::vector<double> done_;
    bool shown_;
    int drawn_ = -1;
    std::mutex mutex_;
};

// One tile: load, export to a temporary file beside the target, rename.
void exportTile(TileLoader& loader, const std::string& tile, const std::string& target,
                const ExportOptions& options, const Progress& progress,
                std::vector<std::string>& messages) {
    for (const std::string& warning : loader.load(tile).warnings) {
        messages.push_back(tile + ": " + warning);
    }
    PendingOutput output(target);
    exportGrid(loader.grid(), output.temporaryPath(), target, options, progress);
    output.commit();
}

// Where each tile goes: OUT itself for one tile; for several, OUT is a folder and each tile
// becomes NAME.tif in it. Two tiles of one name are refused.
std::vector<std::string> targetsOf(const std::vector<std::string>& tiles,
                                   const std::string& output) {
    if (tiles.size() == 1) {
        return {output};
    }
    namespace fs = std::filesystem;
    std::vector<std::string> targets;
    std::map<std::string, std::string> tileOf;
    for (const std::string& tile : tiles) {
        const std::string target = (fs::path(output) / fs::path(tile).stem()).string() + ".tif";
        const auto [at, added] = tileOf.emplace(target, tile);
        if (!added) {
            throw Error("Cannot write \"" + displayPath(target) + "\" for both \"" +
                        displayPath(at->second) + "\" and \"" + displayPath(tile) +
                        "\": the tiles have the same name.");
        }
        targets.push_back(target);
    }
    return targets;
}

// The folder that several tiles go to, made when missing; only once every check has passed, so
// that a refused export leaves nothing behind. True when it was made here.
bool makeOutputFolder(const std::string& output) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(output, error)) {
        return false;
    }
    if (!fs::create_directory(output, error) || error) {
        throw Error("Cannot write \"" + displayPath(output) +
                    "\": " + (error ? error.message() : std::string("it is not a folder")) + ".");
    }
    return true;
}

} // namespace

void runExport(const ExportArguments& arguments) {
    ExportOptions options;
    options.format = parseFormat(arguments.format);
    if (!arguments.layers.empty()) {
        options.layers = parseLayers(arguments.layers);
    }
    if (!arguments.origin.empty()) {
        options.originX = parseNumber(arguments.origin.at(0));
        options.originY = parseNumber(arguments.origin.at(1));
    }
    if (!arguments.cellSize.empty()) {
        options.cellSize = parseNumber(arguments.cellSize);
    }
    options.crs = arguments.crs;
    checkExportOptions(options);
    const int jobs = arguments.jobs.empty() ? defaultJobs() : parseInteger(arguments.jobs);
    if (jobs < 1) {
        throw Error("--jobs takes a number of workers, 1 or more, not " + decimal(jobs) + ".");
    }

    const std::vector<std::string>& tiles = arguments.tiles;
    const std::vector<std::string> targets = targetsOf(tiles, arguments.output);
    for (const std::string& target : targets) {
        for (const std::string& tile : tiles) {
            refuseSameFile(tile, target);
        }
    }
    const bool madeFolder = tiles.size() > 1 && makeOutputFolder(arguments.output);

    ProgressBar bar("export", tiles.size());
    if (tiles.size() == 1) {
        TileLoader loader;
        std::vector<std::string> messages;
        exportTile(loader, tiles[0], targets[0], options, bar.piece(0), messages);
        for (const std::string& message : messages) {
            std::cerr << message << "\n";
        }
        return;
    }

    // Several tiles: each worker owns a grid and takes the next tile until none is left. What
    // each tile has to say is kept and printed in the tiles' order once all are done.
    std::vector<std::vector<std::string>> messages(tiles.size());
    std::vector<char> failed(tiles.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        TileLoader loader;
        for (std::size_t i = next++; i < tiles.size(); i = next++) {
            try {
                exportTile(loader, tiles[i], targets[i], options, bar.piece(i), messages[i]);
            } catch (const std::exception& error) {
                messages[i].push_back(error.what());
                failed[i] = 1;
            }
        }
    };
    const std::size_t workers = std::min(tiles.size(), static_cast<std::size_t>(jobs));
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers; ++w) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        for (const std::string& message : messages[i]) {
            std::cerr << message << "\n";
        }
        if (failed[i]) {
            exitStatus() = FailureStatus;
        }
    }
    // A folder made for tiles of which none could be written is not left behind empty.
    if (madeFolder && std::find(failed.begin(), failed.end(), 0) == failed.end()) {
        std::error_code ignored;
        std::filesystem::remove(arguments.output, ignored);
    }
}

namespace {

int parseBand(const std::string& text, const std::string& option) {
    const int band = parseInteger(text);
    if (band < 1) {
        throw Error(option + " takes a band number, 1 or more, not " + decimal(band) + ".");
    }
    return band;
}

} // namespace

void runImport(const ImportArguments& arguments) {
    if (arguments.fit && !arguments.offset.empty()) {
        throw UsageError{"--offset and --fit exclude each other"};
    }
    ImportOptions options;
    if (!arguments.band.empty()) {
        options.band = parseBand(arguments.band, "--band");
    }
    if (!arguments.layer10Band.empty()) {
        options.layer10Band = parseBand(arguments.layer10Band, "--layer10-band");
    }
    if (!arguments.offset.empty()) {
        options.column = parseInteger(arguments.offset.at(0));
        options.row = parseInteger(arguments.offset.at(1));
    }
    options.fit = arguments.fit;
    refuseSameFile(arguments.raster, arguments.output);

    ImportedTile tile;
    {
        ProgressBar bar("import", 1);
        tile = importRaster(arguments.raster, options, bar.piece(0));
    }
    writeFileAtomically(arguments.output, tile.bytes);
    for (const std::string& warning : tile.warnings) {
        std::cerr << warning << "\n";
    }
}

} // namespace morvelin::cli
