#!/usr/bin/env bash
# The level-2 data kit trained on all the instrument's channels, once per build tree: trains
# into DIR (`l2kit train --channels all`) unless DIR already holds a training by the build's
# current l2kit (its report newer than the program). The demo's infrared truth scenes and
# the tests that make them share it (CTest fixture "l2kit_trained"); a lock keeps two of them
# from training at once.
#
#   tools/l2kit_trained.sh BUILD DIR [l2kit train options...]
#
# Prints the seconds spent ("l2kit_trained: reused DIR" or "l2kit_trained: trained DIR in S s").
set -uo pipefail
build=${1:?usage: tools/l2kit_trained.sh BUILD DIR [l2kit train options]}
dir=${2:?usage: tools/l2kit_trained.sh BUILD DIR [l2kit train options]}
shift 2
l2kit=$build/tools/l2kit
[ -x "$l2kit" ] || { echo "l2kit_trained: $l2kit is not built" >&2; exit 1; }
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9
if [ -f "$dir/report.txt" ] && [ "$dir/report.txt" -nt "$l2kit" ]; then
  echo "l2kit_trained: reused $dir"
  exit 0
fi
rm -rf "$dir"
t0=$(date +%s.%N)
if ! "$l2kit" train --dir "$dir" --channels all "$@" >"$dir.log" 2>&1; then
  echo "l2kit_trained: training failed (log: $dir.log)" >&2
  rm -f "$dir/report.txt"
  exit 1
fi
awk -v a="$t0" -v b="$(date +%s.%N)" -v d="$dir" 'BEGIN { printf "l2kit_trained: trained %s in %.1f s\n", d, b - a }'
