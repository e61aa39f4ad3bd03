"""What the tests of the GDAL plugin share: the programs under test, tiles to open, and the
values that `morvelin-cli export` and `probe` give for them, to hold GDAL's reading against.

ctest sets GDAL_DRIVER_PATH to the build folder that holds gdal_MORVELIN.so, MORVELIN_CLI to
the command-line program, MORVELIN_DAMAGED_DIR to the damaged tiles, and MORVELIN_SANITIZE when
the build is instrumented: a plugin built with the sanitizers cannot be loaded into GDAL's
uninstrumented programs, so the tests skip themselves then.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

SKIPPED = 77

CLI = os.environ.get("MORVELIN_CLI", "morvelin-cli")
DAMAGED = os.environ.get("MORVELIN_DAMAGED_DIR", "")
NODATA = -32768
SIZE = 2048


def skip_when_sanitized():
    """Ends the script with ctest's skip status in a sanitizer build."""
    if os.environ.get("MORVELIN_SANITIZE", "").upper() in ("1", "ON", "TRUE", "YES"):
        print("skipped: the plugin is built with AddressSanitizer and cannot be loaded into "
              "GDAL's uninstrumented programs; gdal_tests runs the driver's code instead")
        sys.exit(SKIPPED)


def run(*command, check=True):
    """Runs a program and gives its completed process, with text output."""
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} failed ({done.returncode}):\n"
                             f"{done.stdout}{done.stderr}")
    return done


def with_map_name(bytes_, x, y):
    """The tile's bytes with map name X_Y in its header."""
    return bytes([x, y]) + bytes_[2:]


def crafted_tile(blocks=65536, name=(3, 5)):
    """A tile with a block of each kind at its start, then ground blocks with varying values
    (NoData among them), `blocks` blocks in all; the header counts what it holds."""
    out = bytearray()
    ground = fixed = var_data = 0
    for n in range(blocks):
        kind = min(n, 5)
        if kind in (0, 3) or n >= 5:
            a, b = (-7, 9) if kind == 0 else (NODATA, NODATA) if kind == 3 else (
                NODATA if n % 97 == 0 else n % 211 - 100, NODATA if n % 3 == 0 else n % 5)
            out += struct.pack("<Hhh", 0, a, b)
            ground += 1
            fixed += 1
        elif kind == 1:
            out += struct.pack("<H", 64)
            out += struct.pack("<64h", *[2 * (37 * i - 1000) - 1 for i in range(64)])
            fixed += 1
            var_data += 64
        elif kind == 2:
            # Up to 12 values a cell: layers 11 and 12 are written in places.
            out += struct.pack("<H", 12)
            for i in range(64):
                words = [2 * (100 + 3 * i) + j for j in range(i % 13)]
                out += struct.pack(f"<H{len(words)}h", len(words), *words)
                var_data += len(words)
        elif kind == 4:
            out += struct.pack("<H", 1)
            for i in range(64):
                words = [] if i % 3 == 0 else [-5 * i]
                out += struct.pack(f"<H{len(words)}h", len(words), *words)
                var_data += len(words)
    header = struct.pack("<BBHHiii", name[0], name[1], 7, 2048, var_data, fixed, ground)
    return header + bytes(out)


class Folder(unittest.TestCase):
    """A test with a temporary folder of its own, removed afterwards."""

    def setUp(self):
        self._folder = tempfile.TemporaryDirectory(prefix="morvelin-gis-")
        self.folder = self._folder.name

    def tearDown(self):
        self._folder.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, bytes_):
        with open(self.path(name), "wb") as out:
            out.write(bytes_)
        return self.path(name)

    def sample(self, name="sample.dat", seed=1):
        run(CLI, "sample", self.path(name), "--seed", seed, "--force")
        return self.path(name)

    def exported(self, tile):
        """All 15 layers of the tile as `morvelin-cli export` writes them, as a NumPy array of
        15 x 2048 x 2048, read by GDAL from an uncompressed GeoTIFF."""
        from osgeo import gdal
        out = tile + ".export.tif"
        run(CLI, "export", tile, "-o", out, "--format", "GTiff")
        dataset = gdal.Open(out)
        values = dataset.ReadAsArray()
        dataset = None
        os.remove(out)
        return values

    def probe(self, tile, points):
        """morvelin-cli probe's 15 layers at each point, NoData as -32768."""
        args = [str(v) for point in points for v in point]
        lines = run(CLI, "probe", tile, *args).stdout.splitlines()
        return [[NODATA if v == "nodata" else int(v) for v in line.split()[2:]] for line in lines]


def main():
    skip_when_sanitized()
    unittest.main(verbosity=2)
