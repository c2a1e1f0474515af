#!/usr/bin/env bash
# The level-1B programs end to end (called by bench/run.sh; `bench/run.sh BUILD --l1b-only`
# runs only this): three synthetic 45-scan-set granules (the demo's, tools/demo.sh), `unpacka`
# on all of them once, then each level-1B program on the middle granule with both neighbours,
# once to warm up and then REPEAT times in turn with its floor: the time HDF4 alone takes to
# read the same level-1A products and write the same bytes, line by line with the same lines
# per file (bench/l1a/hdf_floor.cpp). The fastest run's wall and CPU seconds, its peak
# resident memory, the level-1A bytes it reads and the bytes it writes are printed beside the
# fastest floor and the ratio.
#
#   bench/l1b/run.sh BUILD [REPEAT]
#
# A program whose product tables are not part of the build yet is listed as not yet writing
# products.
set -uo pipefail
build=$(cd "${1:-build}" && pwd) || exit 1
repeat=${2:-3}
cd "$(dirname "$0")/../.."
src=$(pwd)
status=0
. bench/timing.sh

for p in "$build/tools/granulesynth" "$build/l1a/unpacka" "$build/tests/demo_tables" "$build/bench/hdf_floor"; do
  [ -x "$p" ] || { echo "bench: $p is not built" >&2; exit 1; }
done
dir=$build/bench-l1b
rm -rf "$dir"
mkdir -p "$dir"
echo "== level-1B programs on the middle of three granules (fastest of $repeat runs each)"
"$build/tools/granulesynth" --work "$dir/work" --products "$dir" --data "$src/data" --granules 3 >/dev/null || exit 1
"$build/tests/demo_tables" >"$dir/work/tables.tsv" || exit 1
export PGSMSG=$build/msg
folders=()
while read -r kind number _ _ folder _; do
  [ "$kind" = granule ] || continue
  folders+=("$folder")
  while read -r rkind name _ pcf _; do
    [ "$rkind" = run ] || continue
    PGS_PC_INFO_FILE=$pcf "$build/l1a/unpacka" </dev/null >/dev/null 2>&1 ||
      { echo "bench: unpacka $name of granule $number failed" >&2; exit 1; }
  done <"$folder/granule.txt"
done <"$dir/work/series.txt"
middle=${folders[1]}
middle_products=$(awk '$1 == "granule" { n++ } n == 2 { print $6; exit }' "$dir/work/series.txt")
scansets=$(awk '$1 == "scansets" { print $2 }' "$middle/granule.txt")

# Lines of a product of the tables (logical identifier), in the granule.
lines_of() {
  awk -F'\t' -v l="$1" -v n="$scansets" '$1 == "product" && $2 == l { print n * $4 }' "$dir/work/tables.tsv"
}
# The level-1A products each program reads whole: of the three granules (the calibration
# products; the microwave products) and of the current granule only (the science products,
# read line by line; of the neighbours' only their granule numbers are looked up).
declare -A reads_all=([infraca]="7111" [lumica]="7113" [micraca]="7120" [humica]="7122")
declare -A reads_current=([infraca]="7121" [lumica]="7123" [micraca]="" [humica]="")

printf '%-8s %7s %7s %8s %8s %9s %8s %8s %7s %7s\n' program "wall s" "CPU s" "peak MB" "read MB" "written MB" \
  "floor s" "floor CPU" ratio "CPU rat"
while read -r kind name _ pcf logs; do
  [ "$kind" = l1brun ] || continue
  program=$(cd "$build" && ls l1b*/"$name" 2>/dev/null | head -n 1)
  if [ -z "$program" ]; then
    echo "$name: not built"
    status=1
    continue
  fi
  outputs=()
  built=1
  while read -r k run lid path; do
    [ "$k" = l1bproduct ] && [ "$run" = "$name" ] || continue
    outputs+=("$lid:$path")
    [ -n "$(lines_of "$lid")" ] || built=0
  done <"$middle/granule.txt"
  if [ $built = 0 ]; then
    echo "$name: writes no level-1B product yet (its product tables are not in this build)"
    continue
  fi
  # A first run makes the products whose sizes the floor writes (and warms the file cache).
  PGS_PC_INFO_FILE=$pcf "$build/$program" </dev/null >/dev/null 2>&1
  rc=$?
  if [ $rc != 0 ]; then
    echo "bench: $name ended with status $rc (see $logs/LogStatus)" >&2
    status=1
    continue
  fi
  # What the floor reads: the level-1A inputs of the run's process-control file that the
  # program reads; what it writes: each product's bytes in its lines.
  args=()
  for lid in ${reads_all[$name]} ${reads_current[$name]}; do
    n=$(lines_of "$lid")
    current=0
    [[ " ${reads_current[$name]} " == *" $lid "* ]] && current=1
    while IFS='|' read -r plid file folder _; do
      [ "$plid" = "$lid" ] && { [ $current = 0 ] || [ "$folder" = "$middle_products" ]; } &&
        args+=(--read "$n:$folder/$file")
    done < <(awk '/^\?/ { s = $0 } s ~ /PRODUCT INPUT FILES/ && /^[0-9]/' "$pcf")
  done
  bytes=0
  for o in "${outputs[@]}"; do
    size=$(stat -c %s "${o#*:}")
    bytes=$((bytes + size))
    args+=("$(lines_of "${o%%:*}"):$size")
  done
  # The program and its floor in turns, so that both meet the same load of the machine; the
  # fastest of each.
  best=""
  best_cpu=""
  floor_wall=""
  floor_cpu=""
  for ((i = 1; i <= repeat; i++)); do
    run_timed "$dir/$name.time" env PGS_PC_INFO_FILE="$pcf" "$build/$program"
    rc=$?
    if [ $rc != 0 ]; then
      echo "bench: $name ended with status $rc (see $logs/LogStatus)" >&2
      status=1
      continue 2
    fi
    is_less "${timed%% *}" "${best%% *}" && best=$timed
    cpu=$(awk -v l="$timed" 'BEGIN { split(l, w, " "); printf "%.3f", w[2] + w[3] }')
    is_less "$cpu" "$best_cpu" && best_cpu=$cpu
    read -r _ _ f fc read_bytes < <("$build/bench/hdf_floor" "$dir" --repeat 1 "${args[@]}" </dev/null)
    is_less "$f" "$floor_wall" && floor_wall=$f
    is_less "$fc" "$floor_cpu" && floor_cpu=$fc
  done
  read -r wall user sys rss <<<"$best"
  awk -v n="$name" -v w="$wall" -v c="$best_cpu" -v r="$rss" -v rb="${read_bytes:-0}" -v b="$bytes" \
      -v f="${floor_wall:-0}" -v fc="${floor_cpu:-0}" 'BEGIN {
    printf "%-8s %7.2f %7.2f %8.1f %8.1f %9.1f %8.3f %8.3f %7.1f %7.1f\n", n, w, c, r / 1024, rb / 1e6, b / 1e6,
           f, fc, (f > 0 ? w / f : 0), (fc > 0 ? c / fc : 0) }'
done <"$middle/granule.txt"
echo "(wall seconds and CPU seconds of the whole run, the fastest of each; floor: HDF4 alone reading the same"
echo " level-1A products and writing the same bytes, line by line; ratio = wall / floor wall, CPU ratio ="
echo " CPU / floor CPU)"
exit $status
