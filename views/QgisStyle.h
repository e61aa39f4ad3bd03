#pragma once

// Layer styles for QGIS: the text of a .qml file that QGIS 3.22 loads as a raster's default style
// when it lies beside the raster under the raster's name (s.tif -> s.qml), and the rules for
// writing one without destroying a style the user has made.
//
// A style Morvelin writes carries a marker comment on its second line with a checksum of the
// rest of the file. A file whose marker is missing (QGIS drops comments when it saves a style)
// or whose checksum no longer fits (edited by hand) is the user's, and is replaced only when
// forced.

#include "views/Ramp.h"

#include <optional>
#include <string>
#include <vector>

namespace morvelin {

// The lowest and highest valid value of the band a style draws.
struct ValueRange {
    int low = 0;
    int high = 0;
};

struct QgisStyleOptions {
    // The band the style draws, 1 to bandCount.
    int band = 1;
    int bandCount = 1;
    // Places the ramp's percentage stops; required when needsValueRange(ramp). A band without
    // valid values may give any range, as nothing of it is drawn through the ramp.
    std::optional<ValueRange> range;
};

// Whether the ramp places a stop by a percentage of the band's range.
bool needsValueRange(const Ramp& ramp);

// A single-band pseudocolour renderer on the chosen band with the ramp's stops: colours blended
// linearly between stops and held beyond the first and the last, a value given twice taking its
// first colour, as Ramp::colours does; NoData in the ramp's NoData colour, transparent unless
// the ramp names one. QGIS truncates where Ramp::colours rounds, so its colours are those of
// `render` within one level a channel. Throws an Error when the band is outside 1 to bandCount or
// the range is missing where the ramp needs it.
std::string qgisStyle(const Ramp& ramp, const QgisStyleOptions& options);

// The style of a raster whose bands hold the tile's `layers` in that order, as export writes it:
// the terrain ramp on the band of layer 1, or on the first band when layer 1 is not among them.
std::string layersStyle(const std::vector<int>& layers);

// Whether `text` is a style Morvelin wrote, as it wrote it.
bool isUntouchedMorvelinStyle(const std::string& text);

// Where QGIS looks for the default style of a raster file: the same folder and the file's name
// up to its last dot, with ".qml" ("a/s.tif" -> "a/s.qml", "a/x" -> "a/x.qml"). Throws an Error
// for a data file whose name ends with ".qml", whose style would be the file itself.
std::string stylePathFor(const std::string& dataPath);

enum class StyleWrite { Written, Kept };

// Writes `style` to `stylePath` atomically. A file already there is replaced when it is a style
// Morvelin wrote and nobody changed, or when `force`; otherwise it is left as it is and the
// result is Kept, for the caller to say so. Throws an Error naming the file when it cannot be
// read or written.
StyleWrite writeQgisStyle(const std::string& stylePath, const std::string& style, bool force);

} // namespace morvelin
