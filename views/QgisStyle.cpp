/*
 * Builds QGIS raster style files from a colour ramp and writes them beside a data file, replacing
 * an existing style only if it is still exactly as written here. qgisStyle checks its options,
 * renders the body from the placed and sorted stops, then puts the document type and a marker line
 * in front; the marker carries a checksum of the other two. isUntouchedMorvelinStyle recomputes
 * that checksum. presentStyle uses it to classify what lies at the target path, and writeQgisStyle
 * then keeps, replaces or creates the file.
 */
#include "views/QgisStyle.h"

#include "base/Error.h"
#include "base/InputFile.h"
#include "base/OutputFile.h"
#include "base/Text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace morvelin {

namespace {

const char* const DocumentType = "<!DOCTYPE qgis PUBLIC 'http://mrcc.com/qgis.dtd' 'SYSTEM'>\n";
const char* const MarkerStart = "<!-- Morvelin style ";
const char* const MarkerEnd = ": written by Morvelin, which replaces this file only while it "
                              "is unchanged; once edited it is kept. -->\n";

// Our styles are a few kilobytes; a larger file is none of ours and is not read whole.
constexpr std::size_t LargestStyle = 1 << 20;

// FNV-1a over the style without its marker line: a change of any byte shows. It guards against
// edits, not against anyone who means to pass for Morvelin.
std::string checksum(const std::string& text) {
    // 64-bit FNV-1a offset basis and prime; each byte is xored in before the multiply.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    char hex[17];
    // %016llx zero-pads, so the checksum in the marker is always sixteen hex digits.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// The shortest text that reads back as the same double, in the C locale.
std::string number(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    // A conversion error writes "0" rather than an empty attribute.
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

std::string component(int value) {
    return decimal(value);
}

std::string hexColour(const Rgba& c) {
    char text[8];
    // Alpha is left out here; the item lines give it in their own alpha attribute.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// QGIS's "r,g,b,a" colour text.
std::string rgbaText(const Rgba& c) {
    return component(c.r) + "," + component(c.g) + "," + component(c.b) + "," + component(c.a);
}

// A stop whose percentage has already been turned into a band value.
struct PlacedStop {
    double value;
    Rgba colour;
};

// The stops at their values, in the order QGIS needs: QGIS looks for the first stop at or above
// a value and blends from the one before, so stops must be sorted, and a stable sort keeps a
// value given twice in the ramp's order, as Ramp::colours takes it.
std::vector<PlacedStop> placedStops(const Ramp& ramp, const std::optional<ValueRange>& range) {
    std::vector<PlacedStop> placed;
    // Without a range, low and high are 0. Percent stops never reach here that way, because
    // qgisStyle refuses them first.
    const double low = range ? range->low : 0;
    const double high = range ? range->high : 0;
    for (const Ramp::Stop& stop : ramp.stops()) {
        // A percent stop maps linearly into the range: with low 100 and high 300, a stop at 25
        // lands at 100 + 0.25 * 200 = 150.
        placed.push_back(
            {stop.percent ? low + stop.value / 100.0 * (high - low) : stop.value, stop.colour});
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const PlacedStop& a, const PlacedStop& b) { return a.value < b.value; });
    return placed;
}

// The same stops as a QGIS gradient from the first to the last, which the layer properties
// offer again when the user classifies anew.
std::string sourceRamp(const std::vector<PlacedStop>& stops) {
    // front() and back() need at least one stop, which qgisStyle ensures. With a single stop, both
    // ends share its colour and inner stays empty.
    const PlacedStop& first = stops.front();
    const PlacedStop& last = stops.back();
    std::string inner;
    const double span = last.value - first.value;
    // Only the inner stops go into the stops property, each as an offset from 0 to 1 between the
    // ends: values 0, 50 and 200 give 0.25 for the middle stop.
    for (std::size_t i = 1; i + 1 < stops.size(); ++i) {
        // A zero span, with every stop at one value, would divide by zero, so no inner stops are
        // written.
        if (span <= 0) {
            break;
        }
        inner += (inner.empty() ? "" : ":") + number((stops[i].value - first.value) / span) + ";" +
                 rgbaText(stops[i].colour);
    }
    // The same five pairs are written twice, as an Option map and as prop lines; one array keeps
    // the two in step.
    const std::pair<const char*, std::string> properties[] = {
        {"color1", rgbaText(first.colour)},
        {"color2", rgbaText(last.colour)},
        {"discrete", "0"},
        {"rampType", "gradient"},
        {"stops", inner},
    };
    std::string out = "          <colorramp type=\"gradient\" name=\"[source]\">\n"
                      "            <Option type=\"Map\">\n";
    for (const auto& [key, value] : properties) {
        out += "              <Option type=\"QString\" name=\"" + std::string(key) + "\" value=\"" +
               value + "\"/>\n";
    }
    out += "            </Option>\n";
    for (const auto& [key, value] : properties) {
        out += "            <prop k=\"" + std::string(key) + "\" v=\"" + value + "\"/>\n";
    }
    out += "          </colorramp>\n";
    return out;
}

// Everything after the marker line, the part the checksum covers with the document type.
std::string body(const Ramp& ramp, const QgisStyleOptions& options) {
    const std::vector<PlacedStop> stops = placedStops(ramp, options.range);
    const std::string minimum = number(stops.front().value);
    const std::string maximum = number(stops.back().value);
    // A no-data colour equal to Transparent leaves the nodataColor attribute empty.
    const std::optional<Rgba> noData =
        ramp.noDataColour() == Transparent ? std::nullopt : std::optional(ramp.noDataColour());

    std::string items;
    // One item per placed stop in sorted order. The label repeats the value, and the colour is
    // split into hex RGB plus a separate alpha.
    for (const PlacedStop& stop : stops) {
        const std::string value = number(stop.value);
        items += "          <item value=\"" + value + "\" label=\"" + value + "\" color=\"" +
                 hexColour(stop.colour) + "\" alpha=\"" + component(stop.colour.a) + "\"/>\n";
    }

    // The first and last placed values serve as both the classification bounds and the shader
    // bounds.
    return R"(<qgis version="3.22.0" styleCategories="AllStyleCategories" hasScaleBasedVisibilityFlag="0" minScale="1e+08" maxScale="0">
  <flags>
    <Identifiable>1</Identifiable>
    <Removable>1</Removable>
    <Searchable>1</Searchable>
    <Private>0</Private>
  </flags>
  <customproperties>
    <Option type="Map">
      <Option type="QString" name="identify/format" value="Value"/>
    </Option>
  </customproperties>
  <pipe>
    <provider>
      <resampling enabled="false" zoomedInResamplingMethod="nearestNeighbour" zoomedOutResamplingMethod="nearestNeighbour" maxOversampling="2"/>
    </provider>
    <rasterrenderer type="singlebandpseudocolor" band=")" +
           decimal(options.band) + R"(" opacity="1" alphaBand="-1" classificationMin=")" + minimum +
           R"(" classificationMax=")" + maximum + R"(" nodataColor=")" +
           (noData ? rgbaText(*noData) : std::string()) + R"(">
      <minMaxOrigin>
        <limits>None</limits>
        <extent>WholeRaster</extent>
        <statAccuracy>Estimated</statAccuracy>
        <cumulativeCutLower>0.02</cumulativeCutLower>
        <cumulativeCutUpper>0.98</cumulativeCutUpper>
        <stdDevFactor>2</stdDevFactor>
      </minMaxOrigin>
      <rastershader>
        <colorrampshader colorRampType="INTERPOLATED" classificationMode="1" clip="0" minimumValue=")" +
           minimum + R"(" maximumValue=")" + maximum + R"(" labelPrecision="0">
)" + sourceRamp(stops) +
           items +
           R"(          <rampLegendSettings minimumLabel="" maximumLabel="" prefix="" suffix="" direction="0" orientation="2" useContinuousLegend="1">
            <numericFormat id="basic">
              <Option type="Map">
                <Option type="QChar" name="decimal_separator" value=""/>
                <Option type="int" name="decimals" value="6"/>
                <Option type="int" name="rounding_type" value="0"/>
                <Option type="bool" name="show_plus" value="false"/>
                <Option type="bool" name="show_thousand_separator" value="true"/>
                <Option type="bool" name="show_trailing_zeros" value="false"/>
                <Option type="QChar" name="thousand_separator" value=""/>
              </Option>
            </numericFormat>
          </rampLegendSettings>
        </colorrampshader>
      </rastershader>
    </rasterrenderer>
    <brightnesscontrast brightness="0" contrast="0" gamma="1"/>
    <huesaturation saturation="0" grayscaleMode="0" invertColors="0" colorizeOn="0" colorizeRed="255" colorizeGreen="128" colorizeBlue="128" colorizeStrength="100"/>
    <rasterresampler maxOversampling="2"/>
    <resamplingStage>resamplingFilter</resamplingStage>
  </pipe>
  <blendMode>0</blendMode>
</qgis>
)";
}

} // namespace

