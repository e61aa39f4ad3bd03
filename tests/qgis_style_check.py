#!/usr/bin/python3
"""What QGIS 3.22 draws from the files Morvelin writes, with the style it finds beside them.

Each case is a raster QGIS opens by itself (its default style is NAME.qml beside it), the band
its renderer must draw, and the picture `morvelin-cli render` draws of the same layer. QGIS
renders the raster at one pixel a cell over the raster's own extent, and its picture must equal
render's within 3 levels a channel (alpha included, so NoData must be transparent) on at least
99 % of the cells.

    qgis_style_check.py MORVELIN_CLI

A tile opened through Morvelin's GDAL driver, and a world VRT of two tiles with the WORLD.qml
`world` writes beside it, are cases too when GDAL_DRIVER_PATH names the folder of the plugin,
unless MORVELIN_SANITIZE is set: a plugin built with the sanitizers cannot be loaded into QGIS.

Exits 77 (skipped) when QGIS's Python bindings cannot be loaded.
"""

import os
import subprocess
import sys
import tempfile

SKIPPED = 77
TOLERANCE = 3
SHARE = 0.99

# QGIS keeps a profile, settings and a network cache under the home folder; the check gives it a
# home of its own, removed afterwards, and no display.
WORK = tempfile.TemporaryDirectory(prefix="morvelin-qgis-")
for variable, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_RUNTIME_DIR", "runtime")):
    os.environ[variable] = os.path.join(WORK.name, folder)
    os.makedirs(os.environ[variable], mode=0o700)
os.environ["QT_QPA_PLATFORM"] = "offscreen"
# A plugin built with the sanitizers aborts QGIS as GDAL loads it at start: keep GDAL from
# looking for it then.
SANITIZED = os.environ.get("MORVELIN_SANITIZE", "").upper() in ("1", "ON", "TRUE", "YES")
if SANITIZED:
    os.environ.pop("GDAL_DRIVER_PATH", None)

try:
    import numpy
    from qgis.core import (QgsApplication, QgsMapRendererParallelJob, QgsMapSettings,
                           QgsRasterLayer)
    from qgis.PyQt.QtCore import QSize
    from qgis.PyQt.QtGui import QColor, QImage
except ImportError as error:
    print(f"skipped: QGIS's Python bindings cannot be loaded ({error})")
    sys.exit(SKIPPED)


def run(*command):
    subprocess.run([str(part) for part in command], check=True)


def pixels(image):
    """The picture as rows of red, green, blue and alpha, not premultiplied."""
    image = image.convertToFormat(QImage.Format_RGBA8888)
    data = image.constBits().asstring(image.sizeInBytes())
    return numpy.frombuffer(data, numpy.uint8).reshape(image.height(), image.bytesPerLine())[
        :, : image.width() * 4].reshape(image.height(), image.width(), 4)


def render_with_qgis(layer):
    settings = QgsMapSettings()
    settings.setLayers([layer])
    settings.setDestinationCrs(layer.crs())
    settings.setExtent(layer.extent())
    size = QSize(layer.width(), layer.height())
    settings.setOutputSize(size)
    settings.setBackgroundColor(QColor(0, 0, 0, 0))
    job = QgsMapRendererParallelJob(settings)
    job.start()
    job.waitForFinished()
    return job.renderedImage()


def check(case):
    """The failures of one case, as lines; none when QGIS draws what render draws."""
    layer = QgsRasterLayer(case["open"], os.path.basename(case["open"]))
    try:
        if not layer.isValid():
            return [f"QGIS cannot open {case['open']}"]
        renderer = layer.renderer()
        failures = []
        if renderer.type() != "singlebandpseudocolor":
            failures.append(f"renderer {renderer.type()}, not singlebandpseudocolor")
        elif renderer.band() != case["band"]:
            failures.append(f"renderer on band {renderer.band()}, not {case['band']}")
        name = layer.bandName(case["band"])
        if not name.endswith(f"layer {case['layer']}"):
            failures.append(f"band {case['band']} is named {name!r}")
        if failures:
            return failures
        drawn = pixels(render_with_qgis(layer))
        # Several pictures stand side by side, west to east, as the tiles of a world's row do.
        pictures = case["expected"] if isinstance(case["expected"], list) else [case["expected"]]
        expected = numpy.concatenate([pixels(QImage(p)) for p in pictures], axis=1)
        if drawn.shape != expected.shape:
            return [f"QGIS drew {drawn.shape}, render {expected.shape}"]
        worst = numpy.abs(drawn.astype(int) - expected.astype(int)).max(axis=2)
        share = (worst <= TOLERANCE).mean()
        print(f"{case['name']}: {share:.4%} of the cells within {TOLERANCE} a channel "
              f"(largest difference {worst.max()})")
        if share < SHARE:
            y, x = numpy.unravel_index(worst.argmax(), worst.shape)
            return [f"only {share:.4%} of the cells within {TOLERANCE}; at cell ({x}, {y}) QGIS "
                    f"drew {tuple(drawn[y, x])}, render {tuple(expected[y, x])}"]
        return []
    finally:
        del layer


