#!/usr/bin/env python3
"""Writes the stand-in coefficient sets of the precipitation estimate's networks.

Usage: gen_precip_nets.py ROWS.tsv OUTPUT.cpp
(the build makes generated/src/precip_nets_tables.cpp with it, l2/CMakeLists.txt)

The trained coefficients of the networks are not available to us: these are stand-ins,
declared in l2/retrieval/include/precip.h. Each channel network has six tanh nodes over 15
input slots, of which only the first three carry weights; the output offsets y0 are the
fixed values the networks are defined with.

Fitted networks (rows in ROWS.tsv, written by tools/l2kit/fit_precip_nets.py, which fits
them with scipy least squares to AMSU-A brightness temperatures of the level-2 data kit):
  ch7_est   channel 7 from channels 4, 5, 6, 8-12 and the view secant;
  ch4_sac .. ch8_sac   limb corrections: the brightness temperature at the footprint's
            angle (channel k and the higher ones to 12, a land flag for 4 and 5, the cosine
            of the nominal scan angle) -> the nadir brightness temperature of the same truth.
  Row format: NETWORK QUANTITY NODE VALUES..., QUANTITY one of W (15 slot weights of node
  NODE), b (node offset), v (output weight); nodes 1-3.

Designed networks (documented monotone mappings, computed here):
  delta7_est: the 15-km channel-7 perturbation as about the mean of those of channels 6 and
    8: y = y0 + V tanh(atanh(1/2) + s (p6 + p8)) with V = -2 y0, so that y = 0 when both
    are 0, and s = 1 / (1.5 V), so that dy/dp6 = dy/dp8 = 1/2 there; y is monotone in both
    and never below y0 - V (about -8.9 K).
  rainrate_est: only the first tanh node and the first linear node are used (w3 = 1, 0, 0,
    0, 0): y = 2 tanh(0.05 D) with D = -(p4 + p5 + p6 + p7 + p8) / 5, the mean depression (K)
    of the 15-km perturbations of channels 4-8; rain = 10^y - 1 mm/h rises monotonically
    with D from 0 (D = 0) towards 99 mm/h (0.6 mm/h at 2 K, 7.3 mm/h at 10 K, 41 mm/h at
    30 K). The level-2 data kit gives its rain cells a truth rain rate by this mapping.
  rainrate_amsre_correct: y = log10(0.6) + 0.1 tanh(0.01 (c1 - 410)) with c1 the first
    temperature component (about 410 in a mid-latitude atmosphere): F = 10^y - 0.1 lies
    between 0.38 and 0.66 and rises with the tropospheric temperature, so 2 F, the factor
    applied poleward, is 0.75-1.31.
"""
import math
import sys

Y0 = {
    "ch7_est": 214.676746333202,
    "ch4_sac": 242.782994522179,
    "ch5_sac": 103.632296625014,
    "ch6_sac": 231.779837916744,
    "ch7_sac": 225.09279319294,
    "ch8_sac": 221.040856332091,
    "delta7_est": -2.97666111282427,
}
FITTED = ["ch7_est", "ch4_sac", "ch5_sac", "ch6_sac", "ch7_sac", "ch8_sac"]


def empty_channel_net(name):
    return {"W": [[0.0] * 15 for _ in range(6)], "b": [0.0] * 6, "v": [0.0] * 6, "y0": Y0[name]}


def read_rows(path):
    nets = {n: empty_channel_net(n) for n in FITTED}
    seen = set()
    with open(path) as f:
        for lineno, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            name, quantity, node = parts[0], parts[1], int(parts[2])
            values = [float(x) for x in parts[3:]]
            if name not in nets or quantity not in ("W", "b", "v") or not 1 <= node <= 3:
                sys.exit(f"{path}:{lineno}: unknown row {parts[:3]}")
            want = 15 if quantity == "W" else 1
            if len(values) != want:
                sys.exit(f"{path}:{lineno}: {want} values expected, {len(values)} found")
            if quantity == "W":
                nets[name]["W"][node - 1] = values
            else:
                nets[name][quantity][node - 1] = values[0]
            seen.add((name, quantity, node))
    missing = [(n, q, k) for n in FITTED for q in ("W", "b", "v") for k in (1, 2, 3) if (n, q, k) not in seen]
    if missing:
        sys.exit(f"{path}: rows missing: {missing[:4]}")
    return nets


def delta7_net():
    n = empty_channel_net("delta7_est")
    big_v = -2.0 * n["y0"]
    s = 1.0 / (1.5 * big_v)
    n["v"][0] = big_v
    n["b"][0] = math.atanh(0.5)
    n["W"][0][2] = s   # channel 6
    n["W"][0][3] = s   # channel 8
    return n


def rain_net(nin):
    return {"W1": [[0.0] * nin for _ in range(5)], "b1": [0.0] * 5, "W2": [[0.0] * 5 for _ in range(5)],
            "b2": [0.0] * 5, "w3": [1.0, 0.0, 0.0, 0.0, 0.0]}


def rainrate_est_net():
    n = rain_net(20)
    for k in range(5, 10):   # perturbations of channels 4-8
        n["W1"][0][k] = -0.05 / 5.0
    n["W2"][0][0] = 2.0
    return n


def rainrate_correct_net():
    n = rain_net(10)
    n["W1"][0][1] = 0.01   # first temperature component
    n["b1"][0] = -0.01 * 410.0
    n["W2"][0][0] = 0.1
    n["b2"][0] = math.log10(0.6)
    return n


def fmt(v):
    return repr(float(v))


def rows(values):
    return "{" + ", ".join(fmt(v) for v in values) + "}"


def matrix(m):
    return "{" + ",\n   ".join(rows(r) for r in m) + "}"


def channel_text(cname, n):
    return (f"const channel_net {cname} = {{\n  {matrix(n['W'])},\n  {rows(n['b'])},\n  {rows(n['v'])},\n"
            f"  {fmt(n['y0'])}}};\n")


def rain_text(cname, nin, n):
    return (f"const rain_net<{nin}> {cname} = {{\n  {matrix(n['W1'])},\n  {rows(n['b1'])},\n  {matrix(n['W2'])},\n"
            f"  {rows(n['b2'])},\n  {rows(n['w3'])}}};\n")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    nets = read_rows(sys.argv[1])
    out = ["// Generated by tools/gen_tables/gen_precip_nets.py from " + sys.argv[1].split("/")[-1] +
           " and the designs it documents.", '#include "precip.h"', ""]
    for name in FITTED:
        out.append(channel_text("precip_" + name, nets[name]))
    out.append(channel_text("precip_delta7_est", delta7_net()))
    out.append(rain_text("precip_rainrate_est", 20, rainrate_est_net()))
    out.append(rain_text("precip_rainrate_correct", 10, rainrate_correct_net()))
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
