#!/usr/bin/env bash
# Builds the programs in Release and times them against a libtiff floor, tiffcp and gdallocationinfo.
#
# Environment: BENCH_RUNS (timed runs per contender, default 5), BENCH_SIZE (side of the
# one-band rasters, default 10000), BENCH_FCX_SIZE (side of the complex raster, default 5000),
# BENCH_POINTS (sitepick points, default 100000), BENCH_BUILD_DIR (default build-bench),
# BENCH_KEEP=1 keeps the test rasters in bench/out for the next run.
set -u

RUNS=${BENCH_RUNS:-5}
SIZE=${BENCH_SIZE:-10000}
FCX_SIZE=${BENCH_FCX_SIZE:-5000}
POINTS=${BENCH_POINTS:-100000}
KEEP=${BENCH_KEEP:-0}
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench}
OUT=$ROOT/bench/out
LOG=$OUT/log
JOBS=$(nproc 2>/dev/null || echo 2)

die() { echo "bench: $*" >&2; exit 1; }

# ---- tools -------------------------------------------------------------------
missing=()
command -v cmake >/dev/null || missing+=("cmake (package cmake)")
command -v awk >/dev/null || missing+=("awk (package gawk or mawk)")
[ -x /usr/bin/time ] || missing+=("/usr/bin/time (package time)")
if [ ${#missing[@]} -gt 0 ]; then
    printf 'bench: missing, install first: %s\n' "${missing[@]}" >&2
    exit 1
fi
HAVE_TIFFCP=1; command -v tiffcp >/dev/null || { HAVE_TIFFCP=0; echo "note: tiffcp not found (package libtiff-tools): its comparison is skipped"; }
HAVE_GDAL=1; command -v gdallocationinfo >/dev/null || { HAVE_GDAL=0; echo "note: gdallocationinfo not found (package gdal-bin): its comparison is skipped"; }

mkdir -p "$OUT" "$LOG"

# ---- build -------------------------------------------------------------------
configure() {
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >"$LOG/configure.log" 2>&1
}
echo "== build (Release) in $BUILD"
configure || die "configure failed, see $LOG/configure.log"
for target in bench_floor bench_makeraster spanshift sitepick trendfix; do
    cmake --build "$BUILD" -j "$JOBS" --target "$target" >"$LOG/build-$target.log" 2>&1 ||
        die "build of $target failed, see $LOG/build-$target.log"
done
SPANSHIFT=$BUILD/spanshift/spanshift
SITEPICK=$BUILD/sitepick/sitepick
TRENDFIX=$BUILD/trendfix/trendfix
FLOOR=$BUILD/bench/bench_floor
MAKERASTER=$BUILD/bench/bench_makeraster

# ---- inputs ------------------------------------------------------------------
FLT_NONE=$OUT/flt_${SIZE}_none.tif
FLT_LZW=$OUT/flt_${SIZE}_lzw.tif
FCX_NONE=$OUT/fcx_${FCX_SIZE}_none.tif
PTS=$OUT/points_${POINTS}_${SIZE}.txt
PTS_XY=$OUT/points_${POINTS}_${SIZE}.xy
MODEL=$OUT/model15.txt

make_raster() {  # width height bands compression path
    [ -s "$5" ] && return 0
    echo "   writing $(basename "$5")"
    "$MAKERASTER" "$1" "$2" "$3" "$4" "$5" || die "bench_makeraster failed for $5"
}
echo "== inputs in $OUT"
make_raster "$SIZE" "$SIZE" 1 none "$FLT_NONE"
make_raster "$SIZE" "$SIZE" 1 lzw "$FLT_LZW"
make_raster "$FCX_SIZE" "$FCX_SIZE" 2 none "$FCX_NONE"
if [ ! -s "$PTS" ]; then
    # Points spread over the raster one pixel in from its edges (some fall on its zero margins).
    awk -v n="$POINTS" -v side="$SIZE" 'BEGIN {
        srand(20240101);
        for (k = 0; k < n; k++) {
            lon = 130.0 + (1.0 + rand() * (side - 2)) * 1e-4;
            lat = 35.0 - (1.0 + rand() * (side - 2)) * 1e-4;
            printf "%.8f %.8f site_%d\n", lon, lat, k;
        }
    }' >"$PTS"
fi
[ -s "$PTS_XY" ] || awk '{ print $1, $2 }' "$PTS" >"$PTS_XY"
# Fifteen coefficients of a smooth surface over lon 130..131, lat 34..35.
cat >"$MODEL" <<'EOF'
# surface model, 15 coefficients
0.5 1.0e-3 -2.0e-3 1.0e-6 1.0e-6
-1.0e-6 1.0e-9 1.0e-9 1.0e-9 1.0e-9
1.0e-12 1.0e-12 1.0e-12 1.0e-12 1.0e-12
EOF
ls -l "$FLT_NONE" "$FLT_LZW" "$FCX_NONE" | awk '{ printf "   %-28s %6.0f MB\n", $NF, $5 / 1048576 }' | sed "s|$OUT/||"

# ---- timing ------------------------------------------------------------------
declare -A CMD TIMES CPUS MEMS FAILED OUTFILE
q() { printf '%q' "$1"; }

measure() {  # key record(0|1)
    local key=$1 record=$2 tf="$LOG/time.txt" t0 t1 rc secs cpu kb
    t0=$(date +%s%N)
    /usr/bin/time -o "$tf" -f "%e %U %S %M" sh -c "exec ${CMD[$key]}" >"$LOG/$key.stdout" 2>"$LOG/$key.stderr"
    rc=$?
    t1=$(date +%s%N)
    [ -n "${OUTFILE[$key]:-}" ] && rm -f "${OUTFILE[$key]}"
    if [ $rc -ne 0 ]; then
        FAILED[$key]=1
        echo "   $key: exit status $rc (see bench/out/log/$key.stderr)"
        return
    fi
    [ "$record" = 1 ] || return
    secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    cpu=$(tail -n 1 "$tf" | awk '{ printf "%.2f", $2 + $3 }')
    kb=$(tail -n 1 "$tf" | awk '{ print $4 }')
    TIMES[$key]+="$secs "
    CPUS[$key]+="$cpu "
    MEMS[$key]+="$kb "
}

# One warm-up run of each, then RUNS rounds in which the contenders alternate.
run_group() {
    local key r
    for key in "$@"; do measure "$key" 0; done
    for ((r = 1; r <= RUNS; r++)); do
        for key in "$@"; do measure "$key" 1; done
    done
    for key in "$@"; do report_line "$key"; done
}

median() {
    tr ' ' '\n' <<<"$1" | grep . | sort -g |
        awk '{ a[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print a[(NR + 1) / 2]; else printf "%.4f\n", (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
med_time() { median "${TIMES[$1]:-}"; }
med_cpu() { median "${CPUS[$1]:-}"; }
med_mem() { median "${MEMS[$1]:-}"; }
ok() { [ -z "${FAILED[$1]:-}" ] && [ -n "${TIMES[$1]:-}" ]; }

report_line() {
    local key=$1
    if ! ok "$key"; then printf '   %-14s failed\n' "$key"; return; fi
    local sorted
    sorted=$(tr ' ' '\n' <<<"${TIMES[$key]}" | grep . | sort -g | tr '\n' ' ')
    printf '   %-14s wall %7.3f s   cpu %7.2f s   peak %7.1f MB   wall runs: %s\n' "$key" "$(med_time "$key")" \
        "$(med_cpu "$key")" "$(awk -v k="$(med_mem "$key")" 'BEGIN { print k / 1024 }')" "$sorted"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a == a + 0) printf "%.3f", a / b; else print "nan" }'; }

SUMMARY=()
row() { printf '%-50s %7s %7s %8s  %s' "$@"; }
# A time goal is judged on the wall-clock medians; the CPU-time ratio (user + sys)
# is shown beside it, as it is less disturbed by other load on the machine.
goal() {  # text numerator-key denominator-key time|mem limit le|lt
    local text=$1 num=$2 den=$3 kind=$4 limit=$5 cmp=$6 r c="-" verdict shown
    if [ "$cmp" = lt ]; then shown="<$limit"; else shown="<=$limit"; fi
    if ! ok "$num" || ! ok "$den"; then
        SUMMARY+=("$(row "$text" "-" "-" "$shown" "FAIL (a run failed)")")
        return
    fi
    if [ "$kind" = mem ]; then
        r=$(ratio "$(med_mem "$num")" "$(med_mem "$den")")
    else
        r=$(ratio "$(med_time "$num")" "$(med_time "$den")")
        c=$(ratio "$(med_cpu "$num")" "$(med_cpu "$den")")
    fi
    verdict=$(awk -v r="$r" -v l="$limit" -v c="$cmp" 'BEGIN { p = (c == "lt") ? (r < l) : (r <= l); print p ? "PASS" : "FAIL" }')
    SUMMARY+=("$(row "$text" "$r" "$c" "$shown" "$verdict")")
}
skip_goal() { SUMMARY+=("$(row "$1" "-" "-" "-" "SKIP ($2)")"); }
info_ratio() {  # text numerator-key denominator-key
    if ok "$2" && ok "$3"; then
        printf '   %-44s wall %6s   cpu %6s\n' "$1" "$(ratio "$(med_time "$2")" "$(med_time "$3")")" \
            "$(ratio "$(med_cpu "$2")" "$(med_cpu "$3")")"
    fi
}
load() { cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null; }
LOAD_START=$(load)

echo "== runs: 1 warm-up + $RUNS timed each, alternating; times are wall clock"

# spanshift against the floor copy and tiffcp
echo "-- spanshift -s 2023/01/01 -e 2024/01/01"
for comp in none lzw; do
    if [ "$comp" = none ]; then in=$FLT_NONE; else in=$FLT_LZW; fi
    CMD[span_$comp]="$(q "$SPANSHIFT") -i $(q "$in") -o $(q "$OUT/o_span.tif") -s 2023/01/01 -e 2024/01/01"
    OUTFILE[span_$comp]=$OUT/o_span.tif
    CMD[floor_$comp]="$(q "$FLOOR") copy $(q "$in") $(q "$OUT/o_floor.tif")"
    OUTFILE[floor_$comp]=$OUT/o_floor.tif
    keys=(span_$comp floor_$comp)
    if [ $HAVE_TIFFCP = 1 ]; then
        CMD[tiffcp_$comp]="tiffcp $(q "$in") $(q "$OUT/o_tiffcp.tif")"
        OUTFILE[tiffcp_$comp]=$OUT/o_tiffcp.tif
        keys+=(tiffcp_$comp)
    fi
    echo "   $(basename "$in")"
    run_group "${keys[@]}"
    info_ratio "spanshift / floor copy ($comp)" span_$comp floor_$comp
    info_ratio "tiffcp / floor copy ($comp)" tiffcp_$comp floor_$comp
    info_ratio "spanshift / tiffcp ($comp)" span_$comp tiffcp_$comp
done
goal "spanshift time / floor copy, uncompressed" span_none floor_none time 1.20 le
goal "spanshift time / floor copy, LZW" span_lzw floor_lzw time 1.05 le
goal "spanshift peak memory / floor copy, uncompressed" span_none floor_none mem 1.05 le
goal "spanshift peak memory / floor copy, LZW" span_lzw floor_lzw mem 1.05 le

# sitepick against the floor read and gdallocationinfo
echo "-- sitepick, $POINTS points, $(basename "$FLT_NONE")"
CMD[pick_m0]="$(q "$SITEPICK") -l $(q "$PTS") -i $(q "$FLT_NONE") -o $(q "$OUT/o_pick.txt") -m 0"
CMD[pick_m2]="$(q "$SITEPICK") -l $(q "$PTS") -i $(q "$FLT_NONE") -o $(q "$OUT/o_pick.txt") -m 2"
OUTFILE[pick_m0]=$OUT/o_pick.txt
OUTFILE[pick_m2]=$OUT/o_pick.txt
CMD[floor_read]="$(q "$FLOOR") read $(q "$FLT_NONE")"
keys=(pick_m0 pick_m2 floor_read)
if [ $HAVE_GDAL = 1 ]; then
    CMD[gdal_loc]="gdallocationinfo -valonly -geoloc $(q "$FLT_NONE") < $(q "$PTS_XY")"
    keys+=(gdal_loc)
fi
run_group "${keys[@]}"
info_ratio "sitepick -m 0 / floor read" pick_m0 floor_read
info_ratio "sitepick -m 2 / floor read" pick_m2 floor_read
info_ratio "sitepick -m 0 / gdallocationinfo" pick_m0 gdal_loc
info_ratio "sitepick -m 2 / gdallocationinfo" pick_m2 gdal_loc
goal "sitepick -m 0 time / floor read" pick_m0 floor_read time 1.10 le
goal "sitepick -m 2 time / floor read" pick_m2 floor_read time 1.10 le
if [ $HAVE_GDAL = 1 ]; then
    goal "sitepick -m 0 time / gdallocationinfo" pick_m0 gdal_loc time 1 lt
    goal "sitepick -m 2 time / gdallocationinfo" pick_m2 gdal_loc time 1 lt
else
    skip_goal "sitepick time / gdallocationinfo" "no gdallocationinfo"
fi

# trendfix against the floor copy
echo "-- trendfix, 15-coefficient model"
CMD[trend_flt]="$(q "$TRENDFIX") -p $(q "$MODEL") -i $(q "$FLT_NONE") -o $(q "$OUT/o_trend.tif")"
CMD[floor_flt]="$(q "$FLOOR") copy $(q "$FLT_NONE") $(q "$OUT/o_floor.tif")"
CMD[trend_fcx]="$(q "$TRENDFIX") -p $(q "$MODEL") -i $(q "$FCX_NONE") -o $(q "$OUT/o_trend.tif")"
CMD[floor_fcx]="$(q "$FLOOR") copy $(q "$FCX_NONE") $(q "$OUT/o_floor.tif")"
OUTFILE[trend_flt]=$OUT/o_trend.tif; OUTFILE[trend_fcx]=$OUT/o_trend.tif
OUTFILE[floor_flt]=$OUT/o_floor.tif; OUTFILE[floor_fcx]=$OUT/o_floor.tif
echo "   $(basename "$FLT_NONE")"
run_group trend_flt floor_flt
echo "   $(basename "$FCX_NONE")"
run_group trend_fcx floor_fcx
goal "trendfix time / floor copy, FLT ${SIZE}x${SIZE}" trend_flt floor_flt time 1.6 le
goal "trendfix time / floor copy, FCX ${FCX_SIZE}x${FCX_SIZE}" trend_fcx floor_fcx time 4.5 le

# ---- summary -----------------------------------------------------------------
echo
echo "== summary (medians of $RUNS runs; load average $LOAD_START at the start, $(load) at the end, $JOBS cores)"
row "goal" "ratio" "cpu" "limit" "result"
echo
printf '%s\n' "${SUMMARY[@]}"

rm -f "$OUT"/o_* "$LOG/time.txt"
if [ "$KEEP" != 1 ]; then
    rm -f "$FLT_NONE" "$FLT_LZW" "$FCX_NONE" "$PTS" "$PTS_XY" "$MODEL"
fi
