#!/usr/bin/env bash
# The level-1A products of one thread and of several are the same bytes: one short synthetic
# granule (tools/src/granulesynth.cpp), the `unpacka` run of each instrument group with
# SOUNDER_THREADS=1 and again with SOUNDER_THREADS=4, at print level 2, each run's products
# and status log compared with tests/same_products.py (the run tag of the inventory metadata,
# the log's time stamps and the phase timers' seconds aside).
#
#   tests/threads_check.sh BUILD OUT [SYNTH_BUILD]
#
# SYNTH_BUILD is the build whose granulesynth makes the granule (default BUILD): the
# ThreadSanitizer build runs its own `unpacka` on a granule of the ordinary build's making.
# Exit status 0 when every run ended with status 0 and every pair is the same.
set -uo pipefail
build=$(cd "${1:?usage: tests/threads_check.sh BUILD OUT [SYNTH_BUILD]}" && pwd) || exit 1
mkdir -p "${2:?usage: tests/threads_check.sh BUILD OUT [SYNTH_BUILD]}"
out=$(cd "$2" && pwd) || exit 1
synth=$(cd "${3:-$build}" && pwd) || exit 1
cd "$(dirname "$0")/.."
src=$(pwd)
for p in "$synth/tools/granulesynth" "$build/l1a/unpacka"; do
  [ -x "$p" ] || { echo "threads_check: $p is not built" >&2; exit 1; }
done

rm -rf "$out/work" "$out/logs" "$out"/threads-* "$out"/*.hdf
"$synth/tools/granulesynth" --work "$out/work" --products "$out" --data "$src/data" --granules 1 --scansets 3 \
  >/dev/null || exit 1
export PGSMSG=$build/msg
status=0
while read -r kind name group pcf logs _; do
  [ "$kind" = run ] || continue
  # Print level 2: the footprints' own messages too (their terrain over the model's edges).
  sed -i 's/^1003|param|.*/1003|param|2/' "$pcf"
  for threads in 1 4; do
    dir=$out/threads-$threads/$name
    mkdir -p "$dir"
    rm -f "$logs/LogStatus"
    SOUNDER_THREADS=$threads PGS_PC_INFO_FILE=$pcf "$build/l1a/unpacka" </dev/null >"$dir/stdout" 2>&1
    rc=$?
    if [ $rc != 0 ]; then
      echo "unpacka $name (instrument $group) on $threads threads ended with status $rc (see $dir)"
      status=1
    fi
    awk -v n="$name" '$1 == "product" && $2 == n { print $4 }' "$out/work/granule.txt" | xargs -r mv -t "$dir"
    cp "$logs/LogStatus" "$dir/" 2>/dev/null
  done
  echo "== $name: 1 thread against 4"
  /usr/bin/python3 tests/same_products.py "$out/threads-1/$name" "$out/threads-4/$name" || status=1
done <"$out/work/granule.txt"
exit $status
