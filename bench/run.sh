#!/usr/bin/env bash
# The benchmarks (`make bench`):
#  1. every Google Benchmark program of the build (BUILD/bench/*_bench);
#  2. the level-1A program end to end: one synthetic 45-scan-set granule (the demo's,
#     tools/src/granulesynth.cpp), each `unpacka` run (AMSU-A, infrared with VIS, HSB) timed
#     REPEAT times in turn with its floor: the time HDF4 alone takes to write the same bytes in
#     the same number of lines per file (bench/l1a/hdf_floor.cpp). The fastest wall and the
#     fastest CPU seconds of each, the run's peak resident memory and product bytes, and the
#     ratios wall / floor wall and CPU / floor CPU are printed. The program runs on the threads
#     SOUNDER_THREADS gives (without it, one a processor);
#  3. the level-1B programs end to end on the middle of three granules, each beside its floor
#     (bench/l1b/run.sh);
#  4. the level-2 program on the middle granule of the demo's series, per granule and per
#     field of regard, in the demo's run mode and with every stage on (bench/l2/run.sh; the
#     series of the last `make demo` in out/, else a demo of its own).
#
#   bench/run.sh BUILD [--repeat N] [--l1a-only | --l1b-only | --l2-only]
set -uo pipefail
build=${1:-build}
shift $(($# > 0 ? 1 : 0))
repeat=3
l1a_only=0
l1b_only=0
l2_only=0
while [ $# -gt 0 ]; do
  case $1 in
    --repeat) repeat=$2; shift 2 ;;
    --l1a-only) l1a_only=1; shift ;;
    --l1b-only) l1b_only=1; shift ;;
    --l2-only) l2_only=1; shift ;;
    *) echo "usage: bench/run.sh BUILD [--repeat N] [--l1a-only | --l1b-only | --l2-only]" >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd) || exit 1
cd "$(dirname "$0")/.."
src=$(pwd)
status=0
. bench/timing.sh

# The level-2 benchmark times the series of the last `make demo` (out/) when there is one.
l2_opts=()
[ -f out/work/series.txt ] && l2_opts=(--demo out)
if [ $l2_only = 1 ]; then
  bench/l2/run.sh "$build" "$repeat" "${l2_opts[@]}"
  exit $?
fi
if [ $l1b_only = 1 ]; then
  bench/l1b/run.sh "$build" "$repeat"
  exit $?
fi

if [ $l1a_only = 0 ]; then
  for b in "$build"/bench/*_bench; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" || status=1
  done
fi

echo "== level-1A program on one granule ($repeat runs each, in turn with its floor)"
for p in "$build/tools/granulesynth" "$build/l1a/unpacka" "$build/tests/demo_tables" "$build/bench/hdf_floor"; do
  [ -x "$p" ] || { echo "bench: $p is not built" >&2; exit 1; }
done
dir=$build/bench-l1a
rm -rf "$dir"
mkdir -p "$dir"
"$build/tools/granulesynth" --work "$dir/work" --products "$dir" --data "$src/data" --granules 1 >/dev/null || exit 1
"$build/tests/demo_tables" >"$dir/work/tables.tsv" || exit 1
scansets=$(awk '$1 == "scansets" { print $2 }' "$dir/work/granule.txt")
export PGSMSG=$build/msg

threads=${SOUNDER_THREADS:-$(nproc)}
echo "(unpacka on $threads thread(s): SOUNDER_THREADS=${SOUNDER_THREADS:-unset})"
printf '%-5s %7s %7s %8s %9s %8s %9s %7s %7s\n' run "wall s" "CPU s" "peak MB" "written MB" "floor s" "floor CPU" \
  ratio "CPU rat"
while read -r kind name group pcf logs l0 presence; do
  [ "$kind" = run ] || continue
  products=()
  while read -r k run _ path; do
    [ "$k" = product ] && [ "$run" = "$name" ] && products+=("$path")
  done <"$dir/work/granule.txt"
  # The program and its floor in turns, so that both meet the same load of the machine; the
  # fastest of each. Each run of the program starts without the products of the run before,
  # as the floor starts without its files (freeing the old files' pages would otherwise count
  # in the run's time).
  best=""
  best_cpu=""
  floor_wall=""
  floor_cpu=""
  items=()
  for ((i = 1; i <= repeat; i++)); do
    rm -f "${products[@]}"
    run_timed "$dir/$name.time" env PGS_PC_INFO_FILE="$pcf" "$build/l1a/unpacka"
    rc=$?
    if [ $rc != 0 ]; then
      echo "bench: unpacka $name ended with status $rc (see $logs/LogStatus)" >&2
      status=1
      continue 2
    fi
    is_less "${timed%% *}" "${best%% *}" && best=$timed
    cpu=$(awk -v l="$timed" 'BEGIN { split(l, w, " "); printf "%.3f", w[2] + w[3] }')
    is_less "$cpu" "$best_cpu" && best_cpu=$cpu
    if [ $i = 1 ]; then
      # Bytes and lines of each product of the run, for the floor.
      bytes=0
      while read -r k run lid path; do
        [ "$k" = product ] && [ "$run" = "$name" ] || continue
        size=$(stat -c %s "$path")
        lps=$(awk -F'\t' -v l="$lid" '$1 == "product" && $2 == l { print $4 }' "$dir/work/tables.tsv")
        bytes=$((bytes + size))
        items+=("$((scansets * ${lps:-3})):$size")
      done <"$dir/work/granule.txt"
    fi
    read -r _ _ f fc _ < <("$build/bench/hdf_floor" "$dir" --repeat 1 "${items[@]}" </dev/null)
    is_less "$f" "$floor_wall" && floor_wall=$f
    is_less "$fc" "$floor_cpu" && floor_cpu=$fc
  done
  read -r wall user sys rss <<<"$best"
  awk -v n="$name" -v w="$wall" -v c="$best_cpu" -v r="$rss" -v b="$bytes" -v f="${floor_wall:-0}" \
      -v fc="${floor_cpu:-0}" 'BEGIN {
    printf "%-5s %7.2f %7.2f %8.1f %9.1f %8.3f %9.3f %7.1f %7.1f\n", n, w, c, r / 1024, b / 1e6, f, fc,
           (f > 0 ? w / f : 0), (fc > 0 ? c / fc : 0) }'
done <"$dir/work/granule.txt"
echo "(wall seconds and CPU seconds of the whole run, the fastest of each; floor: HDF4 alone writing the same"
echo " bytes in the same lines; ratio = wall / floor wall, CPU ratio = CPU / floor CPU)"

if [ $l1a_only = 0 ]; then
  bench/l1b/run.sh "$build" "$repeat" || status=1
  bench/l2/run.sh "$build" "$repeat" "${l2_opts[@]}" || status=1
fi
exit $status
