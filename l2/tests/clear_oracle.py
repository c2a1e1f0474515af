#!/usr/bin/env python3
"""Independent computation of the sea-surface clear flags and of the cloud-cleared radiance
screening, from their formulas, for the tests of the level-2 clear-scene tests.

Usage: clear_oracle.py INPUT.json

The input's "mode" is "sst" or "ccr".

sst: "block" (the clear_test_input_param items), "solzang_limit", "freq" (channel ->
wavenumber), "sea_table" (the sea-emissivity file 2016) and "fors", each with "tsurf",
"no_psurf" and nine "spots" (state, land, satzen, solzen, rad: channel -> radiance). One line
per field of regard: the nine 4-micron differences, 11-micron differences, 4-micron and
11-micron coherences, then the nine 4-micron and 11-micron flags (255 not attempted).

ccr: "freq" and "cases" (satzen, dn, rad). One line per case: CCN_sst1231r5, CCN_d2392r1,
CCN_dd12g5, CCN_d12, CCN_d23, CCN_d34, CCN_lrt, CCN_g5n and the pass flag.

Brightness temperatures are those of the products: the inverse Planck function T = c2 nu /
ln(c1 nu^3 / R + 1) with c1 = 1.1910428e-5 mW/(m2 sr cm-4) and c2 = 1.4387752 cm K evaluated
in single precision; view angles in radians are single-precision products (so that 90
degrees gives a cosine at or below 0); everything else is double precision.
"""
import json
import math
import sys

import numpy as np

C1 = np.float32(1.1910428e-5)
C2 = np.float32(1.4387752)
FILL = -9999.0
DEG = np.float32(0.017453292)


def is_fill(x):
    return abs(x / FILL - 1.0) < 1e-6


def bt(nu, rad):
    nu = np.float32(nu)
    c1nu3 = C1 * nu * nu * nu
    c2nu = C2 * nu
    # The logarithm rounded from double precision (as a correctly rounded logf gives it).
    return float(c2nu / np.float32(math.log(c1nu3 / np.float32(rad) + np.float32(1.0))))


def cos_deg(angle):
    return math.cos(float(np.float32(angle) * DEG))


# ---------------------------------------------------------------------------------------
# Sea-surface emissivity from the tabulated model (title line, then 406 rows of wavenumber,
# a1..a3, b1..b6), linear in wavelength between the two rows around a wavenumber.

def read_sea_table(path):
    with open(path) as f:
        f.readline()
        values = [float(v) for v in f.read().replace(",", " ").split()]
    return [values[i:i + 10] for i in range(0, 4060, 10)]


def sea_emissivity(rows, nu, wind, theta):
    step = rows[1][0] - rows[0][0]
    j = min(max(int((nu - rows[0][0]) / step), 0), 404)

    def row_value(r):
        _, a1, a2, a3, b1, b2, b3, b4, b5, b6 = r
        p1 = b1 + b2 * wind + b3 * wind * wind
        p2 = b4 + b5 * wind + b6 * wind * wind
        return p1 + (p2 - p1) * math.exp(((a3 - 60.0) ** 2 - (theta - a3) ** 2) / (a1 + a2 * wind))

    n1, n2 = rows[j][0], rows[j + 1][0]
    w = (1.0 / n1 - 1.0 / nu) * n1 * n2 / step
    return (1.0 - w) * row_value(rows[j]) + w * row_value(rows[j + 1])


# ---------------------------------------------------------------------------------------
# Sea-surface clear flags.

def no_temperature(r):
    return is_fill(r) or not r > 0.0


def sample_sd(v):
    m = sum(v) / len(v)
    return math.sqrt(sum((x - m) ** 2 for x in v) / (len(v) - 1))


def sst_for(case, blk, freq, rows, solzang_limit):
    diff4 = [FILL] * 9
    diff11 = [FILL] * 9
    coh4 = [FILL] * 9
    coh11 = [FILL] * 9
    flag4 = [255] * 9
    flag11 = [255] * 9
    ts = case["tsurf"]
    if ts < 271.3:
        return diff4 + diff11 + coh4 + coh11 + flag4 + flag11
    spots = case["spots"]

    def water(s):
        return s["land"] < blk["land_water_cutoff"]

    def rad(s, ch):
        return s["rad"][str(ch)]

    def linear_bt(r, ch, r200, slope):
        return bt(freq[str(ch)], r) if r > r200 else r200 + (r - r200) * slope

    for k, s in enumerate(spots):
        if s["state"] != 0 or not water(s):
            continue
        if s["solzen"] > solzang_limit and blk["nch_sst_4um"] >= 2:
            chans = blk["sst_chan_id_4um"]
            rs = [rad(s, chans[0]), rad(s, chans[1])]
            if not any(no_temperature(r) for r in rs):
                b1, b2 = (linear_bt(rs[i], chans[i], blk["r200k_sst"][i], blk["dtdb200k_sst"][i]) for i in range(2))
                a = blk["sst_coeff_4um"]
                e1 = sea_emissivity(rows, freq[str(chans[0])], blk["wind_speed"], s["satzen"])
                diff4[k] = b1 + a[0] / cos_deg(s["satzen"]) + a[1] * (b1 - b2) + a[2] * (1.0 - e1) - ts
        n = blk["nch_sst_11um"]
        chans = blk["sst_chan_id_11um"][:n]
        if n >= 1 and not any(no_temperature(rad(s, c)) for c in chans):
            total = sum(blk["sst_coeff_11um_a"][i] * bt(freq[str(c)], rad(s, c)) for i, c in enumerate(chans))
            diff11[k] = total + blk["sst_coeff_11um_b"] - ts

    samples = []
    sampled_spots = 0
    for s in spots:
        if s["state"] != 0 or not water(s):
            continue
        before = len(samples)
        for i, c in enumerate(blk["coh_chan_id_4um"][:blk["nch_coh_4um"]]):
            r = rad(s, c)
            if not no_temperature(r):
                samples.append(linear_bt(r, c, blk["r200k_coh"][i], blk["dtdb200k_coh"][i]))
        sampled_spots += len(samples) > before
    # A spatial coherence needs samples of two spots at least.
    if len(samples) >= 2 and sampled_spots >= 2:
        coh4 = [sample_sd(samples)] * 9
    samples = [diff11[k] for k, s in enumerate(spots) if water(s) and not is_fill(diff11[k])]
    if len(samples) >= 2:
        coh11 = [sample_sd(samples)] * 9
    if case["no_psurf"] == 0:
        for k in range(9):
            flag4[k] = int(diff4[k] > blk["sst_test_limit_4um"][0] and coh4[k] <= blk["coh_test_limit_4um"][0])
            flag11[k] = int(diff11[k] > blk["sst_test_limit_11um"][0] and coh11[k] <= blk["coh_test_limit_11um"][0])
    return diff4 + diff11 + coh4 + coh11 + flag4 + flag11


