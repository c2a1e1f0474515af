# Timing of whole program runs, shared by the benchmark scripts (sourced).

# run_timed FILE COMMAND...: runs the command with no standard input and its output
# discarded, its resources measured into FILE; sets `timed` to "WALL USER SYS PEAK_KB"
# (seconds, kilobytes) and returns the command's exit status.
run_timed() {
  local file=$1 t0 t1 rc
  shift
  t0=$EPOCHREALTIME
  /usr/bin/time -o "$file" -f "%U %S %M" "$@" </dev/null >/dev/null 2>&1
  rc=$?
  t1=$EPOCHREALTIME
  # (GNU time puts a line "Command exited with non-zero status N" first when the run fails.)
  timed="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }') $(tail -n 1 "$file")"
  return $rc
}

# is_less A B: whether the number A is below B, or B is empty.
is_less() { [ -z "$2" ] || awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
