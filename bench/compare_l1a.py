#!/usr/bin/python3
"""Compares two sets of level-1A products of the same granule, field by field (pyhdf, numpy).

Usage: compare_l1a.py OLD_DIR NEW_DIR

Every product file of OLD_DIR (L1A_*.hdf, VESK_Engineering_Summary.hdf) must exist in
NEW_DIR with the same swaths, fields and swath attributes. The terrain fields (land
fraction, topography and their errors) may differ by float rounding: a land fraction or
its error by 1e-6 relative, a topography or its error by 1e-6 relative or 0.01 m; every
other field and attribute must be equal bit for bit, and the file attributes too apart from
the production times in the metadata texts. Prints, per file and terrain field, the largest
absolute and relative difference and how many values differ, then one line per
difference found; exit status 0 when everything is within its tolerance.

bench/run.sh leaves the products of its last run in BUILD/bench-l1a: copy that folder,
change the program, run the benchmark again and compare the two folders.
"""
import glob
import os
import re
import sys

import numpy as np
from pyhdf.SD import SD

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "l1a", "tests"))
from eng_archive_pyhdf import read_swaths  # noqa: E402

# Terrain fields: (relative tolerance, absolute tolerance).
TERRAIN = {"landFrac": (1e-6, 0.0), "landFrac_err": (1e-6, 0.0), "topog": (1e-6, 0.01), "topog_err": (1e-6, 0.01)}
# Metadata values that hold the time of the run rather than of the data: the run tag
# (yydddhhmmss) on its own and inside the local granule id.
RUN_TAG = re.compile(r'(VALUE = "(?:[^"]*\.d)?)\d{11}((?:\.hdf)?")')


def file_attributes(path):
    sd = SD(path)
    attrs = {k: v for k, v in sd.attributes().items()}
    sd.end()
    out = {}
    for k, v in attrs.items():
        if isinstance(v, str):
            v = RUN_TAG.sub(r"\1(run)\2", v)
        out[k] = v
    return out


def compare(old_path, new_path, problems, tolerances=TERRAIN):
    name = os.path.basename(old_path)
    old_attrs, new_attrs = file_attributes(old_path), file_attributes(new_path)
    for k in sorted(set(old_attrs) | set(new_attrs)):
        if old_attrs.get(k) != new_attrs.get(k):
            problems.append(f"{name}: file attribute {k} differs")
    old, new = read_swaths(old_path), read_swaths(new_path)
    if sorted(old) != sorted(new):
        problems.append(f"{name}: swaths {sorted(new)}, before {sorted(old)}")
        return
    for swath in sorted(old):
        (ofields, oattrs), (nfields, nattrs) = old[swath], new[swath]
        if oattrs != nattrs:
            problems.append(f"{name} {swath}: swath attributes differ")
        for field in sorted(set(ofields) | set(nfields)):
            if field not in ofields or field not in nfields:
                problems.append(f"{name} {swath}: field {field} only in one of the two")
                continue
            (otype, oshape, a), (ntype, nshape, b) = ofields[field], nfields[field]
            if otype != ntype or oshape != nshape:
                problems.append(f"{name} {swath}: {field} is {ntype} {nshape}, before {otype} {oshape}")
                continue
            if field not in tolerances:
                if a.dtype.kind == "f":
                    same = np.array_equal(a.view(np.uint8), b.view(np.uint8))
                else:
                    same = np.array_equal(a, b)
                if not same:
                    problems.append(f"{name} {swath}: {field} differs")
                continue
            rtol, atol = tolerances[field]
            a64, b64 = a.astype(np.float64), b.astype(np.float64)
            d = np.abs(a64 - b64)
            scale = np.maximum(np.abs(a64), np.abs(b64))
            rel = np.divide(d, scale, out=np.zeros_like(d), where=scale > 0)
            # A fill value must stay a fill value.
            fill_moved = int(np.count_nonzero((a64 == -9999.0) != (b64 == -9999.0)))
            bad = (d > atol + rtol * scale) | ((a64 == -9999.0) != (b64 == -9999.0))
            print(f"{name} {swath} {field}: {a.size} values, {int(np.count_nonzero(d))} differ, "
                  f"largest difference {d.max():.3g} (relative {rel.max():.3g})")
            if fill_moved:
                problems.append(f"{name} {swath}: {field} fill values moved at {fill_moved} footprints")
            if np.count_nonzero(bad):
                i = int(np.argmax(np.where(bad, d, -1)))
                problems.append(f"{name} {swath}: {field} beyond its tolerance at {int(np.count_nonzero(bad))} "
                                f"footprints (e.g. {a64.flat[i]} before, {b64.flat[i]} now)")


def compare_folders(files, new_dir, tolerances, same_text):
    """Compares each product of FILES with its namesake in NEW_DIR, prints the differences
    and a verdict; returns the exit status (0 when there are none)."""
    problems = []
    for old_path in files:
        new_path = os.path.join(new_dir, os.path.basename(old_path))
        if not os.path.exists(new_path):
            problems.append(f"{os.path.basename(old_path)}: missing in {new_dir}")
            continue
        compare(old_path, new_path, problems, tolerances)
    for p in problems:
        print("DIFFERENT", p)
    print(f"{len(files)} products compared: " + (same_text if not problems else f"{len(problems)} differences"))
    return 1 if problems else 0


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    old_dir, new_dir = sys.argv[1], sys.argv[2]
    files = sorted(glob.glob(os.path.join(old_dir, "L1A_*.hdf")) +
                   glob.glob(os.path.join(old_dir, "VESK_Engineering_Summary.hdf")))
    if not files:
        print(f"no level-1A products in {old_dir}", file=sys.stderr)
        return 2
    return compare_folders(files, new_dir, TERRAIN, "within tolerance")

if __name__ == "__main__":
    sys.exit(main())
