#!/usr/bin/env python3
"""Checks that every committed generated source is what its generator writes today.

Usage: check_generated.py SOURCE_DIR

- Product definition tables: every <name>_tables_gen.cpp of the tree (build folders left
  out) is made again by gen_tables.py from <name>_products.tsv and <name>_records.tsv beside
  it, with common/include as the include folder and the headers the committed file includes
  (its '#include "..."' lines, in their order).
- The VIS cloud tables, common/src/vis/vis_cloud_tables.cpp, by gen_vis_cloud_tables.py.

Prints one line per file; exit status 0 when every file is current, 1 otherwise (with the
first differing line), 2 when there is nothing to check.
"""
import difflib
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def generated_tables(root):
    for d, dirs, files in os.walk(root):
        dirs[:] = sorted(x for x in dirs if not x.startswith(".") and not x.startswith("build"))
        for f in sorted(files):
            if f.endswith("_tables_gen.cpp"):
                yield os.path.join(d, f)


def regenerate_tables(root, committed, out):
    folder = os.path.dirname(committed)
    name = os.path.basename(committed)[: -len("_tables_gen.cpp")]
    with open(committed, encoding="utf-8") as f:
        headers = re.findall(r'^#include "([^"]+)"', f.read(), re.M)
    return [sys.executable, os.path.join(HERE, "gen_tables.py"), os.path.join(folder, name + "_products.tsv"),
            os.path.join(folder, name + "_records.tsv"), os.path.join(root, "common", "include"), out] + headers


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    jobs = [(path, lambda out, p=path: regenerate_tables(root, p, out)) for path in generated_tables(root)]
    vis = os.path.join(root, "common", "src", "vis", "vis_cloud_tables.cpp")
    if os.path.exists(vis):
        jobs.append((vis, lambda out: [sys.executable, os.path.join(HERE, "gen_vis_cloud_tables.py"), out]))
    if not jobs:
        print("no generated sources found under", root)
        return 2
    stale = 0
    with tempfile.TemporaryDirectory() as tmp:
        for committed, command in jobs:
            rel = os.path.relpath(committed, root)
            out = os.path.join(tmp, os.path.basename(committed))
            run = subprocess.run(command(out), capture_output=True, text=True)
            if run.returncode != 0:
                print(f"FAILED  {rel}: the generator ended with status {run.returncode}\n{run.stdout}{run.stderr}")
                stale += 1
                continue
            with open(committed, encoding="utf-8") as a, open(out, encoding="utf-8") as b:
                old, new = a.read().splitlines(), b.read().splitlines()
            if old == new:
                print(f"current {rel}")
                continue
            stale += 1
            diff = list(difflib.unified_diff(old, new, "committed", "generated", lineterm="", n=1))
            print(f"STALE   {rel}: regenerate it (the command is in its generator's usage text)")
            print("\n".join(diff[:12]))
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
