#!/usr/bin/env bash
# Runs every fuzz target for a time budget and prints each one's executions and findings.
#
#   tests/fuzz/run.sh FUZZ_BUILD (--total SECONDS | --each SECONDS) [--jobs N]
#
# --each gives every target that many seconds, N at a time (default 4; make passes
# the number of cores), from its seeds alone
# (a smoke run: what it finds lands in FUZZ_BUILD/fuzz/smoke, emptied first). --total is the
# wall-clock budget of the whole run on N cores: every target gets the same time, in as many
# rounds of N targets at a time as there are targets. The corpora grow in
# FUZZ_BUILD/fuzz/corpus/<target> from run to run, starting from the seeds.
# A finding (a crash or sanitizer report, an input running longer than 10 s, more than 2 GB
# of memory, a leak) is written to FUZZ_BUILD/fuzz/findings/<target>/ and makes the exit
# status 1; so does a target that cannot run. The targets' output is in FUZZ_BUILD/fuzz/logs.
set -uo pipefail
usage() {
  echo "usage: $0 FUZZ_BUILD (--total SECONDS | --each SECONDS) [--jobs N]" >&2
  exit 2
}
[ $# -ge 3 ] || usage
build=$(cd "$1" && pwd) || exit 2
shift
total=0 each=0 jobs=4
while [ $# -gt 0 ]; do
  case $1 in
    --total) total=$2; shift 2 ;;
    --each) each=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) usage ;;
  esac
done
bin=$build/fuzz
[ -f "$bin/targets.txt" ] || { echo "fuzz: $bin/targets.txt missing (build the fuzz tree first)" >&2; exit 1; }
mapfile -t targets < <(grep -v '^$' "$bin/targets.txt")
n=${#targets[@]}
[ "$jobs" -ge 1 ] || jobs=1
[ "$each" -gt 0 ] || [ "$total" -gt 0 ] || usage
if [ "$each" -gt 0 ]; then
  # The smoke run leaves out the targets with an open finding (tests/fuzz/open_findings.txt:
  # the target, then why); the full run keeps them, so the finding stays in view there.
  open_list=$(dirname "$0")/open_findings.txt
  if [ -f "$open_list" ]; then
    while read -r name why; do
      case $name in ''|'#'*) continue ;; esac
      for i in "${!targets[@]}"; do
        if [ "${targets[$i]}" = "$name" ]; then
          unset 'targets[i]'
          echo "fuzz: $name left out of the smoke run: open finding ($why)"
        fi
      done
    done <"$open_list"
    targets=("${targets[@]}")
    n=${#targets[@]}
  fi
  per=$each
  echo "fuzz: ${n} targets, ${each} s each, ${jobs} at a time"
else
  # The same time for every target (the slow level-0 decoders as long as the quick text
  # readers), in as many rounds of N as the targets need within the budget.
  rounds=$(((n + jobs - 1) / jobs))
  per=$((total / rounds)); [ "$per" -ge 1 ] || per=1
  echo "fuzz: ${n} targets, ${total} s on ${jobs} cores: ${per} s each"
fi

export PGSMSG=$build/msg
export UBSAN_OPTIONS=print_stacktrace=1
# A smaller quarantine of freed memory (use after free is still found within its 16 MB) and
# freshly allocated memory filled only in its first 256 bytes: three times the executions.
export ASAN_OPTIONS=quarantine_size_mb=16:max_malloc_fill_size=256
# The HDF4 library keeps some of its bookkeeping past the end of a read that a reader gives up
# (the fatal end of a run, an exception in the targets): not leaks of ours.
export LSAN_OPTIONS=suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp
mkdir -p "$bin/logs"

run_one() {
  local t=$1
  local corpus=$bin/corpus/$t findings=$bin/findings/$t log=$bin/logs/$t.log
  if [ "$each" -gt 0 ]; then
    corpus=$bin/smoke/$t
    rm -rf "$corpus"
  fi
  mkdir -p "$corpus" "$findings"
  local before
  before=$(find "$findings" -type f | wc -l)
  local start=$SECONDS
  timeout -k 10 $((per + 300)) "$bin/$t" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$build/tests/fuzz/seeds/$t" >"$log" 2>&1
  local rc=$?
  local execs
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$')
  local found=$(($(find "$findings" -type f | wc -l) - before))
  echo "$t $((SECONDS - start)) ${execs:-0} $found $rc" >"$bin/logs/$t.result"
}

for t in "${targets[@]}"; do
  rm -f "$bin/logs/$t.result"
  run_one "$t" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
done
wait

status=0
sum_execs=0 sum_found=0
printf '%-18s %8s %12s %9s %9s  %s\n' target seconds executions "exec/s" findings status
for t in "${targets[@]}"; do
  if [ ! -f "$bin/logs/$t.result" ]; then
    printf '%-18s %8s %12s %9s %9s  %s\n' "$t" - - - - "did not run"
    status=1
    continue
  fi
  read -r _ secs execs found rc <"$bin/logs/$t.result"
  rate=$((execs / (secs > 0 ? secs : 1)))
  state=ok
  if [ "$found" -gt 0 ]; then
    state="FINDINGS in $bin/findings/$t"
    status=1
  elif [ "$rc" -ne 0 ]; then
    state="exit status $rc (see $bin/logs/$t.log)"
    status=1
  fi
  printf '%-18s %8d %12d %9d %9d  %s\n' "$t" "$secs" "$execs" "$rate" "$found" "$state"
  sum_execs=$((sum_execs + execs))
  sum_found=$((sum_found + found))
done
printf '%-18s %8s %12d %9s %9d\n' total "" "$sum_execs" "" "$sum_found"
exit $status
