#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes each for a bounded time (seconds, default
# 120 each), starting from the seed files in fuzz/corpus: the DAT reader, the BMP import, and
# the GDAL driver (which takes the DAT reader's seeds). Any crash, leak, sanitizer report or
# slow input fails the run; the input that caused it is left in build-fuzz/findings/ and belongs
# in tests/data/damaged/ once fixed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-120}"
"$here/scripts/setup.sh" clang-14 libclang-rt-14-dev
CC=clang-14 CXX=clang++-14 "$here/scripts/build.sh" build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVELIN_BUILD_FUZZ=ON -DMORVELIN_BUILD_TESTS=OFF
findings="$here/build-fuzz/findings"
mkdir -p "$findings"
status=0
for target in dat bmp gdal; do
    seeds="$target"
    if [ "$target" = gdal ]; then
        seeds=dat
    fi
    corpus="$(mktemp -d)"
    cp "$here/fuzz/corpus/$seeds/"* "$corpus/"
    # The damaged files kept for the tests are seeds too; that folder is their one home.
    cp "$here/tests/data/damaged/"*."$seeds" "$corpus/"
    echo "Fuzzing the $target reader for $seconds s"
    # Inputs may grow past the DAT reader's 256 KiB buffer.
    if ! "$here/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=600000 \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$target-" \
        "$corpus" 2>"$here/build-fuzz/fuzz_$target.log"; then
        status=1
        tail -n 60 "$here/build-fuzz/fuzz_$target.log"
    fi
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)|^Done' \
        "$here/build-fuzz/fuzz_$target.log" || true
    rm -rf "$corpus"
done
exit $status
