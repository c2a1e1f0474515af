#!/usr/bin/python3
"""Compares two sets of level-2 products of the same granule, field by field (pyhdf, numpy).

Usage: compare_l2.py OLD_DIR NEW_DIR

Every level-2 product of OLD_DIR (L2_*.hdf) must exist in NEW_DIR with the same swaths,
fields and swath attributes, every field equal bit for bit, and the file attributes equal
apart from the production times in the metadata texts. Prints one line per difference found
and a closing verdict; exit status 0 when the two sets are the same.

bench/l2/run.sh leaves the products of its last run of each mode in BUILD/bench-l2/mode<M>/out:
copy that folder, change the program, run the benchmark again and compare the two folders.
"""
import glob
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from compare_l1a import compare_folders  # noqa: E402


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    old_dir, new_dir = sys.argv[1], sys.argv[2]
    files = sorted(glob.glob(os.path.join(old_dir, "L2_*.hdf")))
    if not files:
        print(f"no level-2 products in {old_dir}", file=sys.stderr)
        return 2
    return compare_folders(files, new_dir, {}, "the same")

if __name__ == "__main__":
    sys.exit(main())
