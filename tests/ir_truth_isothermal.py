#!/usr/bin/python3
"""An isothermal, cloud-free truth over a black surface, through level 0 and level 1: three
short infrared granules synthesised with the level-2 data kit's truth scenes
(granulesynth --ir-scene truth --isothermal T), `unpacka` on each, `infraca` on the middle
one; its radiances must come back as B(T) in every channel within the instrument's noise
and the rounding of the counts, the calibration must return the radiances the counts were
made of within the rounding, and the truth's own radiances must be B(T) (the infrared check
of tests/demo_l1b_check.py, which knows isothermal truths).

Usage: ir_truth_isothermal.py BUILD OUT KIT [T]

BUILD  the build tree (tools/granulesynth, l1a/unpacka, l1bvir/infraca, msg/)
OUT    a folder of its own (emptied first)
KIT    the kit trained on all channels (tools/l2kit_trained.sh; CTest fixture l2kit_trained)
T      the temperature, K (default 260)
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import demo_check as D  # noqa: E402
import demo_l1b_check as C  # noqa: E402
import l1b_truth as T  # noqa: E402


def main():
    build, out, kit = sys.argv[1], sys.argv[2], sys.argv[3]
    temp = sys.argv[4] if len(sys.argv) > 4 else "260"
    src = os.path.dirname(HERE)
    shutil.rmtree(out, ignore_errors=True)
    work, products = os.path.join(out, "work"), os.path.join(out, "products")
    subprocess.run([os.path.join(build, "tools", "granulesynth"), "--work", work, "--products", products, "--data",
                    os.path.join(src, "data"), "--granules", "3", "--scansets", "4", "--groups", "1", "--ir-scene",
                    "truth", "--kit", kit, "--isothermal", temp, "--workers", "2"], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, PGSMSG=os.path.join(build, "msg"))
    s = T.series(work)
    for number, _, _, folder in s.granules:
        desc = {w[0]: w for w in (line.split() for line in open(os.path.join(folder, "granule.txt"))) if w}
        runs = [line.split() for line in open(os.path.join(folder, "granule.txt")) if line.startswith("run vesk ")]
        rc = subprocess.run([os.path.join(build, "l1a", "unpacka")], env=dict(env, PGS_PC_INFO_FILE=runs[0][3]),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        D.report(rc == 0, f"unpacka on granule {number}: exit status {rc}")
        if number == s.granules[1][0]:
            infraca = [w for w in (line.split() for line in open(os.path.join(folder, "granule.txt")))
                       if w[:2] == ["l1brun", "infraca"]][0]
            middle, pcf = desc, infraca[3]
    rc = subprocess.run([os.path.join(build, "l1bvir", "infraca")], env=dict(env, PGS_PC_INFO_FILE=pcf),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    D.report(rc == 0, f"infraca on granule {s.granules[1][0]}: exit status {rc}")
    g = s.granule(s.granules[1][0])
    path = os.path.join(middle["products"][1], "L1B_VESK_Science.hdf")
    if D.report(os.path.exists(path), f"{os.path.basename(path)} written"):
        p = D.product(path)
        label = f"{os.path.basename(path)} (isothermal {temp} K)"
        D.report(T.ir_truth_isothermal(s) == float(temp), f"{label}: the series' truth says isothermal at {temp} K")
        C.check_ir(label, "iso", p, s, g)
    for row in C.errors:
        print("  {:4} {:10} {:22} {:10d} {:10.4f} {:10.4f} {:10.2f}  {}".format(*row))
    print(f"isothermal truth check: {D.checks} checks, {D.failures} failed" if D.failures else
          f"isothermal truth check: {D.checks} checks, all passed")
    sys.exit(1 if D.failures else 0)


if __name__ == "__main__":
    main()
