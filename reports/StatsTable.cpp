/*
 * Renders the per-layer stats table as text. Each row becomes strings first, header included, so
 * column widths can be the longest entry of each column. Every cell is then right-aligned to that
 * width, two spaces between columns. Histogram lines follow after the whole table, one for each
 * row that carries one, in row order.
 */
#include "reports/StatsTable.h"

#include "base/Text.h"

#include <algorithm>
#include <cstdio>

namespace morvelin {

namespace {

std::string fixed3(double value) {
    char text[64];
    // The values printed here are means and standard deviations of 16-bit values, a few digits
    // before the point, far below 64 characters.
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace

std::string statsTable(const std::vector<StatsRow>& layers) {
    std::vector<std::vector<std::string>> rows{
        {"layer", "valid", "nodata", "min", "max", "mean", "stddev"}};
    for (const StatsRow& s : layers) {
        rows.push_back({decimal(s.layer), decimal(s.valid), decimal(s.nodata),
                        s.min ? decimal(*s.min) : "-", s.max ? decimal(*s.max) : "-",
                        s.mean ? fixed3(*s.mean) : "-", s.stddev ? fixed3(*s.stddev) : "-"});
    }
    std::vector<std::size_t> widths(rows[0].size(), 0);
    // The header row counts too, so "stddev" sets a width of at least 6.
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            // No gap before the first column, two spaces before every other; with width 6, the
            // entry "1.500" gets one pad space.
            text.append(i == 0 ? 0 : 2, ' ');
            text.append(widths[i] - row[i].size(), ' ');
            text += row[i];
        }
        text += '\n';
    }
    for (const StatsRow& s : layers) {
        if (s.histogram == nullptr) {
            continue;
        }
        const Histogram& h = *s.histogram;
        // The range shows "-" when the layer has no valid values, as in the table.
        const bool any = s.valid > 0;
        text += "histogram of layer " + decimal(s.layer) + ", " +
                decimal(static_cast<std::int64_t>(h.counts.size())) + " bins over [" +
                (any ? decimal(h.min) : "-") + ", " + (any ? decimal(h.max) : "-") + "]:";
        for (const std::uint64_t count : h.counts) {
            text += ' ' + decimal(static_cast<std::int64_t>(count));
        }
        text += '\n';
    }
    return text;
}

} // namespace morvelin
