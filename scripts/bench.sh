#!/usr/bin/env bash
# Sets up, builds in Release and runs the benchmark suite (one process, all benchmarks).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" build-release -DCMAKE_BUILD_TYPE=Release -DMORVELIN_BUILD_TESTS=OFF \
    -DMORVELIN_BUILD_BENCH=ON
exec "$here/build-release/bench/morvelin_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$@"
