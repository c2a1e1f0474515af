#!/usr/bin/env bash
# Level-1A AMSU-A and HSB products of consecutive granules, for the microwave level-1B tests
# and demos: granulesynth and unpacka for each granule, one orbit and a continuous time line.
#
#   tools/mw_granules.sh BUILD OUT GRANULE:SCANSETS...
#     e.g. tools/mw_granules.sh build out/mw 239:2 240:2 1:2
#
# The first granule starts at MW_START (default 2003-06-15T08:41:26Z), each next one where the
# one before it stops. Writes OUT/g<granule>/L1A_AMSU.hdf and L1A_HSB.hdf (inputs under
# OUT/work/g<granule>) and OUT/granules.txt, one line per granule:
#   granule start_utc stop_utc scansets product_dir
# Exit status 0 when every product was written.
set -uo pipefail
build=${1:?build folder}
out=${2:?output folder}
shift 2
[ $# -ge 1 ] || { echo "mw_granules: no granule given" >&2; exit 2; }
mkdir -p "$out"
build=$(cd "$build" && pwd) || exit 1
out=$(cd "$out" && pwd) || exit 1
src=$(cd "$(dirname "$0")/.." && pwd)
export PGSMSG=$build/msg

t0=$(date -u -d "${MW_START:-2003-06-15T08:41:26Z}" +%s) || exit 1
offset=0
: >"$out/granules.txt.tmp"
for item in "$@"; do
  g=${item%%:*}
  n=${item##*:}
  start=$(date -u -d "@$((t0 + offset))" +%Y-%m-%dT%H:%M:%SZ)
  stop=$(date -u -d "@$((t0 + offset + 8 * n))" +%Y-%m-%dT%H:%M:%SZ)
  work=$out/work/g$g
  prod=$out/g$g
  rm -rf "$work" "$prod"
  # The same orbit for every granule: its ascending node stays where the first granule's is.
  "$build/tools/granulesynth" --work "$work" --products "$prod" --data "$src/data" --start "$start" \
    --granules 1 --granule "$g" --scansets "$n" --groups 0,2 --node-offset $((300 + offset)) >/dev/null || exit 1
  for run in amsu hsb; do
    PGS_PC_INFO_FILE=$work/$run.pcf "$build/l1a/unpacka" >/dev/null 2>"$work/$run.stderr" ||
      { echo "mw_granules: unpacka ($run) failed for granule $g" >&2; exit 1; }
  done
  echo "$g $start $stop $n $prod" >>"$out/granules.txt.tmp"
  offset=$((offset + 8 * n))
done
mv "$out/granules.txt.tmp" "$out/granules.txt"
