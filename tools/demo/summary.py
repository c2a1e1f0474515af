#!/usr/bin/python3
"""Prints the demo granule's summary: each run's exit status and cost, each product's lines,
size and data states (0 process, 1 special, 2 erroneous, 3 missing), read with pyhdf.

Usage: summary.py GRANULE.txt RUNS.txt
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


def main():
    granule, runs_path = sys.argv[1], sys.argv[2]
    desc, runs, products = {}, {}, []
    for line in open(granule):
        w = line.split()
        if not w or w[0].startswith("#"):
            continue
        if w[0] == "run":
            runs[w[1]] = {"presence": w[6]}
        elif w[0] == "product":
            products.append((w[1], int(w[2]), w[3]))
        else:
            desc[w[0]] = w[1:]
    for line in open(runs_path):
        w = line.split()
        if w and w[0] == "run":
            runs[w[1]].update(status=int(w[2]), wall=float(w[3]), cpu=float(w[4]), rss=int(w[5]))
    print(f"granule {desc['granule_number'][0]}: {desc['start_utc'][0]} to {desc['stop_utc'][0]}, "
          f"{desc['scansets'][0]} scan sets")
    print(f"{'run':6} {'level 0':8} {'exit':>4} {'wall s':>7} {'CPU s':>7} {'peak MB':>8}")
    for name, r in runs.items():
        if "status" in r:
            print(f"{name:6} {r['presence']:8} {r['status']:4d} {r['wall']:7.2f} {r['cpu']:7.2f} {r['rss'] / 1024:8.1f}")
    print(f"{'product':34} {'lines':>5} {'MB':>7}  states (process/special/erroneous/missing)")
    for run, lid, path in products:
        name = os.path.basename(path)
        if not os.path.exists(path):
            print(f"{name:34} missing")
            continue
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
        print(f"{name:34} {lines:>5} {size:7.2f}  " + "; ".join(states))


if __name__ == "__main__":
    main()
