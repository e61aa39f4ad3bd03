#!/usr/bin/env bash
# Configures and builds Morvelin into the given folder (default: build).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
folder="${1:-build}"
shift || true
cmake -S "$here" -B "$here/$folder" "$@" >/dev/null
cmake --build "$here/$folder" --parallel "$(nproc)"
