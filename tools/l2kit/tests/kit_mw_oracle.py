"""Independent numpy implementation of the level-2 data kit's microwave scenes (the formulas
written in tools/l2kit/kit_mw_absorption.h and kit_mw_model.h: the absorption model along
the paths, the truth's microwave surface, the clear-column radiative transfer), for the
tests: it reads the kit's files as data (the level records of the 2001 file, the fixed
columns of the truth profile file, the .npy arrays of l2sim) and calls no code of the
project.

    kit_mw_oracle.py scenes COEF TRUTH SIM_PHYSICAL
        brightness temperatures of the fields of regard of SIM_PHYSICAL (l2sim --model
        physical, the first fields of TRUTH) from this model; prints "key value" lines: fields, the largest absolute
        difference of the clean AMSU-A and HSB temperatures (K) and of the surface classes
"""
import sys

import numpy as np

from kit_oracle import coefficient_grid, read_truth

P0, T0 = 1013.25, 260.0
M_AIR = 28.9644e-3 / 6.02214076e23
M_H2O = 2.991e-23
R_EARTH, SAT_HEIGHT = 6371.004, 705.0

LO = 57.290344
PASSBANDS = [[23.8], [31.4], [50.3], [52.8], [53.596], [54.4], [54.94], [55.5], [LO], [LO - 0.217, LO + 0.217]] + \
    [[LO + a * 0.3222 + b * d for a in (-1, 1) for b in (-1, 1)] for d in (0.048, 0.022, 0.010, 0.0045)] + \
    [[89.0], [89.0], [149.1, 150.9], [182.31, 184.31], [180.31, 186.31], [176.31, 190.31]]
FREQ = [23.8, 31.4, 50.3, 52.8, 53.596, 54.4, 54.94, 55.5] + [57.29] * 6 + [89.0, 89.0, 150.0] + [183.31] * 3
BAND_D = [9.7, 7.2, 6.404, 5.6, 5.06, 4.5, 60.0 - LO]
BAND_K = [7.65e-26, 1.09e-25, 1.73e-25, 3.58e-25, 8.23e-25, 1.96e-24, 4.94e-24]
O2_LINES = (LO - 0.3222, LO + 0.3222)
WATER = ((22.235, 1.2e-23, 644.0), (183.31, 4.0e-21, 136.0))

HINGES = [23.8, 31.4, 50.3, 52.8, 89.0, 150.0, 183.31]
SPECTRA = {3: [0.949, 0.948, 0.943, 0.942, 0.921, 0.884, 0.872],
           4: [0.923, 0.907, 0.867, 0.863, 0.812, 0.778, 0.769],
           5: [0.920, 0.888, 0.794, 0.782, 0.687, 0.651, 0.646],
           7: [0.911, 0.836, 0.683, 0.675, 0.643, 0.640, 0.640]}


def band_strength(f):
    d = abs(f - 60.0)
    if d >= BAND_D[0]:
        return BAND_K[0] * (BAND_D[0] / d) ** 3
    if d <= BAND_D[-1]:
        return BAND_K[-1]
    return np.exp(np.interp(-d, [-x for x in BAND_D], np.log(BAND_K)))


def layer_depth(f, p, t, air, h2o, liquid):
    """Vertical depth of a layer at the frequency f: the sum over the five absorbers."""
    th = T0 / t
    dry = air - h2o
    e = p * h2o / air
    pd = p - e
    g = 1.0 * (p / P0) * th ** 0.8
    lines = sum(g / ((f - fj) ** 2 + g * g) for fj in O2_LINES)
    o2 = dry * th * th * (band_strength(f) * p / P0 + 5.85e-25 / np.pi * lines)
    n2 = dry * 1.93e-27 * (f / 100.0) ** 2 * p / P0 * th * th
    w = (0.0028 * pd + 0.0135 * e) * th ** 0.75
    wl = 0.0
    for fj, s0, ej in WATER:
        s = s0 * th ** 2.5 * np.exp(ej * (1.0 / T0 - 1.0 / t))
        wl += s / np.pi * (f / fj) ** 2 * w / ((f - fj) ** 2 + w * w)
    wl *= h2o
    wc = h2o * (f / 100.0) ** 2 * (1.1e-27 * pd * th ** 3 + 3.85e-26 * e * th ** 7.5)
    lq = liquid * 1.2 * (f / 31.4) ** 1.8 * np.exp(0.025 * (283.0 - t)) if t >= 233.0 else 0.0
    return o2 + n2 + wl + wc + lq


def dielec(f, t):
    c = t - 273.15
    tau1 = 3.1842 + 0.019189 * c - 0.010873 * c * c + 0.00025818 * c ** 3
    tau2 = 17.535 - 0.61767 * c + 0.0089481 * c * c
    d1 = 68.396 - 0.40643 * c + 0.022832 * c * c - 0.00053061 * c ** 3
    d2 = 4.7629 + 0.1541 * c - 0.033717 * c * c + 0.00084428 * c ** 3
    sig = 2.906 + 0.09437 * c
    x1, x2 = 0.0062832 * f * tau1, 0.0062832 * f * tau2
    return 5.144 + d1 / (1 + 1j * x2) + d2 / (1 + 1j * x1) - 1j * sig / (0.055631 * f)


def sea_emissivity(f, t, ct, s2scan):
    e = dielec(f, t)
    z = np.sqrt(e - (1.0 - ct * ct))
    rv = (e * ct - z) / (e * ct + z)
    rh = (ct - z) / (ct + z)
    return 1.0 - abs(rh) ** 2 * s2scan - abs(rv) ** 2 * (1.0 - s2scan)


