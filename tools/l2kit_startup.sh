#!/usr/bin/env bash
# The level-2 start-up files of a trained data kit, once per kit: the initial retrieval's
# regression files (`l2reg` into DIR/reg, with its namelist groups), the kit's climatology
# (`l2kit clim`), day and night scenes with their simulations (`l2kit truth`, `l2sim`), and
# from them the control namelist file, the clear-scene coefficients and the final
# retrieval's files (`l2kitinputs` into DIR/startup; its 2061 carries the regression's
# groups). Made again unless DIR/done is newer than the kit's report and the programs.
# The demo lists DIR/reg and DIR/startup in the level-2 process-control file
# (tools/l2pcf.py --inputs).
#
#   tools/l2kit_startup.sh BUILD KIT DIR
#
# The sizes are the demo's (about two minutes on the whole channel set): 150 training and 30
# held-out regression states per set with 60 scores, 2 granules of 5 scan sets for the day and the night
# scenes. Prints the seconds spent ("l2kit_startup: reused DIR" or "... made DIR in S s").
set -uo pipefail
build=${1:?usage: tools/l2kit_startup.sh BUILD KIT DIR}
kit=${2:?usage: tools/l2kit_startup.sh BUILD KIT DIR}
dir=${3:?usage: tools/l2kit_startup.sh BUILD KIT DIR}
t=$build/tools
for p in l2kit l2sim l2reg l2kitinputs; do
  [ -x "$t/$p" ] || { echo "l2kit_startup: $t/$p is not built" >&2; exit 1; }
done
[ -f "$kit/report.txt" ] || { echo "l2kit_startup: $kit holds no trained kit" >&2; exit 1; }
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9
fresh=1
for f in "$kit/report.txt" "$t/l2kit" "$t/l2sim" "$t/l2reg" "$t/l2kitinputs"; do
  [ -f "$dir/done" ] && [ "$dir/done" -nt "$f" ] || fresh=0
done
if [ "$fresh" = 1 ]; then
  echo "l2kit_startup: reused $dir"
  exit 0
fi
rm -rf "$dir"
mkdir -p "$dir"
t0=$(date +%s.%N)
log=$dir/log.txt
step() {   # what program args...
  local what=$1
  shift
  "$@" >>"$log" 2>&1 || { echo "l2kit_startup: $what failed (log: $log)" >&2; exit 1; }
}
# The class scheme: it repairs a predictor whose radiance is missing (the demo's level 1B
# flags some channels bad), where the pass scheme would take the fill value as a radiance.
step "the regression files" "$t/l2reg" --coef "$kit" --out "$dir/reg" --train-states 150 --test-states 30 --npc 60 \
  --reg-type 1
step "the climatology" "$t/l2kit" clim --coef "$kit" --out "$dir/clim"
for s in day:13.5:31 night:1:32; do
  IFS=: read -r name local_time seed <<<"$s"
  step "the $name scenes" "$t/l2kit" truth --coef "$kit" --out "$dir/$name" --granules 2 --scansets 5 --lat0 -50 \
    --seed "$seed" --local-time "$local_time"
  step "the $name simulation" "$t/l2sim" --coef "$kit" --truth "$dir/$name" --out "$dir/${name}_sim" --seed "$seed"
done
step "the start-up files" "$t/l2kitinputs" --coef "$kit" --out "$dir/startup" --day-truth "$dir/day" \
  --day-sim "$dir/day_sim" --night-truth "$dir/night" --night-sim "$dir/night_sim" --clim "$dir/clim" \
  --pliv-groups "$dir/reg/pliv_groups.nml"
touch "$dir/done"
awk -v a="$t0" -v b="$(date +%s.%N)" -v d="$dir" 'BEGIN { printf "l2kit_startup: made %s in %.1f s\n", d, b - a }'
