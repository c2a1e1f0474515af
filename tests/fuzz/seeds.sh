#!/usr/bin/env bash
# Seed corpora of the fuzz targets, and the companion files the targets read beside their
# input, made from the synthesisers (run by the fuzz build).
#
#   tests/fuzz/seeds.sh TOOLS_DIR SOURCE_DIR SEEDS_DIR DATA_DIR FUZZ_BIN
#
# SEEDS_DIR/<target>/ receives the seeds of each target; DATA_DIR the synthetic telemetry
# tables, element list, orbit files, the leap-second table and the level-2 companions
# (FUZZ_BIN holds fuzz_l2seeds, the writer of the small level-2 seeds).
set -euo pipefail
tools=$1
src=$2
seeds=$3
data=$4
fuzzbin=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$seeds" "$data"
mkdir -p "$seeds" "$data"
dir() { mkdir -p "$seeds/$1" && echo "$seeds/$1"; }

# Telemetry tables and the element list (companions of the level-0 and table targets).
"$tools/tablesynth" "$data" >/dev/null
"$tools/eltsynth" "$data/l1a_elements.txt" >/dev/null
cp "$src/data/leap-seconds.list" "$data/"

# The data map: the records of each APID alone (the whole maps hold some 10,000 lines).
d=$(dir fuzz_dmap)
for apid in 257 259 260 261 262 288 289 290 342 404 405 406 407 414 415 416 417; do
  grep -m 300 -E "^[ |]*$apid[ |]" "$data/l1a_datamap.txt" >"$d/apid_$apid" || true
  [ -s "$d/apid_$apid" ] || rm -f "$d/apid_$apid"
done

# The conversion tables: polynomials, "====", curves; whole and in parts.
d=$(dir fuzz_tables)
{ cat "$data/l1a_polynomials.txt"; echo "===="; cat "$data/l1a_calcurves.txt"; } >"$d/all"
{ head -n 20 "$data/l1a_polynomials.txt"; echo "===="; head -n 40 "$data/l1a_calcurves.txt"; } >"$d/head"
{ tail -n 20 "$data/l1a_polynomials.txt"; echo "===="; tail -n 40 "$data/l1a_calcurves.txt"; } >"$d/tail"

# The geolocation parameter file, and the positional reader on it and on the tables.
d=$(dir fuzz_geoparam)
"$tools/geosynth" --out "$d/synthetic"
"$tools/geosynth" --out "$d/mounted" --mirror-dev 0.25 --roll 0.1 --pitch -0.2 --yaw 0.05 --version GEO_B
d=$(dir fuzz_param)
cp "$seeds/fuzz_geoparam/synthetic" "$d/geo"
printf '# a header of seven lines\n1\n2\n3\n4\n5\n6\n1.5 2 word 3e4 -1 7 8 9 10\n' >"$d/header"

# Ephemeris, attitude and UT1 files of a short span (companions and seeds).
"$tools/orbitsynth" --out "$data" --start 2002-09-06T00:00:00Z --end 2002-09-06T00:10:00Z --margin 120 \
  --step 30 --att-step 60 >/dev/null
mkdir -p "$work/orbit"
"$tools/orbitsynth" --out "$work/orbit" --start 2002-09-06T00:00:00Z --end 2002-09-06T00:10:00Z --margin 120 \
  --step 60 --att-step 120 --yaw 0.5 --roll -1 --pitch 2 --dut1 0.3 --xp 0.1 --yp 0.35 >/dev/null
for pair in fuzz_ephemeris:orbit.eph fuzz_attitude:attitude.att fuzz_ut1:ut1pole.dat; do
  d=$(dir "${pair%%:*}")
  cp "$data/${pair#*:}" "$d/synthetic"
  cp "$work/orbit/${pair#*:}" "$d/coarse"
done

