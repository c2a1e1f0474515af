#!/usr/bin/python3
"""Whether two runs of a program wrote the same products and the same status log.

Usage: same_products.py DIR_A DIR_B

Every product file of DIR_A (*.hdf) must exist in DIR_B with the same bytes, apart from the
run tag of the inventory metadata (yydddhhmmss: the time of the run, on its own and inside the
local granule id), and DIR_B must hold no other; a file LogStatus in both must hold the same
lines apart from their time stamps, the line naming the process that opened the log and the
phase timers' table (seconds of the run). Prints one line per difference; exit status 0 when
there is none.
"""
import glob
import os
import re
import sys

# The run tag, as bench/compare_l1a.py finds it.
RUN_TAG = re.compile(rb'(VALUE = "(?:[^"]*\.d)?)\d{11}((?:\.hdf)?")')


def product_bytes(path):
    with open(path, "rb") as f:
        return RUN_TAG.sub(lambda m: m.group(1) + b"0" * 11 + m.group(2), f.read())


def log_lines(path):
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("    "):   # a continuation line
                out.append(line)
                continue
            words = line.split(" ", 4)
            if len(words) < 4 or words[1] == "-----" or words[3].startswith("TIMER_"):
                continue
            out.append(" ".join(words[1:]))
    return out


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    a, b = sys.argv[1], sys.argv[2]
    problems = []
    names = sorted(os.path.basename(p) for p in glob.glob(os.path.join(a, "*.hdf")))
    others = sorted(os.path.basename(p) for p in glob.glob(os.path.join(b, "*.hdf")))
    if not names:
        problems.append(f"{a} holds no product")
    for extra in sorted(set(others) - set(names)):
        problems.append(f"{extra}: only in {b}")
    for name in names:
        pb = os.path.join(b, name)
        if not os.path.exists(pb):
            problems.append(f"{name}: missing in {b}")
            continue
        x, y = product_bytes(os.path.join(a, name)), product_bytes(pb)
        if len(x) != len(y):
            problems.append(f"{name}: {len(x)} bytes, {len(y)} in {b}")
        elif x != y:
            first = next(i for i in range(len(x)) if x[i] != y[i])
            count = sum(1 for i in range(len(x)) if x[i] != y[i])
            problems.append(f"{name}: {count} bytes differ, the first at byte {first}")
        else:
            print(f"{name}: the same {len(x)} bytes")
    la, lb = os.path.join(a, "LogStatus"), os.path.join(b, "LogStatus")
    if os.path.exists(la) or os.path.exists(lb):
        if not (os.path.exists(la) and os.path.exists(lb)):
            problems.append("LogStatus: in one of the two only")
        else:
            x, y = log_lines(la), log_lines(lb)
            if x != y:
                at = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
                problems.append(f"LogStatus: {len(x)} and {len(y)} lines, the first difference at line {at + 1}: "
                                f"{x[at].strip() if at < len(x) else '(none)'} | {y[at].strip() if at < len(y) else '(none)'}")
            else:
                print(f"LogStatus: the same {len(x)} lines")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
