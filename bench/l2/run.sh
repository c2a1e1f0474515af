#!/usr/bin/env bash
# The level-2 program end to end (called by bench/run.sh; `bench/run.sh BUILD --l2-only` runs
# only this): `profila` on the middle granule of the demo's series (tools/demo.sh, the truth
# scenes of the level-2 data kit), REPEAT times after one run to warm up, on one processor
# (taskset), once for each run mode asked for: run parameter 1005 of the demo's
# process-control file replaced. The fastest run's wall and CPU seconds per granule and per
# field of regard, its peak resident memory, the time one granule of 1,350 fields of regard
# would take on one core at that rate, and the largest segments of the run's own timing
# table (timer_start_/timer_end_, in its status log: CPU and wall seconds and their shares).
# Beside each, its floor: the time HDF4 alone takes to read the level-1B products the run reads
# and to write the bytes of its level-2 products in the same lines (bench/l1a/hdf_floor.cpp,
# in turn with the program's runs, the fastest of each). Where perf is at hand, one more run
# under `perf record` gives the processor's share by function: the forward model's own code
# (set-up, predictors, optical depths, transmittances, radiances, microwave absorption), the
# maths library, HDF, and the kernel (mostly the floating-point exception traps, each of which
# costs the program two signals).
#
#   bench/l2/run.sh BUILD [REPEAT] [--demo OUT] [--modes M,M,...]
#
# --demo OUT takes the series of a finished `make demo` (OUT/work); without it the demo is
# run into BUILD/bench-l2/demo first. --modes: the run modes (default "0,23": the demo's mode,
# and every retrieval stage switched on: microwave-only 0x1, first guess 0x2, final 0x4,
# initial 0x10).
set -uo pipefail
build=$(cd "${1:-build}" && pwd) || exit 1
shift $(($# > 0 ? 1 : 0))
repeat=3
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  repeat=$1
  shift
fi
demo=""
modes="0,23"
while [ $# -gt 0 ]; do
  case $1 in
    --demo) demo=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    *) echo "usage: bench/l2/run.sh BUILD [REPEAT] [--demo OUT] [--modes M,M,...]" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/../.."
src=$(pwd)
. bench/timing.sh

profila=$build/l2/driver/profila
floor=$build/bench/hdf_floor
for p in "$profila" "$floor"; do
  [ -x "$p" ] || { echo "bench: $p is not built" >&2; exit 1; }
done
dir=$build/bench-l2
mkdir -p "$dir"
if [ -z "$demo" ]; then
  demo=$dir/demo
  echo "== the demo's series for the level-2 benchmark (tools/demo.sh into $demo)"
  "$src/tools/demo.sh" "$build" "$demo" >"$dir/demo.log" 2>&1 ||
    echo "   (the demo ended with a failed check; its level-2 run is timed all the same: $dir/demo.log)"
fi
demo=$(cd "$demo" && pwd) || exit 1
series=$demo/work/series.txt
[ -f "$series" ] || { echo "bench: $series missing (no demo series)" >&2; exit 1; }
# The middle granule's folder and its level-2 process-control file (tools/demo.sh writes it).
middle=$(awk '$1 == "granule" { d[n++] = $5 } END { if (n >= 3) print d[int(n / 2)] }' "$series")
pcf=$middle/profila.pcf
[ -f "$pcf" ] || { echo "bench: $pcf missing (the demo made no level-2 run)" >&2; exit 1; }
export PGSMSG=$build/msg

cpu=$(taskset -pc $$ 2>/dev/null | awk -F': ' '{ split($2, a, /[,-]/); print a[1] }')
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${cpu:-0}")
echo "== level-2 program on the middle granule ($repeat runs each after one to warm up, one processor)"
printf '%-5s %7s %7s %7s %8s %8s %11s %8s %9s %7s %8s\n' mode "fields" "wall s" "CPU s" "peak MB" "ms/field" \
  "1350 fields" "floor s" "floor CPU" "CPU rat" "status"
status=0
IFS=, read -ra mode_list <<<"$modes"
for mode in "${mode_list[@]}"; do
  run=$dir/mode$mode
  rm -rf "$run"
  mkdir -p "$run/out" "$run/logs"
  # The demo's run with run mode MODE, its products and logs here, and the formats of the
  # kit's start-up files that the demo's run mode does not read (run parameters 3xxxx of the
  # kit's process-control files) where the demo's file lacks them.
  cat "$build"/l2kit-startup/*/*.pcf 2>/dev/null | grep -E '^3[0-9]{4}[|]' | sort -u >"$run/formats.txt"
  awk -F'|' -v OFS='|' -v mode="$mode" -v out="$run/out" -v logs="$run/logs" '
    FNR == NR { extra[$1] = $0; next }
    /^\?/ && section ~ /USER DEFINED/ { for (k in extra) if (!(k in seen)) print extra[k] }
    /^\?/ { section = $0 }
    section ~ /USER DEFINED/ { seen[$1] = 1 }
    section ~ /USER DEFINED/ && $1 == 1005 { $3 = mode }
    NF >= 7 && section ~ /PRODUCT OUTPUT FILES/ { $3 = out }
    NF >= 7 && section ~ /SUPPORT OUTPUT FILES/ { $3 = logs }
    { print }' "$run/formats.txt" "$pcf" >"$run/profila.pcf"
  best=""
  best_cpu=""
  floor_wall=""
  floor_cpu=""
  floor_args=()
  rc=0
  for ((i = 0; i <= repeat; i++)); do
    rm -f "$run"/out/* "$run"/logs/Log*
    run_timed "$run/time" env PGS_PC_INFO_FILE="$run/profila.pcf" "${pin[@]}" "$profila"
    rc=$?
    [ $rc = 0 ] || break
    if [ $i = 0 ]; then
      # The warm-up run made the products whose sizes the floor writes: the level-1B inputs
      # of the run (the middle granule's four and the neighbours' microwave ones) read line
      # by line (AMSU-A 45 lines, the others 135), each product written in one line per
      # scan set.
      while IFS='|' read -r lid file folder _; do
        case $lid in
          7210 | 6300 | 6310) floor_args+=(--read "45:$folder/$file") ;;
          7211 | 7212 | 7213 | 6302 | 6312) floor_args+=(--read "135:$folder/$file") ;;
        esac
      done < <(awk '/^\?/ { s = $0 } s ~ /PRODUCT INPUT FILES/ && /^[0-9]/' "$run/profila.pcf")
      for o in "$run"/out/L2_*.hdf; do
        [ -f "$o" ] && floor_args+=("45:$(stat -c %s "$o")")
      done
      continue
    fi
    read -r _ _ f fc _ < <("${pin[@]}" "$floor" "$run" --repeat 1 "${floor_args[@]}" </dev/null)
    is_less "$f" "$floor_wall" && floor_wall=$f
    is_less "$fc" "$floor_cpu" && floor_cpu=$fc
    c=$(awk -v l="$timed" 'BEGIN { split(l, w, " "); printf "%.3f", w[2] + w[3] }')
    if is_less "$c" "$best_cpu"; then
      best_cpu=$c
      best=$timed
      cp "$run/logs/LogStatus" "$run/LogStatus.best" 2>/dev/null
    fi
  done
  if [ $rc != 0 ]; then
    printf '%-5s %7s %7s %7s %8s %8s %11s %8s %9s %7s %8s\n' "$mode" - - - - - - - - - "exit $rc"
    grep -h FATAL "$run/logs/LogStatus" 2>/dev/null | head -n 3 | cut -c1-160 | sed 's/^/      /'
    status=1
    continue
  fi
  # Fields of regard the run processed: the granule's scan sets x 30 (its level-2 standard
  # product's class-0 field num_scansets, read back through the status log's summary would need
  # our code; the demo's granule.txt states the scan sets).
  scansets=$(awk '$1 == "scansets" { print $2; exit }' "$middle/granule.txt")
  fields=$((${scansets:-45} * 30))
  read -r wall _ _ rss <<<"$best"
  awk -v m="$mode" -v n="$fields" -v w="$wall" -v c="$best_cpu" -v r="$rss" -v f="${floor_wall:-0}" \
      -v fc="${floor_cpu:-0}" 'BEGIN {
    printf "%-5s %7d %7.2f %7.2f %8.1f %8.2f %10.1fs %8.3f %9.3f %7.0f %8s\n", m, n, w, c, r / 1024, 1000 * c / n,
           1350 * c / n, f, fc, (fc > 0 ? c / fc : 0), "ok" }'
  # The run's own timing table (timer_print in its status log): the segments with the most
  # CPU time ("Level 2 Exec (MISC)" is what no other segment holds).
  echo "      largest segments of mode $mode ($run/LogStatus.best):"
  python3 - "$run/LogStatus.best" <<'PY' | sed 's/^/      /'
import re, sys
row = re.compile(r"TIMER_ROW timer_print: (.+?)\s+(\d+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s*$")
rows = []
for line in open(sys.argv[1], errors="replace"):
    m = row.search(line)
    if m:
        rows.append((m.group(1).strip(), int(m.group(2)), float(m.group(3)), float(m.group(4)), float(m.group(6)),
                     float(m.group(7))))
rows.sort(key=lambda r: -r[2])
print(f"{'segment':34s} {'calls':>6s} {'CPU s':>8s} {'%cpu':>6s} {'wall s':>7s} {'%clk':>6s}")
for r in rows[:8]:
    print(f"{r[0][:34]:34s} {r[1]:6d} {r[2]:8.3f} {r[3]:6.1f} {r[4]:7.0f} {r[5]:6.1f}")
if not rows:
    print("(no timing table in the status log)")
PY
  # The processor's share by function, from one more run under perf (not timed).
  if command -v perf >/dev/null; then
    rm -f "$run"/out/* "$run"/logs/Log*
    if env PGS_PC_INFO_FILE="$run/profila.pcf" perf record -q -F 999 -o "$run/perf.data" "${pin[@]}" "$profila" \
         >/dev/null 2>&1; then
      echo "      processor share by function of mode $mode (perf, $run/perf.data):"
      perf report -i "$run/perf.data" --no-children --sort dso,sym --stdio 2>/dev/null |
        python3 "$src/bench/l2/shares.py" | sed 's/^/      /'
    fi
  fi
done
echo "(one processor; CPU = user + system seconds of the fastest run; 1350 fields: the CPU seconds one granule"
echo " of 1,350 fields of regard takes at this rate; the target is 120 s, a third of the granule's real time;"
echo " floor: HDF4 alone reading the same level-1B products and writing the same bytes, line by line;"
echo " CPU rat = CPU / floor CPU)"
exit $status
