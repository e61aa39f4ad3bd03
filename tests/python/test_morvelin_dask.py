"""python/morvelin_dask.py on a LocalCluster and on a scheduler and workers started as a real
cluster is: its JSON against `morvelin-cli stats --total --json`, byte for byte.

Run by ctest with Debian's /usr/bin/python3 as `test_morvelin_dask.py SUITE`; MORVELIN_CLI names
the program of the build tree, MORVELIN_GDAL_PLUGIN_DIR the folder of the DAT driver's plugin
where the tree builds one. Without Dask distributed (python3-distributed) it exits with 77, which
ctest reports as skipped.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "python"))

import morvelin_dask  # noqa: E402

CLI = os.environ["MORVELIN_CLI"]
PLUGIN_DIR = os.environ.get("MORVELIN_GDAL_PLUGIN_DIR", "")
SANITIZED = os.environ.get("MORVELIN_SANITIZED", "") == "1"
SCRIPT = os.path.join(SOURCE, "python", "morvelin_dask.py")
PYTHON = "/usr/bin/python3"
# Generous for a machine of two cores shared with builds, but finite.
START_SECONDS = 180
RUN_SECONDS = 600


def run(command, **options):
    done = subprocess.run(command, capture_output=True, timeout=RUN_SECONDS, check=False, **options)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def total(paths, *options):
    """What morvelin-cli prints for the tiles added up."""
    return run([CLI, "stats", *paths, "--total", "--json", *options])


def make_world(folder, places, seed=5):
    os.makedirs(folder, exist_ok=True)
    for column, row in places:
        status, _, err = run([CLI, "sample", os.path.join(folder, "%d_%d.dat" % (column, row)),
                              "--seed", str(seed), "--map", "%d_%d" % (column, row)])
        assert status == 0, err


class Processes:
    """Programs started for a test, each stopped by its own PID however the test ends."""

    def __init__(self):
        self.started = []

    def start(self, command, **options):
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, **options)
        self.started.append(process)
        return process

    def stop(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.started):
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=30)
            if process.stderr is not None:
                process.stderr.close()


class WorldOnDask(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="morvelin-dask-test-")
        cls.world = os.path.join(cls.folder, "world")
        # 16 tiles of one seed, neighbours in a rectangle of 5 x 4 map names with holes.
        cls.places = [(c, r) for r in range(4) for c in range(5) if (c + 2 * r) % 5 != 4]
        assert len(cls.places) == 16
        make_world(cls.world, cls.places)
        if PLUGIN_DIR and not SANITIZED:
            # Before the workers start, which take the environment with them. A plugin built
            # with the sanitizers would abort any Python whose GDAL loads it.
            os.environ["GDAL_DRIVER_PATH"] = PLUGIN_DIR
        from dask.distributed import Client, LocalCluster

        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=None,
                                   local_directory=cls.folder)
        cls.client = Client(cls.cluster, timeout=START_SECONDS)
        cls.client.wait_for_workers(2, timeout=START_SECONDS)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def statistics(self, paths, layers=None, batch_size=None):
        return morvelin_dask.world_statistics(self.client, paths, layers, batch_size, CLI)

    def test_local_cluster_gives_the_bytes_of_stats_total(self):
        tiles = sorted(os.path.join(self.world, name) for name in os.listdir(self.world))
        cases = [
            ([self.world], None, None),
            ([self.world], [1, 3, 4, 10], 1),
            (tiles[:5], [2, 9, 11, 15], 3),
            (tiles[1::2], None, 16),
            (tiles[3:4], [1], None),
        ]
        for paths, layers, batch in cases:
            with self.subTest(files=len(paths), layers=layers, batch=batch):
                options = ["--layers", ",".join(map(str, layers))] if layers else []
                status, expected, err = total(paths, *options)
                self.assertEqual(status, 0, err)
                result = self.statistics(paths, layers, batch)
                self.assertEqual(result.status, 0, result.errors)
                self.assertEqual(result.json_line(), expected)

    def test_the_command_line_on_a_local_cluster(self):
        status, expected, err = total([self.world], "--layers", "1-3,10")
        self.assertEqual(status, 0, err)
        status, out, err = run([PYTHON, SCRIPT, "stats", self.world, "--layers", "1-3,10",
                                "--local", "2", "--json", "--morvelin-cli", CLI])
        self.assertEqual(status, 0, err)
        self.assertEqual(out, expected)

    def test_failed_files_are_named_and_the_rest_added_up(self):
        empty = os.path.join(self.folder, "empty")
        os.makedirs(empty, exist_ok=True)
        missing = os.path.join(self.folder, "missing.dat")
        cut = os.path.join(self.folder, "cut.dat")
        with open(os.path.join(self.world, "1_0.dat"), "rb") as tile:
            data = tile.read()
        with open(cut, "wb") as out:
            out.write(data[: len(data) // 3])
        paths = [self.world, missing, empty, cut]
        status, expected, err = total(paths, "--jobs", "1")
        self.assertEqual(status, 1)
        result = self.statistics(paths, None, 4)
        self.assertEqual(result.status, 1)
        self.assertEqual(result.json_line(), expected)
        self.assertEqual(json.loads(expected)["files"], 17)
        for message in ['Cannot open "%s": No such file or directory.' % missing,
                        'The folder "%s" holds no file ending in .dat.' % empty,
                        "%s: Warning: " % cut]:
            self.assertIn(message, err)
            self.assertIn(message, result.errors)
        status, out, err = run([PYTHON, SCRIPT, "stats", self.world, "--layers", "0-3",
                                "--local", "1", "--json", "--morvelin-cli", CLI])
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(err, 'Layer list "0-3": "0-3" is not a layer or a range of layers; '
                         "give layers 1 to 15 as in 1-10 or 1,3,5-7.\n")

    def test_tiles_on_gdal_virtual_file_systems(self):
        archive = os.path.join(self.folder, "world.zip")
        names = sorted(os.listdir(self.world))[:4]
        with zipfile.ZipFile(archive, "w") as out:
            for name in names:
                out.write(os.path.join(self.world, name), "tiles/" + name)
        status, expected, err = total([os.path.join(self.world, name) for name in names])
        self.assertEqual(status, 0, err)
        result = self.statistics(["/vsizip/" + archive + "/tiles"], None, 2)
        self.assertEqual(result.status, 0, result.errors)
        self.assertEqual(result.json_line(), expected)

    @unittest.skipIf(SANITIZED, "the plugin is built with the sanitizers and Python is not")
    @unittest.skipUnless(PLUGIN_DIR, "the plugin target gdal_MORVELIN is not in this build tree")
    def test_overview_array_places_reduced_tiles_by_map_name(self):
        import numpy
        import rasterio

        world, placement = morvelin_dask.world_overview(self.client, [self.world], 1, 64)
        self.assertEqual(placement, {"column": 0, "row": 0, "cells_per_pixel": 64})
        self.assertEqual(world.shape, (4 * 32, 5 * 32))
        for column in range(5):
            for row in range(4):
                block = world[row * 32 : row * 32 + 32, column * 32 : column * 32 + 32]
                if (column, row) not in self.places:
                    self.assertTrue((block == -32768).all())
                    continue
                with rasterio.open(os.path.join(self.world, "%d_%d.dat" % (column, row))) as tile:
                    cells = tile.read(1)
                for py, px in [(0, 0), (5, 17), (31, 31), (20, 3)]:
                    part = [int(v) for v in cells[py * 64 : py * 64 + 64, px * 64 : px * 64 + 64].ravel()
                            if v != -32768]
                    expected = -32768
                    if part:
                        # Halves away from zero, in plain integers.
                        s, n = sum(part), len(part)
                        expected = (1 if s >= 0 else -1) * ((2 * abs(s) + n) // (2 * n))
                    self.assertEqual(int(block[py, px]), expected, (column, row, px, py))
        self.assertEqual(numpy.count_nonzero(world != -32768) > 0, True)


class WorldOnAStartedCluster(unittest.TestCase):
    """A scheduler and two workers started from their own programs on 127.0.0.1, as a cluster is
    started on its machines, and stopped by their PIDs."""

    def test_scheduler_and_two_workers(self):
        folder = tempfile.mkdtemp(prefix="morvelin-dask-cluster-")
        processes = Processes()
        try:
            world = os.path.join(folder, "world")
            make_world(world, [(0, 0), (1, 0), (0, 1), (1, 1), (3, 2)], seed=9)
            address_file = os.path.join(folder, "scheduler.json")
            processes.start(["/usr/bin/dask-scheduler", "--host", "127.0.0.1", "--port", "0",
                             "--no-dashboard", "--scheduler-file", address_file], cwd=folder)
            for _ in range(2):
                processes.start(["/usr/bin/dask-worker", "--scheduler-file", address_file,
                                 "--host", "127.0.0.1", "--nthreads", "1", "--no-nanny",
                                 "--no-dashboard", "--local-directory", folder], cwd=folder)
            from dask.distributed import Client

            deadline = time.monotonic() + START_SECONDS
            while not os.path.exists(address_file):
                for process in processes.started:
                    if process.poll() is not None:
                        self.fail("a cluster program ended: " + process.stderr.read().decode())
                self.assertLess(time.monotonic(), deadline, "the scheduler wrote no address")
                time.sleep(0.2)
            with open(address_file) as text:
                address = json.load(text)["address"]
            self.assertTrue(address.startswith("tcp://127.0.0.1:"), address)
            with Client(address, timeout=START_SECONDS) as client:
                client.wait_for_workers(2, timeout=START_SECONDS)
            status, expected, err = total([world])
            self.assertEqual(status, 0, err)
            status, out, err = run([PYTHON, SCRIPT, "stats", world, "--scheduler", address,
                                    "--json", "--morvelin-cli", CLI, "--batch", "2"])
            self.assertEqual(status, 0, err)
            self.assertEqual(out, expected)
        finally:
            processes.stop()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    try:
        import distributed  # noqa: F401
    except ImportError as missing:
        print("Skipped: Dask distributed cannot be imported (%s); scripts/setup.sh installs "
              "python3-dask and python3-distributed." % missing, file=sys.stderr)
        sys.exit(77)
    unittest.main()