// Only a stop given as a percentage makes a style need the band's value range.
bool needsValueRange(const Ramp& ramp) {
    return std::any_of(ramp.stops().begin(), ramp.stops().end(),
                       [](const Ramp::Stop& stop) { return stop.percent; });
}

std::string qgisStyle(const Ramp& ramp, const QgisStyleOptions& options) {
    // Bands count from 1, so band 0, or any band above bandCount, is refused.
    if (options.band < 1 || options.band > options.bandCount) {
        throw Error("A style cannot draw band " + decimal(options.band) + " of a raster of " +
                    decimal(options.bandCount) + " bands.");
    }
    if (ramp.stops().empty()) {
        throw Error("A style needs a colour ramp with at least one value.");
    }
    if (needsValueRange(ramp) && !options.range) {
        throw Error("A style with stops at percentages needs the band's lowest and highest value.");
    }
    const std::string rest = body(ramp, options);
    // The checksum covers the document type and the body but not the marker, which is how
    // isUntouchedMorvelinStyle splits the text to check it again.
    return DocumentType + (MarkerStart + checksum(DocumentType + rest) + MarkerEnd) + rest;
}

std::string layersStyle(const std::vector<int>& layers) {
    // The band is the 1-based index of the first layer numbered 1, or band 1 when no layer is 1.
    // Layers {3, 1, 2} give band 2 of 3. An empty list gives band 1 of 0, which qgisStyle refuses.
    const auto first = std::find(layers.begin(), layers.end(), 1);
    QgisStyleOptions options;
    options.band = first == layers.end() ? 1 : static_cast<int>(first - layers.begin()) + 1;
    options.bandCount = static_cast<int>(layers.size());
    return qgisStyle(Ramp::terrain(), options);
}

