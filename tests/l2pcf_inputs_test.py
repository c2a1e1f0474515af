#!/usr/bin/python3
"""tools/l2pcf.py --inputs: the files of the given folders become support inputs by the
identifier and version in their names, with their ".met" files and a universal reference; the MODIS grid stands for the
twelve months; other files are left out; a later folder's file of the same identifier and
version replaces an earlier one's; the matchup product's configuration file is listed.

Usage: l2pcf_inputs_test.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile


def main():
    src = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        a, b = os.path.join(d, "a"), os.path.join(d, "b")
        os.makedirs(a)
        os.makedirs(b)
        for name in ("trcoef_2001.bin", "chanprop_2014.txt", "chanprop_2014.met", "sensing_2010_v1.txt",
                     "sensing_2010_v1.met", "sensing_2010_v2.txt", "sensing_2010_v2.met", "control_2061.nml",
                     "channels.txt", "clim_mean.npy", "LogStatus", "notes_1234.txt"):
            open(os.path.join(a, name), "w").close()
        for name in ("control_2061.nml", "modis_emis.hdf", "forecast_2203.hdf", "forecast_2203.met"):
            open(os.path.join(b, name), "w").close()
        base = os.path.join(d, "base.pcf")
        with open(base, "w") as f:
            f.write("?   SYSTEM RUNTIME PARAMETERS\n1\n1\n?   SUPPORT INPUT FILES\n10301|leap|/x||||1\n"
                    "?   USER DEFINED RUNTIME PARAMETERS\n1015|param|88\n?   END\n")
        out = os.path.join(d, "l2.pcf")
        subprocess.run([sys.executable, os.path.join(src, "tools", "l2pcf.py"), "--base", base, "--l1b", d, "--out", d,
                        "--logs", os.path.join(d, "logs"), "--mcf", "/mcf", "--inputs", a, "--inputs", b, out],
                       check=True)
        rows, section = [], ""
        for line in open(out):
            if line.startswith("?"):
                section = line[1:].strip()
            elif section == "SUPPORT INPUT FILES" and "|" in line:
                rows.append(line.rstrip("\n").split("|"))
        got = {(int(r[0]), int(r[6])): (r[1], r[2], r[5]) for r in rows}
        expected = {
            (2001, 1): ("trcoef_2001.bin", a, ""),
            (2014, 1): ("chanprop_2014.txt", a, "chanprop_2014.met"),
            (2010, 1): ("sensing_2010_v1.txt", a, "sensing_2010_v1.met"),
            (2010, 2): ("sensing_2010_v2.txt", a, "sensing_2010_v2.met"),
            (2061, 1): ("control_2061.nml", b, ""),
            (2203, 1): ("forecast_2203.hdf", b, "forecast_2203.met"),
            (10301, 1): ("leap", "/x", ""),
            (17350, 1): ("VQZX2MAT_7350.mcf", "/mcf", ""),
        }
        expected.update({(lid, 1): ("modis_emis.hdf", b, "") for lid in range(2401, 2413)})
        failures = [f"{k}: {got.get(k)} instead of {v}" for k, v in expected.items() if got.get(k) != v]
        extra = sorted(k for k in got if k not in expected and not 17300 <= k[0] <= 17303)
        if extra:
            failures.append(f"files that are no level-2 input listed: {extra}")
        no_ur = [r[0] for r in rows if r[2] in (a, b) and r[4] != "UR:demo:" + r[1]]
        if no_ur:
            failures.append(f"inputs without their universal reference: {no_ur}")
        if sum(1 for r in rows if r[0] == "2061") != 1:
            failures.append("2061 listed more than once")
        for f in failures:
            print("FAIL", f)
        print("ok" if not failures else f"{len(failures)} failures")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
