#include "world/WorldVrt.h"

#include "base/Error.h"
#include "base/Text.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace morvelin {

namespace fs = std::filesystem;

namespace {

constexpr int Size = CellGrid::Size;
// The driver's bands are read in blocks of 256 x 256 cells; stating it spares GDAL an open of
// every tile when it opens the VRT.
constexpr int DriverBlockSide = 256;

std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// As GDAL writes a geotransform: every digit a double needs to read back the same.
std::string exact(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%24.16e", value);
    return text;
}

// The path by which the VRT names a tile: relative to the VRT's folder, both taken with their
// links resolved, so that ".." steps out of the folder the files really lie in, as the system
// resolves it. A tile on no common path stays absolute.
struct SourceName {
    std::string path;
    bool relative;
};

SourceName sourceName(const std::string& tile, const fs::path& vrtFolder) {
    std::error_code error;
    const fs::path relative = fs::relative(tile, vrtFolder, error);
    if (!error && !relative.empty()) {
        return {relative.string(), true};
    }
    const fs::path absolute = fs::absolute(tile, error);
    return {error ? tile : absolute.lexically_normal().string(), false};
}

} // namespace

void checkCellSize(double cellSize) {
    if (!std::isfinite(cellSize) || !(cellSize > 0)) {
        throw Error("The cell size must be a number greater than 0.");
    }
}

std::string worldVrt(const WorldPlan& plan, const std::string& vrtPath, const VrtOptions& options) {
    checkCellSize(options.cellSize);
    std::error_code error;
    fs::path vrtFolder = fs::absolute(fs::path(vrtPath), error).parent_path();
    if (error) {
        vrtFolder = fs::path(vrtPath).parent_path();
    }

    // Each tile's source, the same in all 15 bands but for the band number.
    std::vector<std::string> sources;
    sources.reserve(plan.tiles.size());
    for (const WorldTile& tile : plan.tiles) {
        const SourceName name = sourceName(tile.path, vrtFolder);
        if (displayPath(name.path) != name.path) {
            throw cannot("write", vrtPath,
                         "the name " + quotedPath(name.path) +
                             " holds control characters or bytes that are not UTF-8, which XML "
                             "cannot hold");
        }
        sources.push_back(std::string("<SourceFilename relativeToVRT=\"") +
                          (name.relative ? "1" : "0") + "\">" + escaped(name.path) +
                          "</SourceFilename><SourceBand>");
    }
    const std::string properties =
        "</SourceBand><SourceProperties RasterXSize=\"" + decimal(Size) + "\" RasterYSize=\"" +
        decimal(Size) + "\" DataType=\"Int16\" BlockXSize=\"" + decimal(DriverBlockSide) +
        "\" BlockYSize=\"" + decimal(DriverBlockSide) +
        "\"/><SrcRect xOff=\"0\" yOff=\"0\" xSize=\"" + decimal(Size) + "\" ySize=\"" +
        decimal(Size) + "\"/>";
    std::vector<std::string> places;
    places.reserve(plan.tiles.size());
    for (const WorldTile& tile : plan.tiles) {
        places.push_back("<DstRect xOff=\"" + decimal(plan.cellX(tile)) + "\" yOff=\"" +
                         decimal(plan.cellY(tile)) + "\" xSize=\"" + decimal(Size) + "\" ySize=\"" +
                         decimal(Size) + "\"/></SimpleSource>\n");
    }

    const double side = Size * options.cellSize;
    std::string vrt = "<VRTDataset rasterXSize=\"" + decimal(std::int64_t{plan.columns} * Size) +
                      "\" rasterYSize=\"" + decimal(std::int64_t{plan.rows} * Size) + "\">\n";
    if (!options.crsWkt.empty()) {
        vrt += "  <SRS dataAxisToSRSAxisMapping=\"1,2\">" + escaped(options.crsWkt) + "</SRS>\n";
    }
    // 0 - row rather than -row, so that a world whose first row is 0 lies at north 0, not -0.
    vrt += "  <GeoTransform>" + exact(plan.column * side) + "," + exact(options.cellSize) + "," +
           exact(0) + "," + exact(0.0 - plan.row * side) + "," + exact(0) + "," +
           exact(-options.cellSize) + "</GeoTransform>\n";
    std::size_t perBand = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        perBand += sources[i].size() + properties.size() + places[i].size() + 40;
    }
    vrt.reserve(vrt.size() + CellGrid::Layers * (perBand + 200) + 100);
    for (int layer = 1; layer <= CellGrid::Layers; ++layer) {
        const std::string band = decimal(layer);
        vrt += "  <VRTRasterBand dataType=\"Int16\" band=\"" + band +
               "\">\n    <Description>layer " + band + "</Description>\n    <NoDataValue>" +
               decimal(CellGrid::NoDataValue) + "</NoDataValue>\n";
        for (std::size_t i = 0; i < sources.size(); ++i) {
            vrt += "    <SimpleSource>";
            vrt += sources[i];
            vrt += band;
            vrt += properties;
            vrt += places[i];
        }
        vrt += "  </VRTRasterBand>\n";
    }
    vrt += "  <OverviewList resampling=\"average\">2 4 8</OverviewList>\n</VRTDataset>\n";
    return vrt;
}

} // namespace morvelin
