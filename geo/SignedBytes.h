#pragma once

#include "geo/GdalSupport.h"

namespace morvelin::gdal {

// Whether a band holds signed bytes, -128 to 127: GDAL's Byte type marked SIGNEDBYTE, as a
// GeoTIFF of signed 8-bit samples or a NumPy array of type i1 is. Read as GDAL's Byte, -1
// would come as 255.
bool holdsSignedBytes(GDALRasterBand* band);

// A dataset of one Int16 band holding the signed values of `band`, with its NoData, read from
// `band` as it is needed. `band` must outlive it.
Dataset signedBytesOf(GDALRasterBand* band);

} // namespace morvelin::gdal
