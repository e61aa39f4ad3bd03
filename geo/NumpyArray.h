#pragma once

// Shared by the files of this folder only, as it includes GDAL's headers (GdalSupport.h).

#include "geo/GdalSupport.h"

#include <string>

namespace morvelin {

// A NumPy .npy array (also inside a zip or .npz through /vsizip/{ARCHIVE}/NAME.npy) as a
// raster: a 2-D array is one band of rows x columns, a 3-D array bands x rows x columns. The
// header is read here, and GDAL reads the values in place through a raw band.
gdal::Dataset openNumpyArray(const std::string& path);

} // namespace morvelin
