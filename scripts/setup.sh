#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Morvelin need, where they
# are missing. Extra package names may be given as arguments. The Python packages and QGIS are
# for the tests of the GDAL plugin, which open tiles through GDAL's bindings, rasterio,
# rioxarray and QGIS, and Dask for python/morvelin_dask.py and its tests.
set -euo pipefail

packages=(g++ cmake make pkg-config qt6-base-dev qt6-qpa-plugins libgtest-dev libbenchmark-dev
    libcli11-dev nlohmann-json3-dev libgdal-dev gdal-bin python-matplotlib-data python3-numpy
    python3-gdal python3-rasterio python3-rioxarray python3-qgis qgis-providers zlib1g-dev
    libdeflate-dev python3-pil strace libminizip-dev python3-dask python3-distributed "$@")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
# Another apt-get at work (a second build on the same machine) is waited for, not failed on.
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=900 "${missing[@]}"