def make_cases(work, cli):
    """The files to open, each written the way a user gets it, with the picture to expect."""
    tile = os.path.join(work, "s.dat")
    run(cli, "sample", tile, "--seed", "1")
    # export writes s.qml beside s.tif by itself.
    exported = os.path.join(work, "s.tif")
    run(cli, "export", tile, "-o", exported)

    ramp = os.path.join(work, "ramp.txt")
    with open(ramp, "w") as out:
        out.write("# percentages, a value twice, a colour name and a NoData colour\n"
                  "0% 40 0 80\n1000 white\n1000 0 90 0\n60% 250 200 0 200\n100% red\n"
                  "nv 30 30 30\n")

    def expected(name, layer, ramp_argument):
        picture = os.path.join(work, f"{name}.png")
        run(cli, "render", tile, layer, "--ramp", ramp_argument, "-o", picture)
        return picture

    def styled(name, layer, ramp_argument):
        """The exported raster under another name, with the style `style` writes for the tile
        of that name: the tile's bands are the export's, band N holding layer N."""
        for suffix, target in ((".dat", tile), (".tif", exported)):
            os.symlink(target, os.path.join(work, name + suffix))
        run(cli, "style", os.path.join(work, f"{name}.dat"), "--layer", layer, "--ramp",
            ramp_argument)
        return os.path.join(work, f"{name}.tif")

    cases = [
        {"name": "export", "open": exported, "band": 1, "layer": 1,
         "expected": expected("export", 1, "terrain")},
        {"name": "grey", "open": styled("grey", 2, "grey"), "band": 2, "layer": 2,
         "expected": expected("grey", 2, "grey")},
        {"name": "rampfile", "open": styled("rampfile", 1, ramp), "band": 1, "layer": 1,
         "expected": expected("rampfile", 1, ramp)},
    ]
    if os.environ.get("GDAL_DRIVER_PATH") and not SANITIZED:
        # The tile itself, opened through the driver, with the style `style` writes beside it.
        opened = os.path.join(work, "t.dat")
        os.symlink(tile, opened)
        run(cli, "style", opened, "--layer", 3)
        cases.append({"name": "driver", "open": opened, "band": 3, "layer": 3,
                      "expected": expected("driver", 3, "terrain")})
        # Tiles 0_0 and 1_0 of one seed's world; world writes world.qml beside world.vrt.
        folder = os.path.join(work, "world")
        os.mkdir(folder)
        places = []
        for column in (0, 1):
            place = os.path.join(folder, f"{column}_0.dat")
            run(cli, "sample", place, "--seed", "3", "--map", f"{column}_0")
            picture = os.path.join(work, f"world-{column}.png")
            run(cli, "render", place, 1, "--ramp", "terrain", "-o", picture)
            places.append(picture)
        vrt = os.path.join(work, "world.vrt")
        run(cli, "world", folder, "-o", vrt)
        cases.append({"name": "world", "open": vrt, "band": 1, "layer": 1, "expected": places})
    else:
        print("driver and world: not checked, GDAL_DRIVER_PATH is not set or the build is sanitized")
    return cases


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    cli = sys.argv[1]
    app = QgsApplication([], False, os.path.join(WORK.name, "profiles"))
    app.initQgis()
    failed = False
    work = os.path.join(WORK.name, "files")
    os.mkdir(work)
    for case in make_cases(work, cli):
        for failure in check(case):
            print(f"{case['name']}: {failure}")
            failed = True
    app.exitQgis()
    WORK.cleanup()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
