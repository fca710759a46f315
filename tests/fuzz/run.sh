#!/usr/bin/env bash
# Builds the libFuzzer targets of the file readers and runs each for SECONDS
# (default 30) on a scratch copy of its seed corpus; exits non-zero on a finding.
# Usage: bash tests/fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/install-deps.sh clang libclang-rt-14-dev >/dev/null
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_ipar fuzz_points fuzz_model_params fuzz_raw_image fuzz_readimage)

out=build-fuzz
mkdir -p "$out/obj" "$out/bin" "$out/tmp"
cxx=${CXX_FUZZ:-clang++}
flags=(-std=c++17 -g -O1 -fno-omit-frame-pointer -ffp-contract=off -fno-fast-math
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -Irasterio -Isitepick -Itrendfix -Itests/fuzz)
# shellcheck disable=SC2207
tiff_cflags=($(pkg-config --cflags libtiff-4))
# shellcheck disable=SC2207
tiff_libs=($(pkg-config --libs libtiff-4))
geotiff_inc=$(dirname "$(find /usr/include -name geotiffio.h -print -quit)")

# The library sources are compiled once (objects are rebuilt when older than their source).
build_objs() {  # component directories -> objs
  objs=()
  local src obj
  for src in $(for d in "$@"; do ls "$d"/*.cpp; done); do
    case "$src" in */main.cpp) continue ;; esac
    obj="$out/obj/$(echo "${src%.cpp}" | tr / _).o"
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$(dirname "$src")" rasterio -name '*.h' -newer "$obj")" ]; then
      "$cxx" "${flags[@]}" "${tiff_cflags[@]}" -I"$geotiff_inc" -c "$src" -o "$obj"
    fi
    objs+=("$obj")
  done
}
# sitepick and trendfix each define their own option parser, so a target links one of them.
for t in "${targets[@]}"; do
  case "$t" in
    fuzz_model_params) build_objs rasterio trendfix ;;
    fuzz_readimage) build_objs rasterio ;;
    *) build_objs rasterio sitepick ;;
  esac
  "$cxx" "${flags[@]}" "${tiff_cflags[@]}" -I"$geotiff_inc" "tests/fuzz/$t.cpp" "${objs[@]}" \
    "${tiff_libs[@]}" -lgeotiff -o "$out/bin/$t"
done

status=0
for t in "${targets[@]}"; do
  corpus="$out/corpus/$t"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$out/artifacts/$t"
  cp tests/fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  echo "== $t for ${seconds}s"
  if ! TMPDIR="$PWD/$out/tmp" "$out/bin/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$out/artifacts/$t/" \
        "$corpus" >"$out/$t.log" 2>&1; then
    echo "!! $t found a fault; see $out/$t.log and $out/artifacts/$t/"
    tail -n 60 "$out/$t.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$out/$t.log" || true
  fi
done
exit $status
