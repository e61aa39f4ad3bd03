#pragma once

#include "reports/CellValues.h"
#include "reports/Statistics.h"
#include "reports/TileLoader.h"

#include <optional>
#include <string>
#include <vector>

namespace morvelin {

// The numbers out in JSON Lines: each function gives one object on one line, newline
// included. Bytes of a path that are not UTF-8 come out as U+FFFD rather than failing the whole
// output.

// {"file": PATH, "header": {...}, "counts": {...}, "warnings": [...]}: the numbers of the
// report's sixteen lines, and its warning lines.
std::string infoJsonLine(const TileLoad& load);

// {"file": PATH, "error": MESSAGE}: a file that could not be read, in its place in the output.
std::string errorJsonLine(const std::string& path, const std::string& message);

// One chosen layer's numbers, and its histogram when one was asked for.
struct LayerReport {
    LayerStatistics statistics;
    std::optional<Histogram> histogram;
};

// The reports of the chosen layers, in the order given; histograms of `bins` bins unless bins
// is 0.
std::vector<LayerReport> layerReports(const CellGrid& grid, const std::vector<int>& layers,
                                      int bins);

// {"file": PATH, "layers": [{"layer": L, "valid": N, "nodata": N, "min": V, "max": V,
// "mean": X, "stddev": X[, "histogram": {"min": V, "max": V, "counts": [...]}]}, ...]}, with
// null for the numbers of a layer without valid values.
std::string statsJsonLine(const std::string& path, const std::vector<LayerReport>& layers);

// A table with the header row "layer valid nodata min max mean stddev" and one row a layer,
// columns right-aligned, "-" for the numbers of a layer without valid values, mean and stddev
// with three decimals. A histogram follows the table as one line a layer:
// "histogram of layer L, B bins over [MIN, MAX]: C1 C2 ...".
std::string statsText(const std::vector<LayerReport>& layers);

// {"x": X, "y": Y, "layers": [15 values, null for NoData]}.
std::string probeJsonLine(Point point, const CellValues& values);

} // namespace morvelin
