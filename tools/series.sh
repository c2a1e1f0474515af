#!/usr/bin/env bash
# The level-1A program on a series of consecutive synthetic granules: synthesises every
# input of the series (tools/src/granulesynth.cpp) under OUT/work, runs `unpacka` for
# AMSU-A, the infrared spectrometer with VIS, and HSB on every granule, leaves each
# granule's products in OUT/g<NNN>/ with the status logs in OUT/g<NNN>/logs/<run>/, and
# checks them: every run ended with 0, every line of every product is in the state
# "process", the granules follow one another in time and number (tests/series_check.py);
# the level-1A counts and calibration inputs equal the radiometric model's truth and the
# truth is consistent with the calibration equations (tests/truth_check.py); the level-1B
# input files read back as their layouts say and agree with the truth
# (tests/level1b_inputs_check.py). Each granule's folder holds one process-control file per
# level-1B run (infraca, lumica, micraca, humica) with its neighbours' level-1A products.
#
#   tools/series.sh BUILD OUT [granulesynth options...]
#
# Without options the series is three granules of 45 scan sets across midnight, numbered
# 239, 240 and 1, on an orbit whose ascending node falls in the middle granule (options
# given here come after these and replace them).
#
# Exit status 0 when every run ended with 0 and the check passed.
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

for p in "$build/tools/granulesynth" "$build/l1a/unpacka"; do
  [ -x "$p" ] || { echo "series: $p is not built (run 'make build' first)" >&2; exit 1; }
done

# Only what this script writes is removed: the work folder, the granule folders, the lists.
rm -rf "$work" "$out"/g[0-9][0-9][0-9]
rm -f "$out/runs.txt" "$out/check.txt"
echo "== synthesising the series"
"$build/tools/granulesynth" --work "$work" --products "$out" --data "$src/data" --granules 3 \
  --start 2003-06-15T23:48:06Z --granule 239 --node-offset -540 --ltan 14.5 "$@" || exit 1

export PGSMSG=$build/msg
: >"$out/runs.txt"
while read -r kind number _ _ dir _; do
  [ "$kind" = granule ] || continue
  while read -r rkind name group pcf logs _ presence; do
    [ "$rkind" = run ] || continue
    PGS_PC_INFO_FILE=$pcf "$build/l1a/unpacka" >"$logs/stdout" 2>"$logs/stderr"
    rc=$?
    echo "run $number $name $rc" >>"$out/runs.txt"
    echo "   granule $number, unpacka $name (instrument $group, level-0 files $presence): exit status $rc"
    grep -h 'FATAL' "$logs/LogStatus" 2>/dev/null | cut -c1-200 | sed 's/^/   /'
  done <"$dir/granule.txt"
done <"$work/series.txt"

echo "== check (pyhdf, numpy)"
/usr/bin/python3 "$src/tests/series_check.py" "$work/series.txt" "$out/runs.txt" >"$out/check.txt" 2>&1
status=$?
/usr/bin/python3 "$src/tests/truth_check.py" "$work" "$out" >>"$out/check.txt" 2>&1 || status=1
if ls "$work"/g*/infraca.pcf >/dev/null 2>&1; then
  /usr/bin/python3 "$src/tests/level1b_inputs_check.py" "$work" >>"$out/check.txt" 2>&1 || status=1
fi
grep -v '^ok ' "$out/check.txt" | sed 's/^/   /'
echo "   (every check: $out/check.txt)"
exit $status