def surface(r, ta, ct, s2scan):
    """Class and per-channel emissivity of the truth's microwave surface."""
    lf = min(max(r['land'], 0.0), 1.0)
    ice = abs(r['lat']) >= 42.0 and ta < 271.3
    ice_class = 4 if ta < 262.0 else 3
    snow = ta < 271.15
    snow_class = 7 if ta < 262.0 else 5
    t_sea = max(r['tskin'], 271.3)
    emis = []
    for f in FREQ:
        land = np.interp(f, HINGES, SPECTRA[snow_class]) if snow else 0.95
        water = np.interp(f, HINGES, SPECTRA[ice_class]) if ice else sea_emissivity(f, t_sea, ct, s2scan)
        emis.append(lf * land + (1.0 - lf) * water)
    if lf > 0.5:
        cls, lamb = (snow_class if snow else 1), True
    else:
        cls, lamb = (ice_class if ice else (0 if lf > 0.01 else 2)), False
    return cls, lamb, emis


def bigbang(f):
    return 4.764 if f > 180 else 4.154 if f > 149 else 3.265 if f > 88 else 2.906 if f > 50 else 2.78


def scene(r, p, gref):
    n = next(j + 1 for j in range(len(p) - 1, 0, -1) if r['psurf'] >= p[j - 1] + 5.0)
    tl = r['t']
    ta = tl[n - 2] + (tl[n - 1] - tl[n - 2]) * (r['psurf'] - p[n - 2]) / (p[n - 1] - p[n - 2])
    frac = (r['psurf'] - p[n - 2]) / (p[n - 1] - p[n - 2])
    t = tl[:n].copy()
    t[n - 1] = ta
    s = np.sin(np.radians(r['lat']))
    g = 9.78050518 + 0.0518017 * s * s
    layers = []
    for L in range(1, n + 1):
        top = 0.0 if L == 1 else p[L - 2]
        pl = p[0] / 1.45 if L == 1 else 0.5 * (p[L - 1] + top)
        tt = t[0] if L == 1 else 0.5 * (t[L - 1] + t[L - 2])
        air = (p[L - 1] - top) * 100.0 / (M_AIR * g * gref[L - 1]) * 1e-4
        layers.append((pl, tt, air, r['h2o'][L - 1], r['lw'][L - 1] * M_H2O))
    sec = 1.0 / np.cos(np.radians(r['satzen']))
    scan = np.arcsin(np.sin(np.radians(r['satzen'])) * R_EARTH / (R_EARTH + SAT_HEIGHT))
    cls, lamb, emis = surface(r, ta, np.cos(np.radians(r['satzen'])), np.sin(scan) ** 2)
    # Layer temperatures of the radiative transfer: the first level, the means of the levels,
    # the bottom layer with the temperature at the surface.
    tlay = np.array([tl[0]] + [0.5 * (tl[k - 2] + tl[k - 1]) for k in range(2, n)] + [0.5 * (tl[n - 2] + ta)])
    tb = []
    for c, pts in enumerate(PASSBANDS):
        cum = []
        for f in pts:
            d = np.array([layer_depth(f, *l) for l in layers])
            d[-1] *= frac
            cum.append(np.cumsum(d) * sec)
        cum = np.array(cum)
        tau = np.exp(-cum).mean(axis=0)
        if lamb:
            rr = max(1.55 - 0.16 * np.log(-np.log(tau[-1]) / sec + 0.06), 1.0) / sec
        else:
            rr = 1.0
        taud = np.exp(-rr * cum).mean(axis=0)
        up = (1.0 - tau[0]) * tlay[0] + sum((tau[k - 1] - tau[k]) * tlay[k] for k in range(1, n))
        if tau[-1] > 1e-5:
            down = bigbang(FREQ[c]) * taud[-1]
            above = np.concatenate([[1.0], taud[:-1]])
            ok = (taud > 0) & (above > 0)
            down += np.sum(np.where(ok, (taud[-1] / np.where(ok, taud, 1) - taud[-1] / np.where(ok, above, 1)) * tlay, 0))
            up += emis[c] * tau[-1] * r['tskin'] + down * (1.0 - emis[c]) * tau[-1]
        tb.append(up)
    return cls, np.array(tb)


def main_scenes(coef, truth, sim):
    plev, _, gref = coefficient_grid(coef + '/trcoef_2001.bin')
    p = plev[1:]
    amsu = np.load(sim + '/amsu_clean.npy')
    recs = read_truth(truth + '/truth_l2v2c.txt')[:len(amsu)]
    hsb = np.load(sim + '/hsb_clean.npy')
    surf = np.load(sim + '/mw_surface.npy')
    da = dh = dc = 0.0
    for i, r in enumerate(recs):
        cls, tb = scene(r, p, gref)
        da = max(da, np.max(np.abs(tb[:15] - amsu[i])))
        dh = max(dh, np.max(np.abs(tb[15:] - hsb[i])))
        dc = max(dc, abs(cls - surf[i, 0]))
    print('fields', len(recs))
    print('amsu', da)
    print('hsb', dh)
    print('class', dc)


if __name__ == '__main__':
    if sys.argv[1] == 'scenes':
        main_scenes(*sys.argv[2:5])
    else:
        sys.exit('unknown command ' + sys.argv[1])
