#!/usr/bin/python3
"""A world of Morvelin tiles on a Dask cluster: layer statistics and a reduced overview.

    python3 python/morvelin_dask.py stats TILE|DIR... [--layers LIST]
                                    [--scheduler ADDRESS | --local N] --json

prints exactly what `morvelin-cli stats TILE|DIR... --total --json` prints, so that a script can
switch between the two. The same work is there for Python callers: world_statistics() and
world_overview() take a dask.distributed.Client.

Statistics: each task runs `morvelin-cli stats --total --sums` on a batch of tiles, on the
worker. The tiles are then decoded and summed by the very code of morvelin-cli, in one SSE2 pass
over each tile (reading them through the DAT driver with rasterio and summing with NumPy was
about ten times slower and could not promise the same treatment of damaged tiles), and each
batch gives exact integer sums, which the client adds up with Python's integers. The mean and the
standard deviation are then formed from the sums by the same operations in double as in
morvelin-cli, and every number is written in its shortest form, as morvelin-cli writes them, so
the two outputs are the same bytes.

Overview: each task reads its tiles' layer through the DAT driver with rasterio (the plugin
installed on the worker) and reduces it as `morvelin-cli overview` does, averaging the valid
cells of K x K and rounding halves away from zero; the client places the reduced tiles by their
map names.

Tiles must be readable by the same path on every worker (shared storage), or be GDAL paths
such as /vsis3/bucket/world/ (object storage), which a worker copies to a temporary local file
through GDAL's Python bindings before morvelin-cli reads it.
"""

import argparse
import json
import math
import os
import shutil
import stat
import subprocess
import sys
import tempfile

LAYERS = 15
NODATA = -32768
TILE_SIDE = 2048
HEADER_SIZE = 18


# --------------------------------------------------------------------------------------------
# Tiles and folders, as morvelin-cli takes them


def _is_vsi(path):
    return path.startswith("/vsi")


def _gdal():
    from osgeo import gdal  # only where GDAL paths are used

    gdal.UseExceptions()
    return gdal


def _vsi_is_folder(path):
    gdal = _gdal()
    info = gdal.VSIStatL(path)
    return info is not None and stat.S_ISDIR(info.mode)


def expand_tiles(arguments):
    """The arguments with each folder replaced by its files ending in .dat (any case), sorted by
    name, not looking into subfolders, as morvelin-cli does. Gives (files, errors): errors are the
    messages for folders that cannot be listed or hold no such file."""
    files = []
    errors = []
    for argument in arguments:
        if _is_vsi(argument):
            if not _vsi_is_folder(argument):
                files.append(argument)
                continue
            gdal = _gdal()
            folder = argument.rstrip("/")
            names = sorted(
                name
                for name in (gdal.ReadDir(folder) or [])
                if name.lower().endswith(".dat") and not _vsi_is_folder(folder + "/" + name)
            )
            paths = [folder + "/" + name for name in names]
        else:
            if not os.path.isdir(argument):
                files.append(argument)
                continue
            try:
                entries = os.listdir(os.fsencode(argument))
            except OSError as error:
                errors.append('Cannot read the folder "%s": %s.' % (argument, error.strerror))
                continue
            # By bytes, as the file system names them, like morvelin-cli.
            names = sorted(
                name
                for name in entries
                if name.lower().endswith(b".dat")
                and os.path.isfile(os.path.join(os.fsencode(argument), name))
            )
            paths = [os.fsdecode(os.path.join(os.fsencode(argument), name)) for name in names]
        if not paths:
            errors.append('The folder "%s" holds no file ending in .dat.' % argument)
        files.extend(paths)
    return files, errors


def parse_layers(text):
    """The layers of a list such as 1-10 or 1,3,5-7, each once, in ascending order: the grammar
    and the messages of morvelin-cli's --layers. Raises ValueError with the message."""
    if text is None:
        return list(range(1, LAYERS + 1))

    def reject(item, reason):
        return ValueError(
            'Layer list "%s": "%s" %s; give layers 1 to 15 as in 1-10 or 1,3,5-7.'
            % (text, item, reason)
        )

    def number(part):
        return int(part) if 1 <= len(part) <= 2 and part.isascii() and part.isdigit() else -1

    layers = set()
    for item in text.split(","):
        first_text, _, last_text = item.partition("-")
        if "-" not in item:
            last_text = first_text
        first, last = number(first_text), number(last_text)
        if not item:
            raise reject(item, "is empty")
        if not (1 <= first <= LAYERS and 1 <= last <= LAYERS):
            raise reject(item, "is not a layer or a range of layers")
        if first > last:
            raise reject(item, "runs backwards")
        layers.update(range(first, last + 1))
    return sorted(layers)


