"""Opens a raster with GDAL's Python bindings and reads every band whole, one after the other,
into one buffer: the peak memory of this process, less that of the same reading of a GeoTIFF,
is what one open dataset holds after reading every band.

    /usr/bin/python3 read_bands.py RASTER
"""

import sys

import numpy
from osgeo import gdal


def main():
    gdal.UseExceptions()
    dataset = gdal.Open(sys.argv[1])
    buffer = numpy.empty((dataset.RasterYSize, dataset.RasterXSize), numpy.int16)
    total = 0
    for number in range(1, dataset.RasterCount + 1):
        dataset.GetRasterBand(number).ReadAsArray(buf_obj=buffer)
        total += int(buffer[::64, ::64].sum())
    print(total)
    return 0


if __name__ == "__main__":
    sys.exit(main())
