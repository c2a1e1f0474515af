#!/usr/bin/python3
"""Check of the level-1A products of a series of consecutive synthetic granules (pyhdf, numpy).

Usage: series_check.py SERIES.txt RUNS.txt

SERIES.txt  "granule NUMBER START_TAI STOP_TAI FOLDER PRODUCTS" per granule (granulesynth)
RUNS.txt    "run NUMBER NAME EXIT_STATUS" per level-1A run (tools/series.sh)

For every granule: every run ended with 0; every product listed in its granule.txt exists,
holds scan sets x lines per scan set lines, names the granule's number, scan-set count,
start and end time in its swath attributes, and every data-state field (state, state1,
state2, cal_state) is 0 ("process") on every line, footprint and calibration view.
Between consecutive granules: the numbers follow one another (240 followed by 1), each
granule starts where the one before ended, and the lines of each instrument continue at
their own step across the boundary (AMSU-A 8 s, infrared, VIS and
HSB 8/3 s), as they do inside each granule.
Prints one line per check ("ok" or "FAIL") and exits with 1 when any check failed.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_check  # noqa: E402
from demo_check import product, report  # noqa: E402

STATE_FIELDS = ("state", "state1", "state2", "cal_state")
# Lines per scan set and the step between consecutive lines (seconds).
LINES = {7120: (1, 8.0), 7122: (3, 8.0 / 3.0), 7121: (3, 8.0 / 3.0), 7123: (3, 8.0 / 3.0), 7111: (3, 8.0 / 3.0),
         7113: (3, 8.0 / 3.0), 7140: (3, 8.0 / 3.0)}

def read_granule(folder):
    desc, runs, products = {}, [], []
    for line in open(os.path.join(folder, "granule.txt")):
        w = line.split()
        if not w or w[0].startswith("#"):
            continue
        if w[0] == "run":
            runs.append(w[1])
        elif w[0] == "product":
            products.append((w[1], int(w[2]), w[3]))
        else:
            desc[w[0]] = w[1:]
    return desc, runs, products


def line_times(p):
    """Time of the first footprint or view of each line."""
    t = p.field("Time")
    return t[:, 0] if t.ndim == 2 else t


def main():
    series_path, runs_path = sys.argv[1], sys.argv[2]
    granules = []
    for line in open(series_path):
        w = line.split()
        if w and w[0] == "granule":
            granules.append((int(w[1]), float(w[2]), float(w[3]), w[4]))
    status = {}
    for line in open(runs_path):
        w = line.split()
        if w and w[0] == "run":
            status[(int(w[1]), w[2])] = int(w[3])
    report(len(granules) >= 1, f"{len(granules)} granules listed")

    last = {}   # lid -> (granule number, stop, line times) of the granule before
    for number, start, stop, folder in granules:
        desc, runs, products = read_granule(folder)
        scansets = int(desc["scansets"][0])
        report(int(desc["granule_number"][0]) == number, f"granule {number}: description names it")
        for r in runs:
            report(status.get((number, r)) == 0, f"granule {number}: unpacka {r} exit status {status.get((number, r))}")
        if last:
            before = next(iter(last.values()))[0]
            report(number == before % 240 + 1, f"granule {number} follows granule {before}")
        for run, lid, path in products:
            label = f"granule {number} {os.path.basename(path)}"
            if not report(os.path.exists(path), f"{label}: exists"):
                continue
            if lid not in LINES:
                continue
            p = product(path)
            per, step = LINES[lid]
            attrs = {k: v[1] for k, v in p.swath_attrs().items()}
            report(attrs.get("granule_number") == number and attrs.get("num_scansets") == scansets,
                   f"{label}: granule_number {attrs.get('granule_number')}, num_scansets {attrs.get('num_scansets')}")
            report(attrs.get("start_Time") == start and attrs.get("end_Time") == stop,
                   f"{label}: start_Time {attrs.get('start_Time')}, end_Time {attrs.get('end_Time')}")
            t = line_times(p)
            steps = np.diff(t)
            report(steps.size and float(np.abs(steps - step).max()) < 1e-3,
                   f"{label}: consecutive lines {step:.4f} s apart (largest difference "
                   f"{float(np.abs(steps - step).max()) if steps.size else 0:.2e} s)")
            report(p.field("Time").shape[0] == scansets * per, f"{label}: {p.field('Time').shape[0]} lines")
            for f in STATE_FIELDS:
                if p.has(f):
                    v = p.field(f)
                    report(v.size > 0 and not v.any(), f"{label}: {f} 0 on all {v.size} items "
                           f"({int(np.count_nonzero(v))} not)")
            if lid in last:
                before, before_stop, bt = last[lid]
                report(abs(start - before_stop) < 1e-6, f"{label}: starts where granule {before} ended")
                gap = t[0] - bt[-1]
                report(abs(gap - step) < 1e-3, f"{label}: first line {gap:.6f} s after the last of granule {before}")
            last[lid] = (number, stop, t)
            p.sd.end()

    checks, failures = demo_check.checks, demo_check.failures
    print(f"series check: {checks} checks, {failures} failed" if failures else f"series check: {checks} checks, all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
