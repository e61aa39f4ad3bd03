/*
 * Turns gdaldem color-relief text into a Ramp's stops and NoData colour, supplies two built-in
 * ramps, and expands a ramp into one colour for each integer value of a range. parse splits each
 * line into fields, drops everything from the first field that starts with '#', and reads the
 * first field as a value, a percentage or "nv". It reads the remaining fields as a colour name or
 * as three or four components, and throws an Error citing the line on any bad field. load only
 * reads the whole file and hands its text to parse. colours places percentage stops against the
 * given range, sorts the stops stably, then walks the values once while a single index moves
 * forward through the stops.
 */
#include "views/Ramp.h"

#include "base/Text.h"

#include "base/Error.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace morvelin {

namespace {

constexpr Rgba opaque(int r, int g, int b) {
    return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
            static_cast<std::uint8_t>(b), 255};
}

// The colour names gdaldem takes from GRASS, with the components gdaldem gives them.
struct NamedColour {
    const char* name;
    Rgba colour;
};
constexpr NamedColour NamedColours[] = {
    {"white", opaque(255, 255, 255)}, {"black", opaque(0, 0, 0)},
    {"red", opaque(255, 0, 0)},       {"green", opaque(0, 255, 0)},
    {"blue", opaque(0, 0, 255)},      {"yellow", opaque(255, 255, 0)},
    {"magenta", opaque(255, 0, 255)}, {"cyan", opaque(0, 255, 255)},
    {"aqua", opaque(0, 191, 191)},    {"grey", opaque(191, 191, 191)},
    {"gray", opaque(191, 191, 191)},  {"orange", opaque(255, 127, 0)},
    {"brown", opaque(191, 127, 63)},  {"purple", opaque(127, 0, 255)},
    {"violet", opaque(127, 0, 255)},  {"indigo", opaque(0, 127, 255)},
};

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Runs of separators collapse, so "10,,20" gives two fields and a line of separators gives none;
// '\r' counts as a separator so that files with CRLF line ends parse like LF ones.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == ',' || c == ':' || c == '\r') {
            if (!field.empty()) {
                out.push_back(field);
                field.clear();
            }
        } else {
            field += c;
        }
    }
    if (!field.empty()) {
        out.push_back(field);
    }
    return out;
}

// The whole text must be one decimal number from 0 to 255: "12a", "-3" and "256" all give nullopt.
std::optional<std::uint8_t> component(const std::string& text) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// Adding 0.5 before floor rounds halves up, and for t from 0 to 1 the result stays between the two
// endpoints. For example, 0 to 255 at t 0.5 gives floor(128.0), which is 128.
std::uint8_t blend(std::uint8_t from, std::uint8_t to, double t) {
    return static_cast<std::uint8_t>(std::floor(from + (to - from) * t + 0.5));
}

} // namespace

Ramp::Ramp(std::vector<Stop> stops, std::optional<Rgba> noData)
    : stops_(std::move(stops)), noData_(noData) {}

Ramp Ramp::terrain() {
    // Heights in the tile's units, metres on the ground. The sea stops at -1 so that every
    // height below 0 is water and 0 is already land.
    return Ramp({{-11000, false, opaque(8, 20, 60)},
                 {-6000, false, opaque(18, 42, 105)},
                 {-3000, false, opaque(32, 76, 150)},
                 {-1000, false, opaque(64, 124, 190)},
                 {-100, false, opaque(124, 180, 222)},
                 {-1, false, opaque(165, 210, 240)},
                 {0, false, opaque(62, 138, 78)},
                 {200, false, opaque(112, 170, 92)},
                 {600, false, opaque(196, 208, 128)},
                 {1200, false, opaque(214, 184, 120)},
                 {2000, false, opaque(178, 128, 84)},
                 {3000, false, opaque(138, 98, 78)},
                 {4500, false, opaque(158, 150, 146)},
                 {6000, false, opaque(236, 236, 236)},
                 {8800, false, opaque(255, 255, 255)}},
                std::nullopt);
}

Ramp Ramp::grey() {
    return Ramp({{0, true, opaque(0, 0, 0)}, {100, true, opaque(255, 255, 255)}}, std::nullopt);
}

