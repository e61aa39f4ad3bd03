// export at work, in morvelin-cli-gdal: each tile loaded and written as GeoTIFF or COG under a
// temporary name beside the target, renamed when the file is complete. Several tiles go through
// the batch runner of info and stats, a grid for each worker.

#include "base/Error.h"
#include "base/OutputFile.h"
#include "base/Text.h"
#include "cli/ExportCommand.h"
#include "cli/StyleCommand.h"
#include "cli/TileBatch.h"
#include "geo/Geo.h"

#include <atomic>
#include <filesystem>
#include <map>

namespace morvelin::cli {

namespace {

GeoFormat parseFormat(const std::string& text) {
    if (text.empty() || text == "COG" || text == "cog") {
        return GeoFormat::Cog;
    }
    if (text == "GTiff" || text == "gtiff" || text == "GTIFF") {
        return GeoFormat::GTiff;
    }
    throw UsageError("--format takes COG or GTiff, not " + text);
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
            throw Error("Cannot write " + quotedPath(target) + " for both " +
                        quotedPath(at->second) + " and " + quotedPath(tile) +
                        ": the tiles have the same name.");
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
        throw cannot("write", output, error ? error.message() : std::string("it is not a folder"));
    }
    return true;
}

} // namespace

int runExport(const ExportCommand& command) {
    ExportOptions options;
    options.format = parseFormat(command.format());
    options.layers = command.layersInOrder();
    if (command.origin().size() == 1) {
        options.originByMapName = true;
    } else if (!command.origin().empty()) {
        options.originX = parseNumber(command.origin().at(0));
        options.originY = parseNumber(command.origin().at(1));
    }
    if (!command.cellSize().empty()) {
        options.cellSize = parseNumber(command.cellSize());
    }
    options.crs = command.crs();
    checkExportOptions(options);
    const int jobs = command.jobs(WorkerBytes);

    const std::vector<std::string>& tiles = command.tiles();
    const std::vector<std::string> targets = targetsOf(tiles, command.output());
    for (const std::string& target : targets) {
        for (const std::string& tile : tiles) {
            refuseSameFile(tile, target);
        }
        if (!command.noStyle()) {
            checkStylePath(target);
        }
    }
    const bool madeFolder = tiles.size() > 1 && makeOutputFolder(command.output());
    std::atomic<bool> written{false};

    // A folder stands for itself here, not for its tiles: it fails to load in its place.
    std::vector<TileEntry> entries;
    for (const std::string& tile : tiles) {
        entries.push_back({tile, {}});
    }
    // An export takes seconds, so even one tile shows the bar on a terminal.
    const int status =
        runTiles(entries, jobs, {false, ProgressBar::onTerminal()},
                 [&](TileLoader& loader, std::size_t item, const Progress& progress) {
                     const TileLoad load = loader.load(tiles[item]);
                     std::string notes = warningNotes(load);
                     try {
                         PendingOutput output(targets[item]);
                         exportGrid(loader.grid(), output.temporaryPath(), targets[item],
                                    optionsForTile(options, load.header), progress);
                         output.commit();
                         written = true;
                         // The QGIS style beside the file, without which QGIS draws bands 1
                         // to 3 as red, green and blue.
                         if (!command.noStyle()) {
                             const std::string kept = writeExportStyle(
                                 targets[item], options.layers, command.forceStyle());
                             if (!kept.empty()) {
                                 notes += kept + "\n";
                             }
                         }
                     } catch (const std::exception& error) {
                         return JobResult{true, error.what(), notes};
                     }
                     return JobResult{false, {}, notes};
                 });
    // A folder made for tiles of which none could be written is not left behind empty.
    if (madeFolder && !written) {
        std::error_code ignored;
        std::filesystem::remove(command.output(), ignored);
    }
    return status;
}

} // namespace morvelin::cli
