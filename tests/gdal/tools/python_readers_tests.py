"""Python's raster readers on the system GDAL load the plugin too: GDAL's own bindings,
rasterio and rioxarray read the arrays that `morvelin-cli export` writes."""

import threading

import support


class PythonReaders(support.Folder):
    def test_rasterio_and_rioxarray_read_the_exported_arrays(self):
        import rasterio
        import rioxarray
        tile = self.sample()
        expected = self.exported(tile)
        with rasterio.open(tile) as dataset:
            self.assertEqual(dataset.driver, "MORVELIN")
            self.assertEqual(dataset.count, 15)
            self.assertEqual(dataset.nodatavals, (support.NODATA,) * 15)
            self.assertEqual(dataset.descriptions, tuple(f"layer {n}" for n in range(1, 16)))
            self.assertEqual(tuple(dataset.transform)[:6], (1.0, 0.0, 4096.0, 0.0, -1.0, -2048.0))
            self.assertTrue((dataset.read() == expected).all())
            self.assertTrue((dataset.read(10) == expected[9]).all())
            window = rasterio.windows.Window(300, 700, 129, 65)
            self.assertTrue((dataset.read(2, window=window) == expected[1, 700:765, 300:429]).all())
            self.assertEqual(dataset.overviews(1), [2, 4, 8])
        array = rioxarray.open_rasterio(tile)
        self.assertEqual(array.shape, (15, 2048, 2048))
        self.assertTrue((array.values == expected).all())
        self.assertEqual(float(array.x[0]), 4096.5)
        self.assertEqual(float(array.y[0]), -2048.5)

    def test_gdal_reads_one_file_from_several_threads_through_separate_datasets(self):
        from osgeo import gdal
        gdal.UseExceptions()
        tile = self.write("crafted.dat", support.crafted_tile())
        expected = self.exported(tile)
        failures = []

        def read(first):
            dataset = gdal.Open(tile)
            for i in range(15):
                layer = (first + i) % 15 + 1
                if not (dataset.GetRasterBand(layer).ReadAsArray() == expected[layer - 1]).all():
                    failures.append(layer)

        threads = [threading.Thread(target=read, args=(n * 4,)) for n in range(3)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])


if __name__ == "__main__":
    support.main()