bool isUntouchedMorvelinStyle(const std::string& text) {
    // Text with fewer than two newline-ended lines, the document type and then the marker, is
    // never ours.
    const std::size_t firstEnd = text.find('\n');
    if (firstEnd == std::string::npos) {
        return false;
    }
    const std::size_t secondEnd = text.find('\n', firstEnd + 1);
    if (secondEnd == std::string::npos) {
        return false;
    }
    const std::string first = text.substr(0, firstEnd + 1);
    // Each substring keeps its line's newline, matching how qgisStyle joins the document type, the
    // marker and the body.
    const std::string marker = text.substr(firstEnd + 1, secondEnd - firstEnd);
    const std::string rest = text.substr(secondEnd + 1);
    // An edit to the first line or the body changes the checksum; an edit to the marker itself
    // breaks the exact match.
    return marker == MarkerStart + checksum(first + rest) + MarkerEnd;
}

std::string stylePathFor(const std::string& dataPath) {
    // Only a dot in the last path component counts as an extension: "a/b.c/data" has its dot
    // before nameStart, so it becomes "a/b.c/data.qml", while "dem.tif" becomes "dem.qml".
    const std::size_t slash = dataPath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = dataPath.rfind('.');
    const std::size_t end = dot == std::string::npos || dot < nameStart ? dataPath.size() : dot;
    const std::string stylePath = dataPath.substr(0, end) + ".qml";
    // A path such as "x.qml" would map to itself, so it is refused rather than overwritten.
    if (stylePath == dataPath) {
        throw cannot("write a style for", dataPath, "its name would be the file's own");
    }
    return stylePath;
}

namespace {

enum class Present { Nothing, Ours, Others };

// What lies at `path`: nothing, a style Morvelin wrote as it wrote it, or anything else (a file
// the user edited or made, a link to nothing).
Present presentStyle(const std::string& path) {
    struct stat info {};
    // stat follows links. After ENOENT, lstat tells an absent path apart from a link whose target
    // is missing, and the latter counts as someone else's file.
    if (stat(path.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT && lstat(path.c_str(), &info) != 0) {
            return Present::Nothing;
        }
        if (error == ENOENT) {
            return Present::Others;
        }
        throw cannot("read", path, std::strerror(error));
    }
    // A directory or any other non-regular target is an error, not a file to keep.
    if (!S_ISREG(info.st_mode)) {
        throw cannot("write", path, "it is not a regular file");
    }
    const int fd = openRegularFile(path);
    std::string text;
    char buffer[1 << 14];
    // Reading stops once more than LargestStyle bytes are held. An oversized file therefore costs
    // at most one extra buffer, and it is classed as Others below.
    while (text.size() <= LargestStyle) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // errno is saved first because close may change it.
            const int error = errno;
            ::close(fd);
            throw cannot("read", path, std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text.size() <= LargestStyle && isUntouchedMorvelinStyle(text) ? Present::Ours
                                                                         : Present::Others;
}

} // namespace

StyleWrite writeQgisStyle(const std::string& stylePath, const std::string& style, bool force) {
    const Present present = presentStyle(stylePath);
    // Anything other than an untouched style of ours is left alone unless force is set.
    if (present == Present::Others && !force) {
        return StyleWrite::Kept;
    }
    PendingOutput output(stylePath);
    output.write(style.data(), style.size());
    // Where there was nothing, a file that appears meanwhile (QGIS saving a style) is kept.
    output.commit(present == Present::Nothing ? Existing::Keep : Existing::Replace);
    return StyleWrite::Written;
}

} // namespace morvelin
