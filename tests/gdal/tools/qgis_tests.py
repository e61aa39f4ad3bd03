"""QGIS, with no setting of its own, opens a tile through GDAL and the plugin: a layer whose
values are those of `morvelin-cli probe`, drawn to a picture that shows the terrain."""

import os

import support

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")


class Qgis(support.Folder):
    @classmethod
    def setUpClass(cls):
        from qgis.core import QgsApplication
        QgsApplication.setPrefixPath("/usr", True)
        cls.app = QgsApplication([], False)
        cls.app.initQgis()

    @classmethod
    def tearDownClass(cls):
        # PyQGIS crashes at exit when a layer outlives exitQgis().
        cls.app.exitQgis()

    def test_a_layer_samples_what_probe_gives_and_draws_the_terrain(self):
        from qgis.PyQt.QtCore import QSize
        from qgis.PyQt.QtGui import QColor
        from qgis.core import (QgsMapRendererSequentialJob, QgsMapSettings, QgsPointXY,
                               QgsRasterLayer, QgsSingleBandGrayRenderer)
        tile = self.sample()
        layer = QgsRasterLayer(tile, "tile", "gdal")
        try:
            if not layer.isValid():
                # The error is held while it is read: a temporary one is gone before summary().
                error = layer.error()
                self.fail(error.summary())
            self.assertEqual(layer.bandCount(), 15)
            self.assertEqual((layer.width(), layer.height()), (2048, 2048))
            extent = layer.extent()
            self.assertEqual((extent.xMinimum(), extent.yMaximum()), (4096.0, -2048.0))
            points = [(256, 960), (0, 1408), (2047, 0), (1500, 1500)]
            expected = self.probe(tile, points)
            provider = layer.dataProvider()
            for (x, y), layers in zip(points, expected):
                # The centre of cell (x, y) of tile 2_1.
                at = QgsPointXY(4096 + x + 0.5, -2048 - y - 0.5)
                for number, value in enumerate(layers, start=1):
                    got, ok = provider.sample(at, number)
                    if value == support.NODATA:
                        self.assertFalse(ok and got == got, (x, y, number, got))
                    else:
                        self.assertTrue(ok, (x, y, number))
                        self.assertEqual(got, value, (x, y, number))

            layer.setRenderer(QgsSingleBandGrayRenderer(provider, 1))
            settings = QgsMapSettings()
            settings.setLayers([layer])
            settings.setExtent(layer.extent())
            settings.setOutputSize(QSize(512, 512))
            settings.setBackgroundColor(QColor(255, 255, 255))
            job = QgsMapRendererSequentialJob(settings)
            job.start()
            job.waitForFinished()
            image = job.renderedImage()
            picture = self.path("tile.png")
            self.assertTrue(image.save(picture))
            self.assertGreater(os.path.getsize(picture), 1000)
            greys = {image.pixelColor(x, y).name() for x in range(0, 512, 8)
                     for y in range(0, 512, 8)}
            # Terrain from sea floor to hills, not one colour.
            self.assertGreater(len(greys), 20)
        finally:
            del layer


if __name__ == "__main__":
    support.main()
