"""GDAL's own programs open tiles through the plugin: gdalinfo, gdal_translate, gdallocationinfo
and gdalbuildvrt, each held against what morvelin-cli says of the same tile."""

import json
import os
import random
import shutil

import support
from support import CLI, NODATA, SIZE, run


class GdalPrograms(support.Folder):
    def test_gdalinfo_lists_the_driver(self):
        formats = run("gdalinfo", "--formats").stdout
        self.assertIn("MORVELIN -raster- (rwv): Morvelin DAT terrain tile", formats)

    def test_gdalinfo_shows_the_bands_the_placement_and_the_header(self):
        info = json.loads(run("gdalinfo", "-json", self.sample()).stdout)
        self.assertEqual(info["driverShortName"], "MORVELIN")
        self.assertEqual(info["size"], [SIZE, SIZE])
        # The sample is tile 2_1: its north-west corner at (2 * 2048, -1 * 2048).
        self.assertEqual(info["geoTransform"], [4096.0, 1.0, 0.0, -2048.0, 0.0, -1.0])
        self.assertEqual(len(info["bands"]), 15)
        for number, band in enumerate(info["bands"], start=1):
            self.assertEqual(band["type"], "Int16")
            self.assertEqual(band["description"], f"layer {number}")
            self.assertEqual(band["noDataValue"], NODATA)
            self.assertEqual([o["size"] for o in band["overviews"]],
                             [[1024, 1024], [512, 512], [256, 256]])
        metadata = info["metadata"][""]
        report = json.loads(run(CLI, "info", self.path("sample.dat"), "--json").stdout)
        header = report["header"]
        counts = report["counts"]
        self.assertEqual(metadata["MAP_NAME"], "%d_%d" % tuple(header["map_name"]))
        for key in ("head1", "head2", "var_data_count", "fixed_block_count",
                    "ground_block_count"):
            self.assertEqual(metadata[key.upper()], str(header[key]), key)
        for key in ("max_indicator", "max_subindicator", "var_data", "fixed_blocks",
                    "ground_blocks"):
            self.assertEqual(metadata[key.upper()], str(counts[key]), key)
        self.assertNotIn("WARNING_1", metadata)

    def test_gdal_translate_gives_the_export_cell_for_cell(self):
        from osgeo import gdal
        damaged = os.path.join(support.DAMAGED, "subindicator-16.dat")
        tiles = [
            ("sample", self.sample(), ""),
            ("crafted", self.write("crafted.dat", support.crafted_tile()), ""),
            ("crafted, 300 blocks", self.write("short.dat", support.crafted_tile(300)),
             "MORVELIN:"),
            ("damaged", damaged, "MORVELIN:"),
        ]
        for what, tile, prefix in tiles:
            out = self.path("translated.tif")
            done = run("gdal_translate", "-q", prefix + tile, out)
            expected = self.exported(tile)
            got = gdal.Open(out).ReadAsArray()
            self.assertEqual(got.shape, expected.shape, what)
            self.assertTrue((got == expected).all(), what)
            if what == "damaged":
                self.assertIn("Warning 1: " + tile + ": 1 cell had more than 15 values; the "
                              "values past the 15th were dropped.", done.stderr)
                info = json.loads(run("gdalinfo", "-json", prefix + tile).stdout)
                self.assertEqual(info["metadata"][""]["WARNING_1"],
                                 "Warning: 1 cell had more than 15 values; the values past the "
                                 "15th were dropped.")
            else:
                self.assertNotIn("Warning", done.stderr, what)

    def test_gdallocationinfo_gives_what_probe_gives(self):
        tile = self.sample()
        points = [(0, 0), (256, 960), (0, 1408), (2047, 2047), (1024, 333)]
        expected = self.probe(tile, points)
        for (x, y), layers in zip(points, expected):
            pixel = run("gdallocationinfo", "-valonly", tile, x, y).stdout.split()
            self.assertEqual([int(v) for v in pixel], layers, (x, y))
            # The same cell by its map coordinates: the sample is tile 2_1.
            at = run("gdallocationinfo", "-valonly", "-geoloc", tile, 4096 + x + 0.5,
                     -2048 - y - 0.5).stdout.split()
            self.assertEqual([int(v) for v in at], layers, (x, y))

    def test_gdalbuildvrt_puts_each_tile_of_a_world_in_its_place(self):
        from osgeo import gdal
        names = [(0, 0), (1, 0), (0, 1), (1, 1)]
        tiles = {}
        for seed, (x, y) in enumerate(names, start=1):
            self.sample("seed.dat", seed)
            with open(self.path("seed.dat"), "rb") as tile:
                bytes_ = support.with_map_name(tile.read(), x, y)
            tiles[(x, y)] = self.write(f"{x}_{y}.dat", bytes_)
        vrt = self.path("world.vrt")
        run("gdalbuildvrt", "-q", vrt, *[tiles[n] for n in names])
        world = gdal.Open(vrt)
        self.assertEqual((world.RasterXSize, world.RasterYSize), (2 * SIZE, 2 * SIZE))
        self.assertEqual(world.RasterCount, 15)
        self.assertEqual(world.GetGeoTransform(), (0.0, 1.0, 0.0, 0.0, 0.0, -1.0))
        for layer in (1, 2, 10):
            band = world.GetRasterBand(layer).ReadAsArray()
            for (x, y), tile in tiles.items():
                # A band keeps no hold on its dataset in GDAL 3.6's bindings: keep it here.
                dataset = gdal.Open(tile)
                own = dataset.GetRasterBand(layer).ReadAsArray()
                part = band[y * SIZE:(y + 1) * SIZE, x * SIZE:(x + 1) * SIZE]
                self.assertTrue((part == own).all(), (layer, x, y))

    def test_other_files_are_not_claimed(self):
        from osgeo import gdal
        random.seed(3)
        noise = self.write("noise.dat", bytes(random.getrandbits(8) for _ in range(100000)))
        text = self.write("notes.dat", b"Notes of the survey, not a tile.\nSecond line.\n")
        for path in (noise, text):
            self.assertIsNone(gdal.IdentifyDriver(path), path)
            done = run("gdalinfo", path, check=False)
            self.assertNotEqual(done.returncode, 0, path)
            self.assertIn("not recognized as a supported file format", done.stderr)
        tiff = self.path("dem.tif")
        run(CLI, "export", self.sample(), "-o", tiff, "--layers", "1")
        shutil.copy(tiff, self.path("dem.dat"))
        for path in (tiff, self.path("dem.dat")):
            info = json.loads(run("gdalinfo", "-json", path).stdout)
            self.assertEqual(info["driverShortName"], "GTiff", path)

    def test_gdal_translate_to_a_tile_writes_the_bytes_of_import(self):
        tile = self.sample()
        dem = self.path("dem.tif")
        run(CLI, "export", tile, "-o", dem, "--layers", "1,10")
        cases = [([], []), (["-co", "LAYER10_BAND=2"], ["--layer10-band", "2"])]
        for creation, import_options in cases:
            written = self.path("written.dat")
            imported = self.path("imported.dat")
            run("gdal_translate", "-q", "-of", "MORVELIN", *creation, dem, written)
            run(CLI, "import", dem, "-o", imported, "--force", *import_options)
            with open(written, "rb") as a, open(imported, "rb") as b:
                self.assertTrue(a.read() == b.read(), creation)
            os.remove(written)
        # A raster that is not 2048 x 2048 is refused, pointing to import.
        small = self.path("small.tif")
        run("gdal_translate", "-q", "-srcwin", "0", "0", "100", "100", dem, small)
        done = run("gdal_translate", "-q", "-of", "MORVELIN", small, self.path("small.dat"),
                   check=False)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("a tile is 2048 x 2048 cells", done.stderr)
        self.assertIn("morvelin-cli import --offset COL ROW", done.stderr)
        self.assertFalse(os.path.exists(self.path("small.dat")))


if __name__ == "__main__":
    support.main()
