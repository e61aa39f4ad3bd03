#!/usr/bin/env bash
# Sets up, builds and starts the viewer. On the first run it also writes a sample tile and a
# sample picture into samples/, so that there is something to open at once.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" build -DMORVELIN_BUILD_TESTS=ON
mkdir -p "$here/samples"
if [ ! -f "$here/samples/sample.dat" ]; then
    "$here/build/cli/morvelin-cli" sample "$here/samples/sample.dat" --seed 1
fi
if [ ! -f "$here/samples/sample.bmp" ]; then
    "$here/build/cli/morvelin-cli" sample "$here/samples/sample.bmp" --seed 1
fi
echo "Sample tile:    $here/samples/sample.dat"
echo "Sample picture: $here/samples/sample.bmp"
exec "$here/build/app/morvelin"
