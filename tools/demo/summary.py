#!/usr/bin/python3
"""Prints the demo's summary: each run's exit status and cost, each product's lines, size and
data states (0 process, 1 special, 2 erroneous, 3 missing), read with pyhdf, granule by
granule, then the level-1B products of the run without the next granule ("Prev").

Usage: summary.py SERIES.txt RUNS.txt TABLES.tsv PREV_DIR [MORE.txt]

SERIES.txt  the granules (granulesynth's series.txt); each granule's granule.txt lists its
            level-1A runs and products and its level-1B runs and products
RUNS.txt    "run GRANULE PROGRAM NAME STATUS WALL CPU PEAK_KB" per run (tools/demo.sh)
TABLES.tsv  the product tables of the build (demo_tables): a level-1B product the tables do
            not know is reported as not yet built
MORE.txt    further products of runs not in the series' lists (the level-1B runs of the
            neighbouring granules, the level-2 run): "product GRANULE RUN LID PATH" per line
"""
import os
import re
import sys

import numpy as np
from pyhdf.HDF import HDF
from pyhdf.SD import SD
import pyhdf.V  # noqa: F401  (registers the vgroup interface)
import pyhdf.VS  # noqa: F401  (registers the vdata interface)

STATE_FIELDS = ("state", "state1", "state2", "cal_state")


def field(sd, vs, name):
    """The values of a field stored as an SDS or as a Vdata; None when absent."""
    if name in sd.datasets():
        return np.asarray(sd.select(name).get())
    try:
        vd = vs.attach(name)
    except Exception:
        return None
    v = np.asarray(vd.read(vd.inquire()[0]))
    vd.detach()
    return v


def product_line(path, lid, known):
    name = os.path.basename(path)
    if not os.path.exists(path):
        return f"{name:34} " + ("missing" if known else "not yet built (no product tables in this build)")
    size = os.path.getsize(path) / 1e6
    sd = SD(path)
    hdf = HDF(path)
    vs = hdf.vstart()
    text = "".join(v for k, v in sorted(sd.attributes().items()) if k.startswith("StructMetadata."))
    m = re.search(r'DimensionName="GeoTrack"\s+Size=(\d+)', text)
    lines = m.group(1) if m else "-"
    states = []
    for f in STATE_FIELDS:
        v = field(sd, vs, f)
        if v is None:
            continue
        counts = [int((v == s).sum()) for s in range(4)]
        other = int(v.size - sum(counts))
        states.append(f"{f} " + "/".join(map(str, counts)) + (f" (+{other} other)" if other else ""))
    if lid == 7130:
        nm = field(sd, vs, "mnemonic")
        states.append(f"{0 if nm is None else nm.shape[0]} engineering elements")
    vs.end()
    hdf.close()
    sd.end()
    return f"{name:34} {lines:>5} {size:7.2f}  " + "; ".join(states)


def main():
    series_path, runs_path, tables_path, prev = sys.argv[1:5]
    known = {int(line.split("\t")[1]) for line in open(tables_path) if line.startswith("product\t")}
    more = {}
    if len(sys.argv) > 5 and os.path.exists(sys.argv[5]):
        for line in open(sys.argv[5]):
            w = line.split()
            if len(w) == 5 and w[0] == "product":
                more.setdefault(int(w[1]), []).append((w[2], int(w[3]), w[4]))
                known.add(int(w[3]))
    runs = {}
    for line in open(runs_path):
        w = line.split()
        if w and w[0] == "run":
            runs[(int(w[1]), w[3])] = dict(program=w[2], status=int(w[4]), wall=float(w[5]), cpu=float(w[6]),
                                           rss=int(w[7]))
    header = f"{'product':34} {'lines':>5} {'MB':>7}  states (process/special/erroneous/missing)"
    prev_products = []
    for line in open(series_path):
        w = line.split()
        if not w or w[0] != "granule":
            continue
        number, folder = int(w[1]), w[4]
        desc, presence, products = {}, {}, []
        for gl in open(os.path.join(folder, "granule.txt")):
            g = gl.split()
            if not g or g[0].startswith("#"):
                continue
            if g[0] == "run":
                presence[g[1]] = "level 0 " + g[6]
            elif g[0] == "l1brun":
                presence[g[1]] = "both neighbours"
                presence[g[1] + "-prev"] = "previous only"
            elif g[0] in ("product", "l1bproduct"):
                products.append((g[1], int(g[2]), g[3]))
            else:
                desc[g[0]] = g[1:]
        products += more.get(number, [])
        print(f"granule {number}: {desc['start_utc'][0]} to {desc['stop_utc'][0]}, {desc['scansets'][0]} scan sets")
        print(f"  {'program':8} {'run':13} {'inputs':16} {'exit':>4} {'wall s':>7} {'CPU s':>7} {'peak MB':>8}")
        for (g, name), r in runs.items():
            if g == number:
                print(f"  {r['program']:8} {name:13} {presence.get(name, ''):16} {r['status']:4d} {r['wall']:7.2f} "
                      f"{r['cpu']:7.2f} {r['rss'] / 1024:8.1f}")
        print("  " + header)
        for run, lid, path in products:
            if (number, run) in runs:
                print("  " + product_line(path, lid, lid in known))
                if (number, run + "-prev") in runs:
                    prev_products.append((os.path.join(prev, os.path.basename(path)), lid))
    if prev_products:
        print("without the next granule (\"Prev\"):")
        print("  " + header)
        for path, lid in prev_products:
            print("  " + product_line(path, lid, lid in known))


if __name__ == "__main__":
    main()
