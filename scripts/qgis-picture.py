#!/usr/bin/python3
"""Draws a raster as QGIS 3.22 shows it with the style it finds beside it: the map and the layer's
legend, side by side, as a PNG. The README's picture of an exported tile is made with

    morvelin-cli sample s.dat --seed 1
    morvelin-cli export s.dat -o s.tif
    scripts/qgis-picture.py s.tif docs/qgis-export-style.png
"""

import os
import sys
import tempfile

# QGIS keeps a profile, settings and caches under the home folder: give it one of its own.
HOME = tempfile.TemporaryDirectory(prefix="morvelin-qgis-")
for variable, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_RUNTIME_DIR", "runtime")):
    os.environ[variable] = os.path.join(HOME.name, folder)
    os.makedirs(os.environ[variable], mode=0o700)
os.environ["QT_QPA_PLATFORM"] = "offscreen"

from qgis.core import (QgsApplication, QgsLayerTree, QgsLegendModel, QgsLegendRenderer,  # noqa: E402
                       QgsLegendSettings, QgsLegendStyle, QgsMapRendererParallelJob,
                       QgsMapSettings, QgsRasterLayer, QgsRenderContext)
from qgis.PyQt.QtCore import QSize, QSizeF  # noqa: E402
from qgis.PyQt.QtGui import QColor, QFont, QImage, QPainter  # noqa: E402

MAP = 512
LEGEND = 240


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    raster, picture = sys.argv[1:3]
    app = QgsApplication([], False, os.path.join(HOME.name, "profiles"))
    app.initQgis()
    layer = QgsRasterLayer(raster, os.path.splitext(os.path.basename(raster))[0])
    if not layer.isValid():
        print(f"QGIS cannot open {raster}")
        return 1

    settings = QgsMapSettings()
    settings.setLayers([layer])
    settings.setDestinationCrs(layer.crs())
    settings.setExtent(layer.extent())
    settings.setOutputSize(QSize(MAP, MAP))
    settings.setBackgroundColor(QColor(255, 255, 255))
    job = QgsMapRendererParallelJob(settings)
    job.start()
    job.waitForFinished()

    image = QImage(MAP + LEGEND, MAP, QImage.Format_ARGB32)
    image.fill(QColor(255, 255, 255))
    painter = QPainter(image)
    painter.drawImage(0, 0, job.renderedImage())

    root = QgsLayerTree()
    root.addLayer(layer)
    model = QgsLegendModel(root)
    legend = QgsLegendSettings()
    legend.setTitle("")
    for style in (QgsLegendStyle.Group, QgsLegendStyle.Subgroup, QgsLegendStyle.SymbolLabel):
        font = QFont("DejaVu Sans", 10)
        font.setBold(style == QgsLegendStyle.Subgroup)
        adjusted = legend.style(style)
        adjusted.setFont(font)
        legend.setStyle(style, adjusted)
    legend.setSymbolSize(QSizeF(6, 50))
    renderer = QgsLegendRenderer(model, legend)
    painter.translate(MAP + 12, 12)
    context = QgsRenderContext.fromQPainter(painter)
    # The legend is laid out in millimetres, so it is drawn on a painter that counts in them.
    painter.scale(context.scaleFactor(), context.scaleFactor())
    renderer.drawLegend(context)
    painter.end()
    image.save(picture)

    del renderer, model, root, job, settings, layer
    app.exitQgis()
    return 0


if __name__ == "__main__":
    sys.exit(main())
