#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get as a user would (its dependencies come
# from the distribution), and runs the installed programs: morvelin-cli --version and info on a
# sample tile, export and import through the GDAL helper, gdalinfo and gdal_translate on a tile
# through the installed GDAL plugin, the window started offscreen. Changes the machine it runs
# on: meant for CI.
# Extra arguments go to CMake, such as -DCMAKE_CXX_COMPILER_LAUNCHER=ccache.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# dpkg-shlibdeps (dpkg-dev) and file are what CPack asks for the libraries the programs need.
"$here/scripts/setup.sh" dpkg-dev file desktop-file-utils
"$here/scripts/build.sh" build-package -DCMAKE_BUILD_TYPE=Release -DMORVELIN_BUILD_TESTS=OFF "$@"
folder="$here/build-package"
rm -f "$folder"/morvelin_*.deb
(cd "$folder" && cpack -G DEB)
packages=("$folder"/morvelin_*.deb)
if [ ${#packages[@]} -ne 1 ]; then
    echo "Expected one package in $folder, found: ${packages[*]}" >&2
    exit 1
fi
deb="${packages[0]}"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
# A package of the same version already installed is replaced, so that the check sees this one.
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --reinstall --allow-downgrades "$deb"

expected="$(dpkg-deb --field "$deb" Version)"
version="$(/usr/bin/morvelin-cli --version)"
echo "$version"
if [ "$version" != "morvelin-cli $expected" ]; then
    echo "morvelin-cli --version says \"$version\"; the package is $expected" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/morvelin-cli sample "$work/sample.dat" --seed 1
/usr/bin/morvelin-cli info "$work/sample.dat" | tee "$work/info.txt"
grep -q '^Reading and Parsing Done\.$' "$work/info.txt"
# export and import run in the GDAL helper, and the commands that read or write pictures through
# Qt in the Qt helper, which morvelin-cli finds in ../libexec/morvelin/; morvelin-cli itself must
# load neither GDAL nor Qt, and the helpers are no commands of their own on PATH.
if ldd /usr/bin/morvelin-cli | grep -q libgdal; then
    echo "/usr/bin/morvelin-cli links GDAL; only morvelin-cli-gdal may" >&2
    exit 1
fi
if ldd /usr/bin/morvelin-cli | grep -q libQt; then
    echo "/usr/bin/morvelin-cli links Qt; only morvelin-cli-qt may" >&2
    exit 1
fi
test -x /usr/libexec/morvelin/morvelin-cli-gdal
test -x /usr/libexec/morvelin/morvelin-cli-qt
test ! -e /usr/bin/morvelin-cli-qt
/usr/bin/morvelin-cli grey "$work/sample.dat" 1 -o "$work/grey.png"
/usr/bin/morvelin-cli render "$work/sample.dat" 1 -o "$work/render.png" --hillshade
# Nor the helper Qt: loading it took longer than an import of a small raster.
if ldd /usr/libexec/morvelin/morvelin-cli-gdal | grep -q libQt; then
    echo "/usr/libexec/morvelin/morvelin-cli-gdal links Qt; only morvelin-cli-qt may" >&2
    exit 1
fi
test ! -e /usr/bin/morvelin-cli-gdal
/usr/bin/morvelin-cli export "$work/sample.dat" -o "$work/sample.tif" --layers 1
/usr/bin/morvelin-cli import "$work/sample.tif" -o "$work/back.dat"
/usr/bin/morvelin-cli info "$work/back.dat" | grep -q '^Reading and Parsing Done\.$'

# The GDAL plugin lies in GDAL's own plugin folder: GDAL's programs open a tile with no setting.
plugin=/usr/lib/x86_64-linux-gnu/gdalplugins/gdal_MORVELIN.so
test -f "$plugin" || { echo "Missing from the installed package: $plugin" >&2; exit 1; }
env -u GDAL_DRIVER_PATH gdalinfo "$work/sample.dat" >"$work/gdalinfo.txt"
head -n 3 "$work/gdalinfo.txt"
grep -q '^Driver: MORVELIN/Morvelin DAT terrain tile$' "$work/gdalinfo.txt"
env -u GDAL_DRIVER_PATH gdal_translate -q -b 1 "$work/sample.dat" "$work/layer1.tif"

for file in /usr/share/applications/morvelin.desktop \
    /usr/share/icons/hicolor/scalable/apps/morvelin.svg \
    /usr/share/icons/hicolor/64x64/apps/morvelin.png /usr/share/doc/morvelin/README.md; do
    test -s "$file" || { echo "Missing from the installed package: $file" >&2; exit 1; }
done
desktop-file-validate /usr/share/applications/morvelin.desktop

# The window: it must find every library and plugin and stay up until it is stopped.
status=0
QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/morvelin "$work/sample.dat" || status=$?
if [ "$status" -ne 124 ]; then
    echo "The installed window ended by itself with status $status" >&2
    exit 1
fi
echo "Package check passed: $deb"