Ramp Ramp::parse(const std::string& text, const std::string& source) {
    std::vector<Stop> stops;
    std::optional<Rgba> noData;
    std::istringstream lines(text);
    std::string line;
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        const auto refuse = [&](const std::string& reason) {
            return cannot("read", "the colour ramp", source,
                          "line " + std::to_string(lineNumber) + ": " + reason);
        };
        std::vector<std::string> f = fields(line);
        const auto comment = std::find_if(f.begin(), f.end(),
                                          [](const std::string& field) { return field[0] == '#'; });
        f.erase(comment, f.end());
        if (f.empty()) {
            continue;
        }
        Stop stop;
        const bool isNoData = lower(f[0]) == "nv";
        if (!isNoData) {
            std::string value = f[0];
            // "50%" sets percent and leaves "50" to parse as the number.
            stop.percent = value.back() == '%';
            if (stop.percent) {
                value.pop_back();
            }
            const std::optional<double> parsed = decimalNumber(value);
            if (!parsed) {
                throw refuse("\"" + f[0] + "\" is neither a number, a percentage nor nv");
            }
            stop.value = *parsed;
        }
        // Two fields mean a name, four mean red, green and blue with alpha left at 255, and five
        // include alpha. Any other count is refused.
        if (f.size() == 2) {
            const std::string name = lower(f[1]);
            const auto named = std::find_if(std::begin(NamedColours), std::end(NamedColours),
                                            [&](const NamedColour& c) { return name == c.name; });
            if (named == std::end(NamedColours)) {
                throw refuse("\"" + f[1] + "\" is no colour name");
            }
            stop.colour = named->colour;
        } else if (f.size() == 4 || f.size() == 5) {
            std::uint8_t rgba[4] = {0, 0, 0, 255};
            for (std::size_t i = 1; i < f.size(); ++i) {
                const std::optional<std::uint8_t> c = component(f[i]);
                if (!c) {
                    throw refuse("\"" + f[i] + "\" is no colour component from 0 to 255");
                }
                rgba[i - 1] = *c;
            }
            stop.colour = {rgba[0], rgba[1], rgba[2], rgba[3]};
        } else {
            throw refuse("a value needs red, green and blue with an optional alpha, or a colour "
                         "name");
        }
        if (isNoData) {
            // A later "nv" line replaces the colour of an earlier one.
            noData = stop.colour;
        } else {
            stops.push_back(stop);
        }
    }
    // A text holding only "nv" lines or comments is refused as well.
    if (stops.empty()) {
        throw cannot("read", "the colour ramp", source, "it holds no value");
    }
    return Ramp(std::move(stops), noData);
}

Ramp Ramp::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw cannot("read", path, std::strerror(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file reads without error and reaches parse, which refuses it because it holds no
    // value.
    if (in.bad()) {
        throw cannot("read", path, std::strerror(errno));
    }
    return parse(text.str(), path);
}

std::vector<Rgba> Ramp::colours(int low, int high) const {
    std::vector<std::pair<double, Rgba>> placed;
    for (const Stop& stop : stops_) {
        // A percentage is not rounded. For example, with low 0 and high 200, a 25% stop lands at
        // 50, while with high 201 it lands at 50.25, between two values.
        placed.emplace_back(stop.percent ? low + stop.value / 100.0 * (high - low) : stop.value,
                            stop.colour);
    }
    // A stable order keeps stops of one value in the file's order; a value listed twice takes
    // the first of its colours, and the values just above it blend from the last.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Rgba> out;
    // placed is empty only for a default-constructed Ramp, because parse refuses a ramp without
    // stops.
    if (high < low || placed.empty()) {
        return out;
    }
    out.reserve(static_cast<std::size_t>(high - low) + 1);
    std::size_t next = 0;
    for (int v = low; v <= high; ++v) {
        // This stops at the first stop whose value is at least v. Because v only grows, next only
        // moves forward, and the whole walk is linear in values plus stops.
        while (next < placed.size() && placed[next].first < v) {
            ++next;
        }
        // Every stop lies at v or above, so the first stop's colour is held below it.
        if (next == 0) {
            out.push_back(placed.front().second);
        } else if (next == placed.size()) {
            out.push_back(placed.back().second);
        } else if (placed[next].first == v) {
            out.push_back(placed[next].second);
        } else {
            const auto& [v0, c0] = placed[next - 1];
            const auto& [v1, c1] = placed[next];
            // Here v0 < v < v1, so the divisor is never zero and t lies strictly between 0 and 1.
            // For the grey ramp from 0 to 100, v = 50 gives t = 0.5, and each channel becomes
            // blend(0, 255, 0.5), which is 128.
            const double t = (v - v0) / (v1 - v0);
            out.push_back({blend(c0.r, c1.r, t), blend(c0.g, c1.g, t), blend(c0.b, c1.b, t),
                           blend(c0.a, c1.a, t)});
        }
    }
    return out;
}

} // namespace morvelin
