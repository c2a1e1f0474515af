#!/usr/bin/env bash
# The level-1 chain on three consecutive synthetic granules: synthesises every input of the
# series (tools/src/granulesynth.cpp) under OUT/work, runs `unpacka` for AMSU-A, the infrared
# spectrometer with VIS, and HSB on every granule, then the level-1B programs `infraca`,
# `lumica`, `micraca` and `humica` on the middle granule twice: with both neighbours, and
# without the next granule ("Prev", an edited copy of the run's process-control file).
# Products go to OUT/g<NNN>/ (the level-1B products of the middle granule beside its
# level-1A ones), the "Prev" products to OUT/prev/, the status logs to logs/<run>/ of each.
# It prints a summary (products, lines, data states, times) and checks everything
# independently against the tables and the synthesiser's truth (tests/demo_check.py for
# level 1A, tests/demo_l1b_check.py for level 1B), ending with the calibration error of each
# instrument against the truth.
#
#   tools/demo.sh BUILD OUT [granulesynth options...]
#
# Options after OUT go to granulesynth after the demo's own ("--granules 1" makes a single
# granule in OUT itself and runs level 1A only; level 1B needs a granule with both
# neighbours). A level-1B program whose product tables are not part of the build yet is run
# and reported as not yet writing products; that is not a failure.
#
# The infrared and microwave scenes come from the level-2 data kit's truth atmospheres
# (granulesynth --ir-scene truth; the kit is trained once per build tree into
# BUILD/l2kit-trained by tools/l2kit_trained.sh, and l2scene computes the fields of regard
# on every core), unless
# the options choose the scene ("--ir-scene parametric", the radiometric model's own) or a
# single granule (level 1A only, parametric). The closing time line gives the truth scenes'
# share of the synthesis.
#
# Exit status 0 when every run ended as expected and the checks passed. The test suite runs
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
prev=$out/prev

for p in "$build/tools/granulesynth" "$build/l1a/unpacka" "$build/tests/demo_tables"; do
  [ -x "$p" ] || { echo "demo: $p is not built (run 'make build' first)" >&2; exit 1; }
done

# Wall seconds, user + system seconds and peak resident kilobytes of a run, appended to
# OUT/runs.txt as "run GRANULE PROGRAM NAME STATUS WALL CPU PEAK_KB"; the status is returned.
timed_run() {   # granule program name pcf logs
  local granule=$1 program=$2 name=$3 pcf=$4 logs=$5 rc wall user sys rss cpu
  mkdir -p "$logs"
  PGS_PC_INFO_FILE=$pcf /usr/bin/time -o "$logs/time" -f "%e %U %S %M" "$build/$program" </dev/null >"$logs/stdout" 2>"$logs/stderr"
  rc=$?
  # (GNU time puts a line "Command exited with non-zero status N" first when the run fails.)
  read -r wall user sys rss < <(tail -n 1 "$logs/time") || { wall=0 user=0 sys=0 rss=0; }
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  echo "run $granule $(basename "$program") $name $rc $wall $cpu $rss" >>"$out/runs.txt"
  echo "   exit status $rc, $wall s wall, $cpu s CPU, $((rss / 1024)) MB peak"
  grep -h 'FATAL' "$logs/LogStatus" 2>/dev/null | cut -c1-200 | sed 's/^/   /'
  return $rc
}

t0=$(date +%s.%N)
# Only what this script writes is removed: the work folder, the granule folders, the "Prev"
# folder, the products and logs of a single granule, the lists.
rm -rf "$work" "$out"/g[0-9][0-9][0-9] "$prev" "$out/logs"
rm -f "$out"/L1A_*.hdf "$out"/L1B_*.hdf "$out"/VESK_Engineering_Summary.hdf "$out/runs.txt" "$out/check.txt" \
      "$out/synthesis.txt"
# The truth scenes unless the options choose the scene or a single granule.
truth=1
prev_arg=""
for a in "$@"; do
  [ "$a" = "--ir-scene" ] && truth=0
  [ "$prev_arg" = "--granules" ] && [ "$a" = 1 ] && truth=0
  prev_arg=$a
