#!/usr/bin/env bash
# Runs every fuzz target for a time budget and prints each one's executions and findings.
#
#   tests/fuzz/run.sh FUZZ_BUILD (--total SECONDS | --each SECONDS) [--jobs N]
#
# --each gives every target that many seconds, N at a time (default 4). --total is the
# wall-clock budget of the whole run on N cores: every target gets at least half of an even
# share of the N x SECONDS core-seconds; the rest goes to the targets in proportion to the
# executions per second each made in the last --total run (FUZZ_BUILD/fuzz/rates.txt; evenly
# when there is none), no target more than SECONDS. The longest shares start first. The
# corpora grow in FUZZ_BUILD/fuzz/corpus/<target> from run to run, starting from the seeds.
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
declare -A secs_of
if [ "$each" -gt 0 ]; then
  for t in "${targets[@]}"; do secs_of[$t]=$each; done
  order=("${targets[@]}")
  echo "fuzz: ${n} targets, ${each} s each, ${jobs} at a time"
else
  # Shares of the core-seconds: the floor, then the rest by the last run's speeds, capped at
  # the budget (what a cap leaves over goes round again).
  rates=$bin/rates.txt
  while read -r t s; do secs_of[$t]=$s; done < <(
    for t in "${targets[@]}"; do
      r=$(awk -v t="$t" '$1 == t { print $2 }' "$rates" 2>/dev/null)
      echo "$t ${r:-1}"
    done | awk -v total="$total" -v jobs="$jobs" -v n="$n" '
      { name[NR] = $1; rate[NR] = ($2 > 0 ? $2 : 1) }
      END {
        floor = int(total * jobs / n / 2); if (floor < 1) floor = 1
        left = total * jobs - floor * n
        for (i = 1; i <= n; i++) { share[i] = floor; open_[i] = 1 }
        for (round = 0; round < n && left > 0.5; round++) {
          sum = 0
          for (i = 1; i <= n; i++) if (open_[i]) sum += rate[i]
          if (sum <= 0) break
          given = 0
          for (i = 1; i <= n; i++) {
            if (!open_[i]) continue
            add = left * rate[i] / sum
            if (share[i] + add >= total) { add = total - share[i]; open_[i] = 0 }
            share[i] += add; given += add
          }
          left -= given
        }
        for (i = 1; i <= n; i++) printf "%s %d\n", name[i], share[i]
      }')
  mapfile -t order < <(for t in "${targets[@]}"; do echo "${secs_of[$t]} $t"; done | sort -rn | awk '{ print $2 }')
  echo "fuzz: ${n} targets, ${total} s on ${jobs} cores; seconds per target:"
  for t in "${order[@]}"; do printf ' %s %s' "$t" "${secs_of[$t]}"; done
  echo
fi

export PGSMSG=$build/msg
export UBSAN_OPTIONS=print_stacktrace=1
# A smaller quarantine of freed memory (use after free is still found within its 16 MB) and
# freshly allocated memory filled only in its first 256 bytes: three times the executions.
export ASAN_OPTIONS=quarantine_size_mb=16:max_malloc_fill_size=256
mkdir -p "$bin/logs"

run_one() {
  local t=$1
  local corpus=$bin/corpus/$t findings=$bin/findings/$t log=$bin/logs/$t.log
  mkdir -p "$corpus" "$findings"
  local before
  before=$(find "$findings" -type f | wc -l)
  local start=$SECONDS
  local per=${secs_of[$t]}
  timeout -k 10 $((per + 300)) "$bin/$t" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$build/tests/fuzz/seeds/$t" >"$log" 2>&1
  local rc=$?
  local execs
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$')
  local found=$(($(find "$findings" -type f | wc -l) - before))
  echo "$t $((SECONDS - start)) ${execs:-0} $found $rc" >"$bin/logs/$t.result"
}

for t in "${order[@]}"; do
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
# The speeds of a --total run share the next one's budget.
if [ "$total" -gt 0 ]; then
  for t in "${targets[@]}"; do
    [ -f "$bin/logs/$t.result" ] || continue
    read -r _ secs execs _ _ <"$bin/logs/$t.result"
    echo "$t $((execs / (secs > 0 ? secs : 1)))"
  done >"$bin/rates.txt"
fi
exit $status
