/*
 * Turns loaded tiles, failures, layer statistics and probed cells into output: each JSON function
 * builds one ordered_json object and ends it through jsonLine, so every record is one line.
 * putFile puts the path first in each file-bound record, and adds its base64 bytes when the path
 * is not UTF-8. layerReports gathers the statistics and optional histograms that statsJsonLine and
 * statsText then print.
 */
#include "reports/Reports.h"

#include "base/Text.h"
#include "reports/StatsTable.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace morvelin {

namespace {

using Json = nlohmann::ordered_json;

std::string jsonLine(const Json& json) {
    // Indent -1 gives the compact one-line form, and error_handler_t::replace writes U+FFFD for
    // invalid UTF-8 instead of throwing.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json orNull(const std::optional<double>& value) {
    // Turns an absent mean or stddev into JSON null.
    return value ? Json(*value) : Json(nullptr);
}

// A name that is not UTF-8 shows in "file" with U+FFFD for its stray bytes, which loses them:
// two names that differ only there print the same, and a script cannot reopen the file. Its
// bytes then go in "file_bytes" as well, in base64, from which a script gets the name back.
bool isUtf8(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

std::string base64(const std::string& bytes) {
    static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    // Each full group of 3 bytes packs into 24 bits and comes out as four 6-bit digits.
    for (; i + 3 <= bytes.size(); i += 3) {
        // The cast to unsigned char keeps bytes of 0x80 and above from sign-extending into the
        // higher bits.
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
        const unsigned v = (b(0) << 16) | (b(1) << 8) | b(2);
        text += {Digits[v >> 18], Digits[(v >> 12) & 63], Digits[(v >> 6) & 63], Digits[v & 63]};
    }
    const std::size_t left = bytes.size() - i;
    // A tail of 1 or 2 bytes is padded with '='; for the single byte "M" (0x4D), v is 0x4D0000,
    // giving digits 19 and 16, which is "TQ==".
    if (left > 0) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (left == 2 ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u);
        text +=
            {Digits[v >> 18], Digits[(v >> 12) & 63], left == 2 ? Digits[(v >> 6) & 63] : '=', '='};
    }
    return text;
}

void putFile(Json& json, const std::string& path) {
    json["file"] = path;
    if (!isUtf8(path)) {
        json["file_bytes"] = base64(path);
    }
}

} // namespace

std::string infoJsonLine(const TileLoad& load) {
    const TDatHeader& h = load.header;
    const LoadCounts& c = load.counts;
    Json header;
    // map_name is a two-element array of the two header name fields.
    header["map_name"] = {h.mapName1, h.mapName2};
    header["head1"] = h.head1;
    header["head2"] = h.head2;
    header["var_data_count"] = h.varDataCount;
    header["fixed_block_count"] = h.fixedBlockCount;
    header["ground_block_count"] = h.groundBlockCount;
    Json counts;
    counts["max_indicator"] = c.maxIndicator;
    counts["max_subindicator"] = c.maxSubindicator;
    counts["var_data"] = LoadCounts::shown(c.varData);
    counts["fixed_blocks"] = LoadCounts::shown(c.fixedBlocks);
    counts["ground_blocks"] = LoadCounts::shown(c.groundBlocks);
    Json info;
    putFile(info, load.path);
    info["header"] = std::move(header);
    info["counts"] = std::move(counts);
    info["warnings"] = load.warnings;
    return jsonLine(info);
}

std::string errorJsonLine(const std::string& path, const std::string& message) {
    Json error;
    putFile(error, path);
    error["error"] = message;
    return jsonLine(error);
}

std::vector<LayerReport> layerReports(const CellGrid& grid, const std::vector<int>& layers,
                                      int bins) {
    // Statistics are gathered for all layers in one pass, then picked by layer number; .at throws
    // if a number falls outside 1 to 15.
    const auto statistics = layerStatistics(grid);
    std::vector<LayerReport> reports;
    for (const int layer : layers) {
        reports.push_back({statistics.at(static_cast<std::size_t>(layer - 1)), std::nullopt});
    }
    if (bins != 0) {
        // histograms checks bins and returns one histogram for each entry of layers, in the same
        // order, so h[i] belongs to reports[i].
        std::vector<Histogram> h = histograms(grid, statistics, layers, bins);
        for (std::size_t i = 0; i < reports.size(); ++i) {
            reports[i].histogram = std::move(h[i]);
        }
    }
    return reports;
}

std::string statsJsonLine(const std::string& path, const std::vector<LayerReport>& layers) {
    Json list = Json::array();
    for (const LayerReport& report : layers) {
        const LayerStatistics& s = report.statistics;
        // A layer without valid values has min and max that mean nothing, so they print as null;
        // the histogram's range uses the same test.
        const bool any = s.valid > 0;
        Json layer;
        layer["layer"] = s.layer;
        layer["valid"] = s.valid;
        layer["nodata"] = s.nodata;
        layer["min"] = any ? Json(s.min) : Json(nullptr);
        layer["max"] = any ? Json(s.max) : Json(nullptr);
        layer["mean"] = orNull(s.mean());
        layer["stddev"] = orNull(s.stddev());
        if (report.histogram) {
            Json histogram;
            histogram["min"] = any ? Json(report.histogram->min) : Json(nullptr);
            histogram["max"] = any ? Json(report.histogram->max) : Json(nullptr);
            histogram["counts"] = report.histogram->counts;
            layer["histogram"] = std::move(histogram);
        }
        list.push_back(std::move(layer));
    }
    Json stats;
    putFile(stats, path);
    stats["layers"] = std::move(list);
    return jsonLine(stats);
}

std::string statsText(const std::vector<LayerReport>& layers) {
    std::vector<StatsRow> rows;
    for (const LayerReport& report : layers) {
        const LayerStatistics& s = report.statistics;
        const bool any = s.valid > 0;
        rows.push_back({s.layer, s.valid, s.nodata, any ? std::optional(s.min) : std::nullopt,
                        any ? std::optional(s.max) : std::nullopt, s.mean(), s.stddev(),
                        report.histogram ? &*report.histogram : nullptr});
    }
    return statsTable(rows);
}

std::string probeJsonLine(Point point, const CellValues& values) {
    Json layers = Json::array();
    for (const std::int16_t v : values) {
        // NoDataValue prints as null; any other value prints as its number.
        layers.push_back(v == CellGrid::NoDataValue ? Json(nullptr) : Json(v));
    }
    Json probe;
    probe["x"] = point.x;
    probe["y"] = point.y;
    probe["layers"] = std::move(layers);
    return jsonLine(probe);
}

} // namespace morvelin
