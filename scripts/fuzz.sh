#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and fuzzes each for a bounded time (seconds, default
# 60 each: six targets, six minutes in all), starting from the seed files in fuzz/corpus: the
# DAT reader, the BMP import, the GDAL driver (which takes the DAT reader's seeds), NumPy arrays,
# colour ramp files, and the number and list parsers. Any crash, leak, sanitizer report or slow
# input fails the run; the input that caused it is left in build-fuzz/findings/ and belongs in
# tests/data/damaged/ once fixed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
"$here/scripts/setup.sh" clang-14 libclang-rt-14-dev
CC=clang-14 CXX=clang++-14 "$here/scripts/build.sh" build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVELIN_BUILD_FUZZ=ON -DMORVELIN_BUILD_TESTS=OFF
findings="$here/build-fuzz/findings"
mkdir -p "$findings"
status=0
# Each target with the longest input worth trying: DAT tiles grow past the reader's 256 KiB
# buffer; arrays, colour files and numbers need far less, and stay fast at that.
for entry in dat:600000 bmp:600000 gdal:600000 npy:16384 ramp:4096 numbers:4096; do
    target="${entry%%:*}"
    longest="${entry##*:}"
    seeds="$target"
    if [ "$target" = gdal ]; then
        seeds=dat
    fi
    corpus="$(mktemp -d)"
    cp "$here/fuzz/corpus/$seeds/"* "$corpus/"
    # The damaged files kept for the tests are seeds too; that folder is their one home.
    shopt -s nullglob
    damaged=("$here/tests/data/damaged/"*."$seeds")
    shopt -u nullglob
    if [ ${#damaged[@]} -gt 0 ]; then
        cp "${damaged[@]}" "$corpus/"
    fi
    echo "Fuzzing the $target reader for $seconds s"
    if ! "$here/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$longest" \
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