# Terrain tile headers: a tile small enough for the target's raster, at both layers.
mkdir -p "$work/dem"
"$tools/demsynth" --out "$work/dem" --model coast --box 11,9,9,11 --res 2 --cell2 90 --tile 2 --lat0 10 >/dev/null
d=$(dir fuzz_demheader)
n=0
for h in "$work"/dem/*.hdr; do
  n=$((n + 1))
  cp "$h" "$d/tile_$n"
  [ $n -ge 4 ] && break
done

# Metadata configuration files: those of the products.
d=$(dir fuzz_odl)
cp "$src"/data/mcf/*.mcf "$d/"

# Leap seconds: the shipped table and a short one with an expiry.
d=$(dir fuzz_leapsec)
cp "$src/data/leap-seconds.list" "$d/shipped"
printf '# short\n#$ 3400000000\n#@ 3471292800\n2871676800 25 # 1 Jan 1991\n3124137600 32\n\n3345062400 33\n' >"$d/short"

# HDF input checks: a structure-metadata text, and the head of an HDF file (its magic
# number, one data-descriptor block of two descriptors, the objects they name).
d=$(dir fuzz_hdfcheck)
cat >"$d/struct_metadata" <<'META'
GROUP=SwathStructure
	GROUP=SWATH_1
		SwathName="L1A_AMSU"
		GROUP=Dimension
			OBJECT=Dimension_1
				DimensionName="GeoTrack"
				Size=45
			END_OBJECT=Dimension_1
		END_GROUP=Dimension
		GROUP=DimensionMap
		END_GROUP=DimensionMap
		GROUP=IndexDimensionMap
		END_GROUP=IndexDimensionMap
		GROUP=GeoField
			OBJECT=GeoField_1
				GeoFieldName="Latitude"
				DataType=DFNT_FLOAT64
				DimList=("GeoTrack","GeoXTrack")
			END_OBJECT=GeoField_1
		END_GROUP=GeoField
		GROUP=DataField
		END_GROUP=DataField
		GROUP=MergedFields
		END_GROUP=MergedFields
	END_GROUP=SWATH_1
END_GROUP=SwathStructure
GROUP=GridStructure
END_GROUP=GridStructure
GROUP=PointStructure
END_GROUP=PointStructure
END
META
printf '\x0e\x03\x13\x01\x00\x02\x00\x00\x00\x00\x07\xaa\x00\x01\x00\x00\x00\x22\x00\x00\x00\x04\x00\x01\x00\x01\xff\xff\xff\xff\xff\xff\xff\xffdata' >"$d/dd_block"

# Process-control files.
d=$(dir fuzz_pcf)
cat >"$d/full" <<'PCF'
# process-control file of a level-1A run
?   SYSTEM RUNTIME PARAMETERS
PR_1
1
?   PRODUCT INPUT FILES
! /data/level0
342|l0_342.pkt||||UR:l0_342|1
9342|l0_9342.pkt|/data/more||||1
404|l0_404.pkt||||||
404|l0_404b.pkt||||||
?   PRODUCT OUTPUT FILES
! /out
7130|VESK_Engineering_Summary.hdf||||VESK_Engineering_Summary.met|1
?   SUPPORT INPUT FILES
4001|l1a_datamap.txt|/tables|||attr.txt|1
10301|leap-seconds.list|/data||||1
?   SUPPORT OUTPUT FILES
10100|LogStatus|/logs||||1
?   USER DEFINED RUNTIME PARAMETERS
1001|instrument|2
1003|print level|1
1015|granule|17
10258|start|2002-09-06T00:00:00.000000Z
10259|stop|2002-09-06T00:06:00.000000Z
?   INTERMEDIATE INPUT
?   INTERMEDIATE OUTPUT
?   TEMPORARY I/O
?   END
PCF
printf '?   USER DEFINED RUNTIME PARAMETERS\r\n1001|x|0\r\n# comment\r\n\r\n?   END\r\n' >"$d/crlf"

# Level-0 files of short granules of every group (the infrared ones cut to their first
# packets: a scene packet holds some 5 KB), plain and with faults.
l0() {
  local name=$1
  shift
  "$tools/l0synth" "$work/$name" --scansets 2 "$@" >/dev/null
}
l0 amsu --group 0
l0 amsu_special --group 0 --special all --seq-start 16380 --fault dup@259:1 --fault shift@289:2=9
l0 hsb --group 2
l0 hsb_segmented --group 2 --hsb-segmented --fault gap@342:1:2 --fault nofirst@342:2:1
l0 ir --group 1 --scansets 1
l0 ir_flex --group 1 --scansets 1 --flex 5,6 --fault badsum@404:1:1:40
d=$(dir fuzz_level0_mw)
for run in amsu amsu_special hsb hsb_segmented; do
  for f in "$work/$run"/l0_*.pkt; do cp "$f" "$d/${run}_$(basename "$f" .pkt)"; done
done
d=$(dir fuzz_level0_ir)
for run in ir ir_flex; do
  for f in "$work/$run"/l0_*.pkt; do head -c 65536 "$f" >"$d/${run}_$(basename "$f" .pkt)"; done
done
# Level 2: the coefficient and property files of 14 channels, the start-up inputs picked from
# them (the night clear-scene set and the small scan-angle file as companions too).
mkdir -p "$work/coef" "$work/in"
"$tools/l2coefsynth" --dir "$work/coef" >/dev/null
"$tools/l2inputsynth" --dir "$work/in" --files 2061,2054,2055,2065,2006 --angadj-size small >/dev/null
cp "$work/coef/trcoef_2001.bin" "$work/coef/chanprop_2014.met" "$work/in/cc_night_2055.txt" "$data/"
cp "$work/coef/trcoef_2001.bin" "$(dir fuzz_l2_trcoef_ir)/trcoef"
d=$(dir fuzz_l2_trcoef_mw)
cp "$work/coef/amsu_trcoef_2002.txt" "$d/amsu"
cp "$work/coef/hsb_trcoef_2003.txt" "$d/hsb"
cp "$work/coef/solar_2009.txt" "$(dir fuzz_l2_solar)/solar"
cp "$work/coef/chanprop_2014.txt" "$(dir fuzz_l2_chanprop)/chanprop"
d=$(dir fuzz_l2_cc_coef)
cp "$work/in/cc_day_2054.txt" "$d/day"
cp "$work/in/cc_night_2055.txt" "$d/night"
cp "$work/in/angadj_2006.hdf" "$(dir fuzz_l2_angadj)/angadj"
cp "$work/in/control_2061.nml" "$(dir fuzz_l2_control)/control"
cp "$work/in/vis_2065.txt" "$(dir fuzz_l2_vis)/vis"
cp "$work/coef/sea_emis_2016.txt" "$(dir fuzz_l2_sea_emis)/sea_emis"
# (The tuning file is 57 MB: its seed is the head that fuzz_l2seeds writes, below.)

# The Fortran-style reader: format lines, "====", the file.
d=$(dir fuzz_fortran_text)
{ printf '(A)\n(I4,4(4X,F10.4))\n====\n'; cat "$work/in/vis_2065.txt"; } >"$d/vis"
{ printf '(A)\n====\n'; cat "$work/in/control_2061.nml"; } >"$d/control"
{ printf '(2I5)\n(A40)\n====\n'; head -n 30 "$work/in/cc_day_2054.txt"; } >"$d/cc_day"
cat >"$d/mixed" <<'TEXT'
(4I3,3F8.2,A8,D12.4,L2,A)
(2(I2,1X),/,T5,E10.3E2,TL4,A3)
(BZ,I5,BN,G12.5,:,I3)
====
  1  2  3  4    1.50   -2.25 1.5E+3 word    1.25D-03 T rest of the line
12 34
    1.234E+05abc
&grp i = 1, 2, 3*7, h = -4, d = 1.5d3, c = 'quoted''s', s = "two words",
  flag = .true., v(2:4) = 2*0.5, , m(2,3) = 1, 2, 3, f(3) = 9e9 /
&other x = 1 /
&grp m(1:3,2) = 3*1.0 v = 5*2 /
(I3,F6.2,A)
 42  3.14 text
1, 2.5, 'a b', T, 1 2 3, "str", 5*1.0 /
TEXT
# The unformatted reader: the transmittance records and an unformatted profile file.
d=$(dir fuzz_fortran_binary)
head -c 4096 "$work/coef/trcoef_2001.bin" >"$d/trcoef"

# GRIB messages, profile files, the regression files, the control file with the final
# retrieval's groups and the microwave files (fuzz_l2seeds), and the unformatted profile file
# as a seed of the unformatted reader too.
"$fuzzbin/fuzz_l2seeds" "$seeds" "$data"
cp "$seeds/fuzz_profile_binary/l2p1c_short" "$d/profile"

# Inputs that once made a target fail, kept as seeds so every run goes through them first.
for r in "$src"/tests/fuzz/regressions/*/; do
  t=$(basename "$r")
  cp "$r"* "$(dir "$t")/"
done

echo "seeds: $(find "$seeds" -type f | wc -l) files in $(find "$seeds" -mindepth 1 -type d | wc -l) corpora"