done
scene_opts=()
train_s=0
if [ "$truth" = 1 ]; then
  echo "== the level-2 data kit (trained once per build tree)"
  k0=$(date +%s.%N)
  "$src/tools/l2kit_trained.sh" "$build" "$build/l2kit-trained" | sed 's/^/   /'
  [ "${PIPESTATUS[0]}" = 0 ] || exit 1
  # The level-2 start-up files of the kit (regression, climatology, clear-scene and final
  # retrieval files), made once per kit (tools/l2kit_startup.sh) when level 2 is built.
  if [ -x "$build/l2/driver/profila" ] && [ -x "$build/tools/l2reg" ]; then
    "$src/tools/l2kit_startup.sh" "$build" "$build/l2kit-trained" "$build/l2kit-startup" | sed 's/^/   /'
    [ "${PIPESTATUS[0]}" = 0 ] || exit 1
  fi
  train_s=$(awk -v a="$k0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  scene_opts=(--ir-scene truth --kit "$build/l2kit-trained")
fi
echo "== synthesising the granules"
"$build/tools/granulesynth" --work "$work" --products "$out" --data "$src/data" --granules 3 "${scene_opts[@]}" "$@" \
  | tee "$out/synthesis.txt"
[ "${PIPESTATUS[0]}" = 0 ] || exit 1
"$build/tests/demo_tables" >"$work/tables.tsv" || exit 1
t1=$(date +%s.%N)

export PGSMSG=$build/msg
status=0
: >"$out/runs.txt"
granules=()
while read -r kind number _ _ dir products; do
  [ "$kind" = granule ] || continue
  granules+=("$number:$dir:$products")
  # The granule's level-1A runs as tests/demo_check.py reads them.
  runs1a=$products/logs/level1a-runs.txt
  mkdir -p "$products/logs"
  : >"$runs1a"
  while read -r rkind name group pcf logs _ presence; do
    [ "$rkind" = run ] || continue
    echo "== granule $number, unpacka $name (instrument $group, level-0 files $presence)"
    timed_run "$number" l1a/unpacka "$name" "$pcf" "$logs"
    echo "run $name $?" >>"$runs1a"
  done <"$dir/granule.txt"
done <"$work/series.txt"
t2=$(date +%s.%N)

# Level 1B on the middle granule: with both neighbours, then without the next one.
middle=""
if [ ${#granules[@]} -ge 3 ]; then
  middle=${granules[$((${#granules[@]} / 2))]}
  IFS=: read -r number dir products <<<"$middle"
  IFS=: read -r _ _ next_products <<<"${granules[$((${#granules[@]} / 2 + 1))]}"
  mkdir -p "$prev"
  while read -r kind name instrument pcf logs; do
    [ "$kind" = l1brun ] || continue
    program=$(cd "$build" && ls l1b*/"$name" 2>/dev/null | head -n 1)
    if [ -z "$program" ]; then
      echo "== granule $number, $name: not built"
      status=1
      continue
    fi
    echo "== granule $number, $name (instrument $instrument, both neighbours)"
    timed_run "$number" "$program" "$name" "$pcf" "$logs"
    # "Prev": the same run without the next granule's level-1A products, into OUT/prev.
    awk -F'|' -v OFS='|' -v skip="$next_products" -v out="$prev" -v logs="$prev/logs/$name" '
      /^\?/ { section = $0 }
      NF >= 7 && section ~ /PRODUCT INPUT FILES/ && $3 == skip { next }
      NF >= 7 && section ~ /PRODUCT OUTPUT FILES/ { $3 = out }
      NF >= 7 && section ~ /SUPPORT OUTPUT FILES/ { $3 = logs }
      { print }' "$pcf" >"$prev/$name.pcf"
    echo "== granule $number, $name (instrument $instrument, previous granule only)"
    timed_run "$number" "$program" "$name-prev" "$prev/$name.pcf" "$prev/logs/$name"
  done <"$dir/granule.txt"
else
  echo "== level 1B: not run (it needs a granule with both neighbours; the series has ${#granules[@]})"
fi

# ---- Level 2 -------------------------------------------------------------------------------
# The microwave level-1B programs on the first and last granule as well (their process-control
# files are the middle granule's with the granule's own number and times, taken from its
# level-1A runs, and its own product and log folders), so that the middle granule has its
# neighbours' level-1B products; then `profila` on the middle granule (tools/l2pcf.py writes
# its process-control file) into the middle granule's folder, and the run variants that
# tests/demo_l2_check.py checks (first scan set 10 with 40 and 45 scan sets asked for, no HSB
# swath with HSB off, a run mode that is not a number, an AMSU-A granule of 44 scan sets beside
# the others' 45, the QA-support file of run mode 0x40, every stage with the QA-support file,
# run mode 0x57, on scan sets 21-23: the stages' records of a whole granule outgrow the file's
# 2-Gbyte limit) under OUT/l2variants/. The level-2
# process-control file lists every file the run reads (tests/demo_l2_inputs_check.py checks
# the list, and the forecast files and the MODIS grid against the truth scenes).
l2variants=$out/l2variants
rm -rf "$l2variants"
: >"$out/more-products.txt"
neighbour_pcf() {   # base_pcf granule_pcf products logs
  awk -F'|' -v OFS='|' -v products="$3" -v logs="$4" '
    FNR == NR { if ($2 == "param" && ($1 == 1015 || $1 == 1016 || $1 == 10258 || $1 == 10259)) p[$1] = $3; next }
    /^\?/ { section = $0 }
    section ~ /USER DEFINED/ && $2 == "param" && ($1 in p) { $3 = p[$1] }
    NF >= 7 && section ~ /PRODUCT OUTPUT FILES/ { $3 = products }
    NF >= 7 && section ~ /SUPPORT OUTPUT FILES/ { $3 = logs }
    { print }' "$2" "$1"
}
if [ -n "$middle" ] && [ -x "$build/l2/driver/profila" ]; then
  mid=$((${#granules[@]} / 2))
  IFS=: read -r number dir products <<<"$middle"
  IFS=: read -r first_number first_dir first_products <<<"${granules[$((mid - 1))]}"
  IFS=: read -r last_number last_dir last_products <<<"${granules[$((mid + 1))]}"
  for side in "$first_number:$first_dir:$first_products" "$last_number:$last_dir:$last_products"; do
    IFS=: read -r n_number n_dir n_products <<<"$side"
    n_source=$(awk '$1 == "run" { print $4; exit }' "$n_dir/granule.txt")
    while read -r kind name instrument pcf logs; do
      [ "$kind" = l1brun ] || continue
      case $name in micraca|humica) ;; *) continue ;; esac
      n_logs=$n_products/logs/$name
      mkdir -p "$n_logs"
      rm -f "$n_logs"/Log*
      neighbour_pcf "$pcf" "$n_source" "$n_products" "$n_logs" >"$n_dir/$name.pcf"
      echo "== granule $n_number, $name (instrument $instrument, neighbour of granule $number)"
      timed_run "$n_number" "l1bmw/$name" "$name" "$n_dir/$name.pcf" "$n_logs" || status=1
    done <"$dir/granule.txt"
  done
  base_pcf=$(awk '$1 == "l1brun" && $2 == "micraca" { print $4; exit }' "$dir/granule.txt")
  # Every other file the level-2 run reads: the kit's coefficient files and a-priori
  # statistics, its start-up files (above, with the NCEP and level-2 climatologies), and the
  # inputs made for this series by l2inputsynth (VIS, scan-angle and tuning coefficients, the
  # MODIS emissivity grid and the forecast files, the last two carrying the truth scenes when
  # the series has them).
  l2inputs=$out/l2inputs
  rm -rf "$l2inputs"
  mkdir -p "$l2inputs"
  input_dirs=()
  series_opt=(--coast-lat "$(awk '$1 == "coast_lat" { print $2; exit }' "$dir/granule.txt")"
              --date "$(awk '$1 == "start_utc" { print substr($2, 1, 10); exit }' "$dir/granule.txt")")
  [ "$truth" = 1 ] && series_opt=(--truth-series "$work")
  # The climatologies (2004, 2005) are the kit's (l2kitinputs, among its start-up files) when
  # the series has the truth scenes; l2inputsynth's formula climatologies otherwise.
  synth_files=2065,2006,2008,2401-2412,2203-2249
  [ "$truth" = 1 ] && [ -f "$build/l2kit-startup/startup/clim_2005.txt" ] || synth_files=$synth_files,2004,2005
  echo "== granule $number, level-2 inputs (l2inputsynth)"
  if "$build/tools/l2inputsynth" --dir "$l2inputs" --files "$synth_files" \
       --tuning-zero 1 --angadj-kind identity "${series_opt[@]}" >"$l2inputs/pcf-lines.txt"; then
    if [ "$truth" = 1 ]; then
      for d in "$build/l2kit-trained" "$build/l2kit-startup/clim" "$build/l2kit-startup/reg" "$build/l2kit-startup/startup"; do
        [ -d "$d" ] && input_dirs+=(--inputs "$d")
      done
      # The kit's run parameters (the formats of its coefficient files).
      { echo "# USER DEFINED RUNTIME PARAMETERS"
        grep -E '^3200[123][|]' "$build/l2kit-trained/l2kit.pcf"
        grep -E '^32051[|]' "$build/l2kit-startup/reg/trained.pcf" || :; } >"$l2inputs/kit-params.txt" &&
        input_dirs+=(--lines "$l2inputs/kit-params.txt")
    fi
    input_dirs+=(--inputs "$l2inputs")
    # The VIS scene analysis of the chain reads the monthly vegetation maps of the VIS level 1B.
    lumica_pcf=$(awk '$1 == "l1brun" && $2 == "lumica" { print $4; exit }' "$dir/granule.txt")
    { echo "# SUPPORT INPUT FILES"
      grep -E '^23(0[1-9]|1[0-2])[|]' "$lumica_pcf"; } >"$l2inputs/vis-maps.txt" &&
      input_dirs+=(--lines "$l2inputs/vis-maps.txt")
  else
    echo "   (the level-2 inputs could not be made)"
    status=1
  fi
  l2run() {   # name pcf-dir products logs [l2pcf options...]
    local name=$1 where=$2 prod=$3 logs=$4
    shift 4
    mkdir -p "$where" "$prod"
    /usr/bin/python3 "$src/tools/l2pcf.py" --base "$base_pcf" --l1b "$products" --prev "$first_products" \
      --next "$last_products" --out "$prod" --logs "$logs" --mcf "$src/data/mcf" "${input_dirs[@]}" "$@" \
      "$where/$name.pcf" || return 1
    timed_run "$number" l2/driver/profila "$name" "$where/$name.pcf" "$logs"
  }
  # Every retrieval stage: run mode 0x17 (microwave-only, first guess with initial clearing,
  # initial physical, final clearing and final retrieval).
  echo "== granule $number, profila (run mode 0x17, neighbours $first_number and $last_number)"
  l2run profila "$dir" "$products" "$products/logs/profila" --param 1005=23 || status=1
  for p in 7300:L2_Standard.hdf 7301:L2_CC.hdf 7302:L2_Support.hdf; do
    echo "product $number profila ${p%%:*} $products/${p#*:}" >>"$out/more-products.txt"
  done
  echo "== granule $number, profila variants (OUT/l2variants)"
  # A 44-scan-set AMSU-A level-1B granule beside the others' 45: level 1A and 1B of AMSU-A
  # again with run parameter 1016 = 44 (and the stop time 8 s earlier).
  a44=$l2variants/amsu44
  mkdir -p "$a44/logs"
  awk -F'|' -v OFS='|' -v d="$a44" '
    /^\?/ { section = $0 }
    section ~ /USER DEFINED/ && $1 == 1016 { $3 = 44 }
    section ~ /USER DEFINED/ && $1 == 10259 { $3 = "STOP" }
    NF >= 7 && section ~ /PRODUCT OUTPUT FILES/ { $3 = d }
    NF >= 7 && section ~ /SUPPORT OUTPUT FILES/ { $3 = d "/logs" }
    { print }' "$(awk '$1 == "run" && $2 == "amsu" { print $4; exit }' "$dir/granule.txt")" >"$a44/amsu.pcf"
  stop=$(awk -F'|' '$1 == 10258 && $2 == "param" { print $3; exit }' "$a44/amsu.pcf")
  stop=$(date -u -d "${stop%.*} UTC + $((44 * 8)) seconds" +%Y-%m-%dT%H:%M:%S.000000Z 2>/dev/null)
  sed -i "s/|STOP\$/|$stop/" "$a44/amsu.pcf"
  awk -F'|' -v OFS='|' -v d="$a44" -v mid="$products" '
    /^\?/ { section = $0 }
    section ~ /USER DEFINED/ && $1 == 1016 { $3 = 44 }
    NF >= 7 && section ~ /PRODUCT INPUT FILES/ && $3 == mid { $3 = d }
    NF >= 7 && section ~ /PRODUCT OUTPUT FILES/ { $3 = d }
    NF >= 7 && section ~ /SUPPORT OUTPUT FILES/ { $3 = d "/logs" }
    { print }' "$base_pcf" >"$a44/micraca.pcf"
  rm -f "$a44"/logs/Log*
  PGS_PC_INFO_FILE=$a44/amsu.pcf "$build/l1a/unpacka" </dev/null >"$a44/logs/unpacka.out" 2>&1 &&
    rm -f "$a44"/logs/Log* &&
    PGS_PC_INFO_FILE=$a44/micraca.pcf "$build/l1bmw/micraca" </dev/null >"$a44/logs/micraca.out" 2>&1 ||
    echo "   (the 44-scan-set AMSU-A granule could not be made)"
  rm -f "$a44"/logs/Log*
  for v in "first10-40:--param 1017=10 --param 1016=40" "first10-45:--param 1017=10 --param 1016=45" \
           "nohsb:--param 1005=8 --drop 7212" "mode12x:--param 1005=12x" \
           "amsu44:--file 7210=$a44/L1B_AMSU.hdf" "qasupport:--param 1005=64" \
           "stagesqa:--param 1005=87 --param 1017=21 --param 1016=3"; do
    vname=${v%%:*}
    # shellcheck disable=SC2086
    l2run "profila-$vname" "$l2variants/$vname" "$l2variants/$vname" "$l2variants/$vname/logs" ${v#*:} >/dev/null
    echo "variant $vname $?" >>"$l2variants/runs.txt"
  done
fi
t3=$(date +%s.%N)

echo "== products"
/usr/bin/python3 "$src/tools/demo/summary.py" "$work/series.txt" "$out/runs.txt" "$work/tables.tsv" "$prev" \
  "$out/more-products.txt" || status=1
echo "== independent check (pyhdf, numpy, pyproj, PyEphem)"
# The full report goes to OUT/check.txt; failures, the calibration errors and the verdicts
# are shown here.
: >"$out/check.txt"
for g in "${granules[@]}"; do
  IFS=: read -r number dir products <<<"$g"
  echo "-- level 1A, granule $number" >>"$out/check.txt"
  /usr/bin/python3 "$src/tests/demo_check.py" "$dir/granule.txt" "$products/logs/level1a-runs.txt" "$work/tables.tsv" \
    >>"$out/check.txt" 2>&1 || status=1
done
if [ -n "$middle" ]; then
  IFS=: read -r number _ _ <<<"$middle"
  echo "-- level 1B, granule $number" >>"$out/check.txt"
  /usr/bin/python3 "$src/tests/demo_l1b_check.py" "$work" "$number" "$out/runs.txt" "$work/tables.tsv" "$prev" \
    >>"$out/check.txt" 2>&1 || status=1
fi
if [ -n "$middle" ] && [ -x "$build/l2/driver/profila" ]; then
  IFS=: read -r number dir products <<<"$middle"
  echo "-- level 2, granule $number" >>"$out/check.txt"
  /usr/bin/python3 "$src/tests/demo_l2_check.py" "$products" "$out/l2variants" "$build/msg" \
    >>"$out/check.txt" 2>&1 || status=1
  echo "-- level-2 inputs, granule $number" >>"$out/check.txt"
  /usr/bin/python3 "$src/tests/demo_l2_inputs_check.py" "$dir/profila.pcf" "$work" "$number" "$truth" \
    >>"$out/check.txt" 2>&1 || status=1
  # The retrievals against the truth atmospheres, one table per stage the products hold.
  if [ "$truth" = 1 ]; then
    echo "-- level 2 against the truth, granule $number" >>"$out/check.txt"
    /usr/bin/python3 "$src/tests/demo_l2_truth.py" "$products" "$dir/truth" >>"$out/check.txt" 2>&1 || status=1
  fi
fi
grep -v '^ok ' "$out/check.txt" | grep -v '^-- ' | sed 's/^/   /'
echo "   (every check: $out/check.txt)"
t4=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v e="$t4" 'BEGIN {
  printf "== time: synthesis %.1f s, unpacka runs %.1f s, level-1B runs %.1f s, summary and checks %.1f s, total %.1f s\n",
         b - a, c - b, d - c, e - d, e - a }'
if [ "$truth" = 1 ]; then
  # "granulesynth: truth scenes S s, of which l2scene K s"
  read -r scene_s kit_s < <(awk '/: truth scenes/ { print $4, $9 }' "$out/synthesis.txt")
  awk -v a="$t0" -v e="$t4" -v t="$train_s" -v s="${scene_s:-0}" -v k="${kit_s:-0}" -v w="$(nproc)" 'BEGIN {
    printf "   of which the truth scenes %.1f s (%.0f %% of the total): kit training %.1f s, l2scene %.1f s on %d processors\n",
           t + s, 100 * (t + s) / (e - a), t, k, w }'
fi
exit $status