# ---------------------------------------------------------------------------------------
# Cloud-cleared radiance screening.

CCR_CHANNELS = {"bt1231": 1291, "bt1227": 1284, "bt1228": 1285, "bt2387": 2108, "bt2388": 2109, "bt2390": 2111,
                "bt2392": 2113, "btlrt": 2116, "bt2508": 2204, "bt2607": 2325, "bt2616": 2333, "bt943": 857,
                "bt790": 445}


def ccr_case(case, freq):
    t = {}
    for name, ch in CCR_CHANNELS.items():
        r = case["rad"][str(ch)]
        t[name] = None if is_fill(r) or r < 0 else (0.0 if r == 0 else bt(freq[str(ch)], r))
    mu = None if is_fill(case["satzen"]) else cos_deg(case["satzen"])

    def d(a, b):
        return None if t[a] is None or t[b] is None else t[a] - t[b]

    def f(expr, *q):
        return None if any(x is None for x in q) else expr()

    d1, d2 = d("bt1231", "bt1228"), d("bt1231", "bt1227")
    d3, d4, d5 = d("bt2388", "bt2387"), d("bt2390", "bt2388"), d("bt2392", "bt2390")
    d6, d7 = d("bt2616", "bt2607"), d("bt2616", "bt2508")
    b1231, b2392 = t["bt1231"], t["bt2392"]
    sst = f(lambda: b1231 + 0.28 + 1.2 * d2 + 0.2962 * d2 * d2 + 1.0489 * mu, b1231, d2, mu)
    sst2 = f(lambda: b2392 + 3.95366 - 0.45061 * d3 - 0.75629 * d4 + 1.74787 * d5 + 9.24487 * mu + 1.59064 * d1,
             b2392, d1, d3, d4, d5, mu)
    d2392 = f(lambda: sst - sst2, sst, sst2)
    swlw = d("bt2616", "bt1231")
    dd12g5 = f(lambda: swlw - (0.54 * d6 - 0.24 + 1.6896 * d7 - 0.8574 * mu), swlw, d6, d7, mu)
    d12 = f(lambda: swlw - (0.7392 * d6 - 0.115 + 0.174 * mu), swlw, d6, mu)
    d23 = f(lambda: d("bt1231", "bt943") - (0.46492 * d1 - 0.41007 - 0.81877 * mu), d("bt1231", "bt943"), d1, mu)
    d34 = f(lambda: d("bt943", "bt790") - (2.37127 * d1 - 0.32127 - 1.09312 * mu), d("bt943", "bt790"), d1, mu)
    slant = mu is not None and mu > 0
    lrt = f(lambda: d("btlrt", "bt2392") / mu ** 0.3, d("btlrt", "bt2392")) if slant else None
    g5n = f(lambda: d7 / mu ** 0.8, d7) if slant else None
    values = [sst, d2392, dd12g5, d12, d23, d34, lrt, g5n]
    if any(v is None for v in values[1:]):
        flag = -9999
    else:
        fail = (d2392 < -2 or abs(dd12g5) > 0.5 or (case["dn"] == 2 and abs(d12) > 0.25) or abs(d23) > 0.25
                or abs(d34) > 0.5 or lrt < 3.5 or (case["dn"] == 1 and g5n > 3))
        flag = 0 if fail else 1
    return [FILL if v is None else v for v in values] + [flag]


def main():
    with open(sys.argv[1]) as f:
        data = json.load(f)
    if data["mode"] == "sst":
        rows = read_sea_table(data["sea_table"])
        for case in data["fors"]:
            out = sst_for(case, data["block"], data["freq"], rows, data["solzang_limit"])
            print(" ".join(repr(float(v)) for v in out))
    else:
        for case in data["cases"]:
            print(" ".join(repr(float(v)) for v in ccr_case(case, data["freq"])))


if __name__ == "__main__":
    main()
