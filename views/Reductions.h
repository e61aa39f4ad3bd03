#pragma once

#include "grid/CellGrid.h"
#include "views/Render.h"

#include <functional>
#include <vector>

namespace morvelin {

// The halves of a picture that renderLayer drew at one pixel a cell, for showing it zoomed out:
// picture k (from 0) is 2048 / 2^(k+1) pixels wide, each pixel the average of the cells under it
// that hold data, or the NoData colour where none does. That is renderLayer's own reduction, so
// the first two equal its pictures of size 1024 and 512, byte for byte.
//
// `options` must be those that drew `full`. NoData is told by the alpha channel when the NoData
// colour is clear and no stop of the ramp is, and otherwise read from the grid's layer.
//
// The rows are shared among the processor's cores in strips of 2^count rows. `stripDone`, when
// given, is called on the strip's thread once rows first..end-1 of `full`, and the matching rows
// first / 2^(k+1) .. end / 2^(k+1) - 1 of reduction k, are final and no longer read, so that a
// caller may rewrite them in place while they are still in the cache. It must not throw.
using StripDone = std::function<void(int first, int end, std::vector<RgbaPicture>& reductions)>;
std::vector<RgbaPicture> reduceRendered(const CellGrid& grid, const RenderOptions& options,
                                        RgbaPicture& full, int count,
                                        const StripDone& stripDone = nullptr);

} // namespace morvelin
