#pragma once

#include "views/Picture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvelin {

// A colour ramp in the manner of gdaldem color-relief: stops of a value and a colour, colours
// blended linearly between neighbouring stops and held at the first and last stop outside them.
// A stop's value is either a height or a percentage of the layer's range (0% its lowest value,
// 100% its highest), so one ramp fits any layer.
class Ramp {
public:
    struct Stop {
        double value = 0;
        bool percent = false;
        Rgba colour;
    };

    Ramp() = default;
    Ramp(std::vector<Stop> stops, std::optional<Rgba> noData);

    // Hypsometric tints from deep sea floor to summits: blues below 0, a hard change from the
    // shallowest blue to lowland green at 0 so that the coastline shows, then yellow-green, tan,
    // brown, grey rock and snow above about 6000.
    static Ramp terrain();
    // Black at the layer's lowest value to white at its highest.
    static Ramp grey();

    // Reads gdaldem color-relief's text format. Each line holds a value (a number, "N%" or "nv"
    // for NoData) and a colour: red, green and blue from 0 to 255 with an optional alpha (255
    // when left out), or one of gdaldem's colour names. Fields are separated by spaces, tabs,
    // commas or colons; blank lines and lines whose first field starts with '#' are skipped, and
    // a '#' field ends a line. `source` names the text in error messages.
    static Ramp parse(const std::string& text, const std::string& source);
    // parse() of a file's text; throws an Error naming the file when it cannot be read.
    static Ramp load(const std::string& path);

    const std::vector<Stop>& stops() const { return stops_; }
    // The colour of NoData cells: the ramp's "nv" colour, or fully transparent.
    Rgba noDataColour() const { return noData_.value_or(Transparent); }

    // The colour of every value from `low` to `high`, the layer's lowest and highest, which also
    // place the percentages: entry i is the colour of value low + i.
    std::vector<Rgba> colours(int low, int high) const;

private:
    std::vector<Stop> stops_;
    std::optional<Rgba> noData_;
};

} // namespace morvelin
