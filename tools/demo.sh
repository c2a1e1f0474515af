#!/usr/bin/env bash
# The level-1A program on one synthetic granule: synthesises every input of the granule
# (tools/src/granulesynth.cpp) under OUT/work, runs `unpacka` for AMSU-A, the infrared
# spectrometer with VIS, and HSB, leaves the products in OUT and the status logs in
# OUT/logs/<run>/, prints a summary and checks the products independently
# (tests/demo_check.py).
#
#   tools/demo.sh BUILD OUT [granulesynth options...]
#
# Exit status 0 when every run ended as expected and the check passed. The test suite runs
# the same script (tests/CMakeLists.txt).
set -uo pipefail
build=${1:-build}
out=${2:-out}
shift 2 2>/dev/null || shift $#
mkdir -p "$out"
build=$(cd "$build" && pwd) || exit 1
out=$(cd "$out" && pwd) || exit 1
cd "$(dirname "$0")/.."
src=$(pwd)
work=$out/work

for p in "$build/tools/granulesynth" "$build/l1a/unpacka" "$build/tests/demo_tables"; do
  [ -x "$p" ] || { echo "demo: $p is not built (run 'make build' first)" >&2; exit 1; }
done

t0=$(date +%s.%N)
# Only what this script writes is removed: the work folder, the logs and the products.
rm -rf "$work" "$out/logs"
rm -f "$out"/L1A_*.hdf "$out"/VESK_Engineering_Summary.hdf "$out/runs.txt" "$out/check.txt"
echo "== synthesising the granule"
"$build/tools/granulesynth" --work "$work" --products "$out" --data "$src/data" --granules 1 "$@" || exit 1
t1=$(date +%s.%N)

export PGSMSG=$build/msg
status=0
: >"$out/runs.txt"
while read -r kind name group pcf logs l0 presence; do
  [ "$kind" = run ] || continue
  echo "== unpacka: $name (instrument $group, level-0 files $presence)"
  # Wall seconds, user + system seconds, peak resident kilobytes.
  PGS_PC_INFO_FILE=$pcf /usr/bin/time -o "$work/$name.time" -f "%e %U %S %M" \
    "$build/l1a/unpacka" >"$logs/stdout" 2>"$logs/stderr"
  rc=$?
  # (GNU time puts a line "Command exited with non-zero status N" first when the run fails.)
  read -r wall user sys rss < <(tail -n 1 "$work/$name.time") || { wall=0 user=0 sys=0 rss=0; }
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  echo "run $name $rc $wall $cpu $rss" >>"$out/runs.txt"
  echo "   exit status $rc, $wall s wall, $cpu s CPU, $((rss / 1024)) MB peak"
  grep -h 'FATAL' "$logs/LogStatus" 2>/dev/null | cut -c1-200 | sed 's/^/   /'
done <"$work/granule.txt"
t2=$(date +%s.%N)

echo "== products"
/usr/bin/python3 "$src/tools/demo/summary.py" "$work/granule.txt" "$out/runs.txt" || status=1
echo "== independent check (pyhdf, pyproj, PyEphem)"
"$build/tests/demo_tables" >"$work/tables.tsv" || exit 1
# The full report goes to OUT/check.txt; failures and the verdict are shown here.
/usr/bin/python3 "$src/tests/demo_check.py" "$work/granule.txt" "$out/runs.txt" "$work/tables.tsv" >"$out/check.txt" 2>&1 ||
  status=1
grep -v '^ok ' "$out/check.txt" | grep -v '^-- ' | sed 's/^/   /'
echo "   (every check: $out/check.txt)"
t3=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" \
  'BEGIN { printf "== time: synthesis %.1f s, unpacka runs %.1f s, summary and check %.1f s, total %.1f s\n", b - a, c - b, d - c, d - a }'
exit $status
