#!/usr/bin/env python3
"""Brightness and antenna temperatures of a microwave level-1B product against the truth of
the radiometric model (tests/l1b_truth.py), with pyhdf.

Usage: mw_truth.py PRODUCT WORK GRANULE INSTRUMENT

WORK is the series' work folder, INSTRUMENT "amsu" or "hsb"; the run had both neighbours.
Prints:
    fills N                 fill values among the calibrated slots
    ta_diff X               largest difference from the antenna temperatures the calibration
                            must return from the truth's counts and thermometers, K
    scene_ratio X           largest difference of a brightness temperature from the model's
                            scene (through the identity sidelobe corrections), in counts'
                            equivalents at the scene's count
"""
import os
import sys

import numpy as np
from pyhdf.HDF import HDF
from pyhdf.SD import SD
import pyhdf.VS  # noqa: F401

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests"))
import l1b_truth as T  # noqa: E402


def main():
    path, work, number, inst = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    sd = SD(path)
    ta = np.asarray(sd.select("antenna_temp").get(), dtype=np.float64)
    bt = np.asarray(sd.select("brightness_temp").get(), dtype=np.float64)
    if inst == "hsb":
        ta, bt = ta[:, :, 1:], bt[:, :, 1:]
    s = T.series(work)
    g = s.granule(number)
    vs = HDF(path).vstart()
    vd = vs.attach("sat_lat")
    sat_lat = np.asarray(vd.read(vd.inquire()[0]), dtype=np.float64).reshape(-1)
    vd.detach()
    exp = T.mw_expected_ta(s, g, inst, prev=True, next=True, sat_lat=sat_lat)
    print("fills", int((ta == -9999.0).sum() + (bt == -9999.0).sum()))
    print("ta_diff", float(np.abs(ta - exp["ta"]).max()))
    c = g[inst + "_scene_counts"].astype(np.float64)
    slope = np.abs(exp["a1"][:, None, :] + 2.0 * exp["a2"][:, None, :] * c)
    scene_bt = T.mw_expected_bt(s, g, inst, T.mw_scene_ta(s, g, inst).astype(np.float64))
    print("scene_ratio", float((np.abs(bt - scene_bt) / slope).max()))


if __name__ == "__main__":
    main()
