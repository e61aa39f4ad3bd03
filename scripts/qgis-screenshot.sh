#!/usr/bin/env bash
# Takes the README's picture of QGIS with a tile opened directly through the GDAL plugin: a real
# QGIS window on a virtual X server (Xvfb), the tile added as a layer by a startup script, the
# screen grabbed with ImageMagick's import. Needs qgis, xvfb and imagemagick (not installed by
# setup.sh: the picture is made by hand, not by CI), and a build in build/.
#
#     ./scripts/qgis-screenshot.sh [TILE.dat] [OUT.png]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
tile="$(realpath "${1:-$here/samples/sample.dat}")"
out="$(realpath -m "${2:-$here/docs/qgis-tile.png}")"
work="$(mktemp -d)"
qgis_pid=""
xvfb_pid=""
cleanup() {
    if [ -n "$qgis_pid" ]; then kill "$qgis_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# The layer shows layer 1 in a colour ramp; by itself QGIS would draw the first three of the 15
# bands as red, green and blue.
cat >"$work/startup.py" <<EOF
from qgis.core import (QgsColorRampShader, QgsRasterShader, QgsSingleBandPseudoColorRenderer,
                       QgsStyle)
from qgis.utils import iface

layer = iface.addRasterLayer("$tile", "$(basename "$tile" .dat)")
provider = layer.dataProvider()
statistics = provider.bandStatistics(1)
# Spectral turned round: sea floor blue, lowlands green and yellow, hills red.
colours = QgsStyle.defaultStyle().colorRamp("Spectral")
colours.invert()
ramp = QgsColorRampShader(statistics.minimumValue, statistics.maximumValue, colours)
ramp.classifyColorRamp(8)
shader = QgsRasterShader()
shader.setRasterShaderFunction(ramp)
renderer = QgsSingleBandPseudoColorRenderer(provider, 1, shader)
renderer.setClassificationMin(statistics.minimumValue)
renderer.setClassificationMax(statistics.maximumValue)
layer.setRenderer(renderer)
iface.mapCanvas().setExtent(layer.extent())
iface.mapCanvas().refresh()
# No window manager runs on the virtual screen: the window is sized by hand.
iface.mainWindow().setGeometry(0, 0, 1400, 900)
EOF

display=":97"
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp &
xvfb_pid=$!
sleep 2
DISPLAY="$display" GDAL_DRIVER_PATH="$here/build/gdal" HOME="$work" \
    qgis --nologo --noversioncheck --noplugins --code "$work/startup.py" >"$work/qgis.log" 2>&1 &
qgis_pid=$!
sleep "${MORVELIN_QGIS_WAIT:-40}"
DISPLAY="$display" import -window root "$out"
echo "Wrote $out"
