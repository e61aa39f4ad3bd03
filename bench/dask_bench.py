#!/usr/bin/python3
"""The world's statistics on a Dask LocalCluster against `morvelin-cli stats --total`, on the
same tiles in the same run: 16 and 64 tiles, on 1 and 2 workers.

    /usr/bin/python3 bench/dask_bench.py build-release/cli/morvelin-cli [--repetitions R]

Each time is the median of R runs (default 5) after one run to warm the page cache and the
workers. Dask's times are those of world_statistics() on a cluster already started, as a cluster
is used for many jobs; the time to start the cluster is given apart. Every Dask result is checked
against morvelin-cli's bytes.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "python"))

import morvelin_dask  # noqa: E402


def timed(work, repetitions):
    work()
    times = []
    result = None
    for _ in range(repetitions):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--repetitions", type=int, default=5)
    arguments = parser.parse_args()
    cli = os.path.abspath(arguments.cli)
    from dask.distributed import Client, LocalCluster

    folder = tempfile.mkdtemp(prefix="morvelin-dask-bench-")
    try:
        worlds = {}
        for count, side in ((16, 4), (64, 8)):
            world = os.path.join(folder, "world-%d" % count)
            os.makedirs(world)
            for row in range(side):
                for column in range(side):
                    subprocess.run([cli, "sample", os.path.join(world, "%d_%d.dat" % (column, row)),
                                    "--seed", "7", "--map", "%d_%d" % (column, row)], check=True)
            worlds[count] = world
        subprocess.run(["sync"], check=True)

        stats = {}
        for count, world in worlds.items():
            for jobs in (1, 2):
                def run_stats(world=world, jobs=jobs):
                    return subprocess.run([cli, "stats", world, "--total", "--json", "--jobs", str(jobs)],
                                          check=True, capture_output=True).stdout.decode()
                stats[count, jobs] = timed(run_stats, arguments.repetitions)

        rows = []
        for workers in (1, 2):
            start = time.perf_counter()
            cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=None, local_directory=folder)
            client = Client(cluster)
            client.wait_for_workers(workers)
            started = time.perf_counter() - start
            try:
                for count, world in worlds.items():
                    seconds, result = timed(
                        lambda world=world: morvelin_dask.world_statistics(client, [world], program=cli),
                        arguments.repetitions)
                    if result.json_line() != stats[count, 2][1]:
                        raise SystemExit("Dask and morvelin-cli differ for %d tiles" % count)
                    rows.append((count, workers, seconds, started))
            finally:
                client.close()
                cluster.close()

        print("| tiles | workers | Dask (cluster running) | stats --total --jobs 1 | "
              "stats --total --jobs 2 | Dask / jobs 2 | cluster start |")
        print("|---|---|---|---|---|---|---|")
        for count, workers, seconds, started in rows:
            print("| %d | %d | %.3f s | %.3f s | %.3f s | %.2f | %.1f s |" % (
                count, workers, seconds, stats[count, 1][0], stats[count, 2][0],
                seconds / stats[count, 2][0], started))
        one = [r for r in rows if r[0] == 64 and r[1] == 1][0]
        per_tile = one[2] / 64
        print()
        print("per tile on one worker: %.1f ms; 65,536 tiles on 100 such workers, from that cost "
              "alone: %.0f s" % (1000 * per_tile, 65536 * per_tile / 100))
        print("load: %s" % open("/proc/loadavg").read().strip())
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
