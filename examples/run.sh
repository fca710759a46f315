#!/usr/bin/env bash
# Installs what is needed, builds the programs and runs them on the sample inputs here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target spanshift sitepick trendfix >/dev/null
out=examples/out
mkdir -p "$out"

echo "== spanshift: velocity (cm/year) to displacement from 2023/01/01 to 2024/07/01"
build/spanshift/spanshift -i examples/velocity.tif -o "$out/displacement.tif" -s 2023/01/01 -e 2024/07/01 -v
gdalinfo --config GDAL_PAM_ENABLED NO -stats "$out/displacement.tif" 2>/dev/null | grep -E 'Size is|Origin|Pixel Size|STATISTICS_(MINIMUM|MAXIMUM)'

echo
echo "== sitepick: values at the listed points, bilinear (-m 2)"
build/sitepick/sitepick -l examples/points.txt -i examples/velocity.tif -o "$out/points_bilinear.txt" -m 2
cat "$out/points_bilinear.txt"

echo
echo "== trendfix: remove the plane of examples/plane.par, keep the model (-m)"
build/trendfix/trendfix -p examples/plane.par -i examples/velocity.tif -o "$out/detrended.tif" -m -v
gdalinfo --config GDAL_PAM_ENABLED NO -stats "$out/detrended.tif" 2>/dev/null | grep -E 'STATISTICS_(MINIMUM|MAXIMUM)'
ls -l "$out"
