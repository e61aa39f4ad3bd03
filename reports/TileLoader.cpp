/*
 * Reads .dat tiles into a report of text lines, counts and warnings through the shared readTile.
 * load decodes blocks into one CellGrid, created on first use and reused by every later load.
 * readTileReport only counts blocks. highLayersWritten_ remembers whether the last load wrote past
 * layer ResetLayers, so the next load clears those layers first.
 */
#include "reports/TileLoader.h"

#include "base/Text.h"

#include <cstring>

namespace morvelin {

void clearHighLayers(CellGrid& grid) {
    constexpr int HighLayers = CellGrid::Layers - CellGrid::ResetLayers;
    std::int16_t* cell = grid.cell(0, 0);
    for (std::size_t c = 0; c < CellGrid::CellCount; ++c, cell += CellGrid::Layers) {
        // Zeroes the layers from ResetLayers to the last in every cell.
        std::memset(cell + CellGrid::ResetLayers, 0, HighLayers * sizeof(std::int16_t));
    }
}

namespace {

// Opens `path`, reads its header and then its blocks through `body`, and gives the whole report.
template <typename Body> TileLoad readTile(const std::string& path, Body body) {
    TileLoad result;
    result.path = path;
    DatFile file;
    file.open(path);
    result.lines.push_back("File Name: " + displayPath(path));
    const std::vector<std::string> head = readHeader(file, result.header);
    result.lines.insert(result.lines.end(), head.begin(), head.end());
    // body does the block reading, and only it differs between decoding and counting.
    result.counts = body(file);
    file.close();
    const std::vector<std::string> summary = summaryLines(result.counts);
    result.lines.insert(result.lines.end(), summary.begin(), summary.end());
    // Warnings are copied after close, so they include any that close adds.
    result.lines.insert(result.lines.end(), file.warnings().begin(), file.warnings().end());
    result.warnings = file.warnings();
    return result;
}

} // namespace

CellGrid& TileLoader::cells() const {
    // The grid is made on the first call and kept, so this method can be const only if grid_ is
    // mutable.
    if (!grid_) {
        grid_ = std::make_unique<CellGrid>();
    }
    return *grid_;
}

TileLoad TileLoader::load(const std::string& path) {
    CellGrid& target = cells();
    // The clearing pass runs only when the previous load wrote high layers.
    if (highLayersWritten_) {
        clearHighLayers(target);
        highLayersWritten_ = false;
    }
    TileLoad result =
        readTile(path, [&target](DatFile& file) { return decodeBlocks(file, target); });
    // A maximum subindicator above ResetLayers means blocks reached those layers in this load.
    highLayersWritten_ = result.counts.maxSubindicator > CellGrid::ResetLayers;
    return result;
}

TileLoad readTileReport(const std::string& path) {
    return readTile(path, [](DatFile& file) { return countBlocks(file); });
}

} // namespace morvelin