def batches(files, size):
    return [files[i : i + size] for i in range(0, len(files), size)]


def _default_batch_size(client, count):
    # Two batches for each thread of the cluster: few enough that starting morvelin-cli costs
    # little against its tiles, enough that a slow worker does not hold up the end by much.
    threads = sum(client.nthreads().values()) or 1
    return max(1, min(256, -(-count // (2 * threads))))


# --------------------------------------------------------------------------------------------
# On the workers


class _Staged:
    """Local paths for a batch of tiles: GDAL paths copied to a temporary folder through GDAL's
    virtual file systems, the rest as they are."""

    def __init__(self, paths):
        self.folder = None
        self.paths = []
        self.shown = {}
        for index, path in enumerate(paths):
            if not _is_vsi(path):
                self.paths.append(path)
                continue
            if self.folder is None:
                self.folder = tempfile.mkdtemp(prefix="morvelin-dask-")
            local = os.path.join(self.folder, "%d.dat" % index)
            self._copy(path, local)
            self.paths.append(local)
            self.shown[local] = path

    @staticmethod
    def _copy(path, local):
        gdal = _gdal()
        source = gdal.VSIFOpenL(path, "rb")
        if source is None:
            raise OSError('Cannot read "%s": GDAL cannot open it.' % path)
        try:
            with open(local, "wb") as out:
                while True:
                    chunk = gdal.VSIFReadL(1, 1 << 22, source)
                    if not chunk:
                        break
                    out.write(chunk)
        finally:
            gdal.VSIFCloseL(source)

    def original(self, text):
        """A message with the local copies named by their GDAL paths again."""
        for local, path in self.shown.items():
            text = text.replace(local, path)
        return text

    def close(self):
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)


def _stats_batch(paths, layers, program):
    """Runs on a worker: the exact sums of a batch of tiles, as morvelin-cli gives them."""
    staged = None
    try:
        staged = _Staged(paths)
        command = [program, "stats", *staged.paths, "--total", "--json", "--sums", "--jobs", "1",
                   "--layers", ",".join(str(layer) for layer in layers)]
        # No shell: the paths are arguments, whatever they hold.
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, check=False)
        return {
            "status": done.returncode,
            "total": done.stdout.decode("utf-8", "replace"),
            "errors": staged.original(done.stderr.decode("utf-8", "replace")),
        }
    except FileNotFoundError as error:
        return {"status": 1, "total": "",
                "errors": 'Cannot run "%s" on the worker: %s.\n' % (program, error.strerror)}
    except OSError as error:
        return {"status": 1, "total": "", "errors": "%s\n" % error}
    finally:
        if staged is not None:
            staged.close()


def _reduce_tiles(paths, layer, cells_per_pixel):
    """Runs on a worker: each tile's layer read through the DAT driver and reduced, with its map
    name as the driver places the tile."""
    import numpy
    import rasterio

    results = []
    for path in paths:
        try:
            with rasterio.open(path) as tile:
                if tile.driver != "MORVELIN":
                    raise OSError("it is not a tile the DAT driver opens")
                values = tile.read(layer)
                # The driver places tile X_Y with its north-west corner at (X * 2048, -Y * 2048)
                # cells.
                column = round(tile.transform.c / tile.transform.a / TILE_SIDE)
                row = round(-tile.transform.f / -tile.transform.e / TILE_SIDE)
        except Exception as error:  # rasterio's own errors carry GDAL's message
            results.append({"path": path, "error": 'Cannot read "%s": %s.' % (path, error)})
            continue
        results.append(
            {"path": path, "column": column, "row": row,
             "pixels": reduce_layer(values, cells_per_pixel, numpy)}
        )
    return results


def reduce_layer(values, cells_per_pixel, numpy=None):
    """A layer of 2048 x 2048 values reduced by K: each pixel the average of the valid values of
    its K x K cells, rounded to the nearest integer with halves away from zero, NoData where there
    is none; as `morvelin-cli overview` reduces a tile."""
    if numpy is None:
        import numpy
    k = cells_per_pixel
    side = TILE_SIDE // k
    blocks = values.reshape(side, k, side, k)
    valid = blocks != NODATA
    sums = numpy.where(valid, blocks, 0).astype(numpy.int64).sum(axis=(1, 3))
    counts = valid.sum(axis=(1, 3), dtype=numpy.int64)
    magnitude = (2 * numpy.abs(sums) + counts) // numpy.maximum(2 * counts, 1)
    return numpy.where(counts == 0, NODATA, numpy.sign(sums) * magnitude).astype(numpy.int16)


# --------------------------------------------------------------------------------------------
# On the client


class WorldStatistics:
    """The totals of a world: `files` added up, and for each layer a dict of exact integers
    (layer, valid, nodata, min, max, sum, sum_of_squares; min and max None without valid values).
    `errors` holds the messages of files that failed, in the order of the files; `status` is 1
    when any did, as for morvelin-cli."""

    def __init__(self, layers):
        self.files = 0
        self.layers = [
            {"layer": layer, "valid": 0, "nodata": 0, "min": None, "max": None, "sum": 0,
             "sum_of_squares": 0}
            for layer in layers
        ]
        self.errors = ""
        self.status = 0

    def add(self, batch):
        """Adds a batch's output of `morvelin-cli stats --total --json --sums`."""
        self.files += batch["files"]
        for total, part in zip(self.layers, batch["layers"]):
            if total["layer"] != part["layer"]:
                raise RuntimeError("a batch gave layer %d for layer %d" % (part["layer"], total["layer"]))
            total["valid"] += part["valid"]
            total["nodata"] += part["nodata"]
            total["sum"] += part["sum"]
            total["sum_of_squares"] += part["sum_of_squares"]
            if part["valid"] > 0:
                total["min"] = part["min"] if total["min"] is None else min(total["min"], part["min"])
                total["max"] = part["max"] if total["max"] is None else max(total["max"], part["max"])

    @staticmethod
    def mean(layer):
        """The sum over the valid count, both exact in double, divided once, as morvelin-cli
        divides them."""
        if layer["valid"] == 0:
            return None
        return float(layer["sum"]) / float(layer["valid"])

    @staticmethod
    def stddev(layer):
        """sqrt(n * sum(v^2) - (sum v)^2) / n: the difference exact, rounded once to double, as
        morvelin-cli forms it from its 128-bit integers."""
        n = layer["valid"]
        if n == 0:
            return None
        return math.sqrt(float(n * layer["sum_of_squares"] - layer["sum"] * layer["sum"])) / float(n)

    def json_line(self):
        """The line `morvelin-cli stats ... --total --json` prints, byte for byte: the same keys
        in the same order, and floats in their shortest form, which Python's json writes as
        morvelin-cli does."""
        layers = [
            {"layer": t["layer"], "valid": t["valid"], "nodata": t["nodata"], "min": t["min"],
             "max": t["max"], "mean": self.mean(t), "stddev": self.stddev(t)}
            for t in self.layers
        ]
        return json.dumps({"files": self.files, "layers": layers}, separators=(",", ":")) + "\n"


def world_statistics(client, paths, layers=None, batch_size=None, program="morvelin-cli"):
    """Per-layer statistics of the tiles of `paths` (tiles or folders), computed on the client's
    cluster: one task for each batch of tiles, each running `program` (morvelin-cli, as the
    workers find it) on its tiles. `layers` is a list of layer numbers (default 1 to 15). Gives a
    WorldStatistics."""
    layers = sorted(set(layers)) if layers is not None else list(range(1, LAYERS + 1))
    files, errors = expand_tiles(paths)
    result = WorldStatistics(layers)
    result.errors = "".join(error + "\n" for error in errors)
    result.status = 1 if errors else 0
    # The workers may not share the client's working folder.
    files = [path if _is_vsi(path) else os.path.abspath(path) for path in files]
    size = batch_size or _default_batch_size(client, len(files))
    futures = [
        client.submit(_stats_batch, batch, layers, program, pure=False)
        for batch in batches(files, size)
    ]
    # Gathered in the order of the batches, so that the messages keep the order of the files;
    # the sums do not depend on it.
    for output in client.gather(futures):
        result.errors += output["errors"]
        if output["status"] != 0:
            result.status = 1
        if not output["total"]:
            continue
        result.add(json.loads(output["total"]))
    return result


def world_overview(client, paths, layer=1, cells_per_pixel=16, batch_size=None):
    """Layer `layer` of the tiles of `paths` reduced by `cells_per_pixel` cells a pixel side and
    placed by their map names in the smallest rectangle of map names that holds them: a NumPy
    int16 array, NoData (-32768) where no tile lies. The tiles are read through the DAT driver on
    the workers. Gives (array, placement) with placement = {"column", "row", "cells_per_pixel"},
    the map name of the north-west tile; raises RuntimeError naming two tiles of one map name,
    and OSError when a tile cannot be read."""
    import numpy

    if cells_per_pixel not in [1 << i for i in range(12)]:
        raise ValueError("%s cells a pixel do not divide a tile's 2048 cells: give 1, 2, 4, 8, "
                         "... up to 2048." % cells_per_pixel)
    files, errors = expand_tiles(paths)
    if errors:
        raise OSError(errors[0])
    size = batch_size or _default_batch_size(client, len(files))
    futures = [
        client.submit(_reduce_tiles, batch, layer, cells_per_pixel, pure=False)
        for batch in batches(files, size)
    ]
    tiles = [tile for part in client.gather(futures) for tile in part]
    for tile in tiles:
        if "error" in tile:
            raise OSError(tile["error"])
    if not tiles:
        raise OSError("No tile to place: the files given hold no whole tile.")
    places = {}
    for tile in tiles:
        key = (tile["column"], tile["row"])
        if key in places:
            raise RuntimeError('"%s" and "%s" are both tile %d_%d: a world holds one tile of each '
                               "map name." % (places[key], tile["path"], *key))
        places[key] = tile["path"]
    west = min(tile["column"] for tile in tiles)
    north = min(tile["row"] for tile in tiles)
    columns = max(tile["column"] for tile in tiles) - west + 1
    rows = max(tile["row"] for tile in tiles) - north + 1
    side = TILE_SIDE // cells_per_pixel
    world = numpy.full((rows * side, columns * side), NODATA, dtype=numpy.int16)
    for tile in tiles:
        top = (tile["row"] - north) * side
        left = (tile["column"] - west) * side
        world[top : top + side, left : left + side] = tile["pixels"]
    return world, {"column": west, "row": north, "cells_per_pixel": cells_per_pixel}


# --------------------------------------------------------------------------------------------
# The command line


def _parser():
    parser = argparse.ArgumentParser(
        prog="morvelin_dask.py",
        description="Statistics of a world of Morvelin tiles on a Dask cluster: the JSON of "
        "`morvelin-cli stats TILE|DIR... --total --json`, byte for byte.",
    )
    commands = parser.add_subparsers(dest="command", required=True)
    stats = commands.add_parser(
        "stats", help="each layer's counts, min, max, mean and stddev over all the tiles")
    stats.add_argument("tiles", nargs="+", metavar="TILE|DIR",
                       help="tiles, or folders standing for their files ending in .dat; local "
                       "paths must be the same on every worker, or GDAL paths such as "
                       "/vsis3/bucket/world/")
    stats.add_argument("--layers", metavar="LIST", help="as 1-10 or 1,3,5-7 (default 1-15)")
    where = stats.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="the scheduler of a running cluster, as tcp://HOST:8786")
    where.add_argument("--local", metavar="N", type=int, default=None,
                       help="start a cluster of N worker processes on this machine (default: "
                       "one a core)")
    stats.add_argument("--json", action="store_true", required=True,
                       help="print one JSON object, as morvelin-cli stats --total --json")
    stats.add_argument("--batch", metavar="TILES", type=int, default=None,
                       help="tiles a task (default: two tasks for each thread of the cluster)")
    stats.add_argument("--morvelin-cli", metavar="PROGRAM", default="morvelin-cli",
                       help="morvelin-cli as the workers (and with --local, this machine) find "
                       "it (default: morvelin-cli on their PATH)")
    return parser


def main(argv=None):
    arguments = _parser().parse_args(argv)
    try:
        layers = parse_layers(arguments.layers)
    except ValueError as error:
        print(error, file=sys.stderr)
        return 1
    if arguments.local is not None and arguments.local < 1:
        print("--local %d starts no worker: give 1 or more." % arguments.local, file=sys.stderr)
        return 1
    if arguments.batch is not None and arguments.batch < 1:
        print("--batch %d puts no tile in a task: give 1 or more." % arguments.batch,
              file=sys.stderr)
        return 1

    from dask.distributed import Client, LocalCluster

    cluster = None
    if arguments.scheduler:
        client = Client(arguments.scheduler)
    else:
        cluster = LocalCluster(n_workers=arguments.local or os.cpu_count() or 1,
                               threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address=None)
        client = Client(cluster)
    try:
        result = world_statistics(client, arguments.tiles, layers, arguments.batch,
                                  arguments.morvelin_cli)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    sys.stderr.write(result.errors)
    sys.stdout.write(result.json_line())
    sys.stdout.flush()
    return result.status


if __name__ == "__main__":
    sys.exit(main())
