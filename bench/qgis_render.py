"""Renders a raster with QGIS, offscreen, as a fresh QGIS session draws it the first time: the
layer is opened, its default style worked out (which reads a sample of its values) and the
whole of it drawn at SIZE x SIZE pixels. Prints the seconds from opening the layer to the end
of the render, then the seconds of drawing it once more, as QGIS does again on every pan or
zoom with the layer open.

    /usr/bin/python3 qgis_render.py RASTER SIZE OUT.png
"""

import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.PyQt.QtCore import QSize  # noqa: E402
from qgis.core import (QgsApplication, QgsMapRendererSequentialJob,  # noqa: E402
                       QgsMapSettings, QgsRasterLayer)


def main():
    path, size, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    QgsApplication.setPrefixPath("/usr", True)
    app = QgsApplication([], False)
    app.initQgis()
    start = time.perf_counter()
    layer = QgsRasterLayer(path, "world", "gdal")
    if not layer.isValid():
        print(f"cannot open {path}", file=sys.stderr)
        return 1
    settings = QgsMapSettings()
    settings.setLayers([layer])
    settings.setExtent(layer.extent())
    settings.setOutputSize(QSize(size, size))
    job = QgsMapRendererSequentialJob(settings)
    job.start()
    job.waitForFinished()
    seconds = time.perf_counter() - start
    job.renderedImage().save(out)
    start = time.perf_counter()
    again = QgsMapRendererSequentialJob(settings)
    again.start()
    again.waitForFinished()
    print(f"{seconds:.6f} {time.perf_counter() - start:.6f}")
    # PyQGIS crashes at exit when a layer outlives exitQgis().
    del job, again, settings, layer
    app.exitQgis()
    return 0


if __name__ == "__main__":
    sys.exit(main())
