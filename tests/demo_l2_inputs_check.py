#!/usr/bin/python3
"""Independent check of the level-2 run's inputs in the demo (tools/demo.sh): the run's
process-control file lists every file the level-2 program reads at start-up and per scan set
(the coefficient and property files, the control namelist file, the clear-scene, VIS, angle
and tuning coefficients, the climatologies, the initial and final retrievals' files, the
microwave a-priori statistics and spot weights, the fifteen forecast files, the twelve MODIS
months and the metadata configuration files of the products and of the matchup file), and
each listed file exists. With truth scenes, the forecast files and the MODIS grid are read
with pyhdf and sampled at the middle granule's fields of regard as the level-2 preparation
samples them (bilinear in space and time; the spots' boxes of 0.05-degree cells): the
surface pressure is the truth's within the forecast error's documented size, the land
fields' emissivity the truth's within the grid's step, and the NCEP monthly climatology's
temperature at its eight levels the truth's without a bias beyond twice the truth's spread.

Usage: demo_l2_inputs_check.py PCF WORK GRANULE TRUTH(0|1)
Prints "ok"/"FAIL" per check; exit status 1 when any check failed.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_check as D  # noqa: E402

FORECAST = [2203, 2206, 2209, 2213, 2216, 2219, 2223, 2226, 2229, 2233, 2236, 2239, 2243, 2246, 2249]
OFFSET_H = [-3, 0, 3, 3, 6, 9, 9, 12, 15, 15, 18, 21, 21, 24, 27]   # valid time after 00 UTC of the day
SERIES_INPUTS = [2004, 2005, 2006, 2008, 2065] + FORECAST + list(range(2401, 2413))
KIT_INPUTS = [2001, 2002, 2003, 2007, 2009, 2010, 2012, 2013, 2014, 2015, 2016, 2017, 2021, 2041, 2042, 2043,
              2044, 2045, 2046, 2047, 2048, 2051, 2052, 2053, 2054, 2055, 2056, 2057, 2058, 2061]
MCF = [17300, 17301, 17302, 17303, 17350]
MODIS_BANDS = ["Emis_32", "Emis_31", "Emis_29", "Emis_23", "Emis_22", "Emis_20"]
MODIS_WN = [833.33, 909.09, 1169.6, 2469.1, 2531.6, 2666.7]


def support_inputs(pcf):
    rows, section = {}, ""
    for line in open(pcf):
        if line.startswith("?"):
            section = line[1:].strip()
        elif section == "SUPPORT INPUT FILES" and "|" in line and not line.startswith("#"):
            f = line.rstrip("\n").split("|")
            rows.setdefault(int(f[0]), []).append(f)
    return rows


def keys(path):
    out = {}
    for line in open(path):
        w = line.split(None, 1)
        if len(w) == 2 and not line.startswith("#"):
            out[w[0]] = w[1].strip()
    return out


def grid_fields(path):
    """The forecast file's four fields in the order they were defined: pressure, layer
    temperature, surface temperature, height."""
    from pyhdf.SD import SD
    f = SD(path)
    names, values = [], []
    for i in range(f.info()[0]):
        s = f.select(i)
        name, rank = s.info()[0], s.info()[1]
        if rank == 2:
            names.append(name)
            values.append(s.get().astype(np.float64))
    return names, values


def bilinear(g, lat, lon):
    ny, nx = g.shape
    lon = np.where(lon < 0, lon + 360.0, lon)
    x = lon / 360.0 * nx
    c = x.astype(int)
    fx = x - c
    c1 = (c + 1) % nx
    y = ((90.0 - lat) / 180.0 * (ny - 1)).astype(np.float32).astype(np.float64)
    r = y.astype(int)
    fy = y - r
    return (1 - fx) * (1 - fy) * g[r, c] + fx * (1 - fy) * g[r, c1] + (1 - fx) * fy * g[r + 1, c] + fx * fy * g[r + 1, c1]


def spot_boxes(lat9, lon9):
    """Rows and columns the preparation reads for the nine spots (line-major) of a field."""
    lat9, lon9 = np.array(lat9, float), np.array(lon9, float)
    lon9 = np.where(lon9 - lon9[0] > 180, lon9 - 360, np.where(lon9[0] - lon9 > 180, lon9 + 360, lon9))
    corner = [(1.5 * lat9[s] - 0.5 * lat9[4], 1.5 * lon9[s] - 0.5 * lon9[4]) for s in (0, 2, 6, 8)]
    corner = [(min(90.0, max(-90.0, a)), b) for a, b in corner]
    pts = {}
    for i in range(4):
        for j in range(4):
            a, c = i / 3.0, j / 3.0
            pts[i, j] = tuple((1 - a) * ((1 - c) * corner[0][k] + c * corner[1][k]) +
                              a * ((1 - c) * corner[2][k] + c * corner[3][k]) for k in (0, 1))
    boxes = []
    for i in range(3):
        for j in range(3):
            q = [pts[i, j], pts[i + 1, j], pts[i, j + 1], pts[i + 1, j + 1]]
            la = [p[0] for p in q]
            mn, mx = min(p[1] for p in q), max(p[1] for p in q)
            if mn > 180:
                mn, mx = mn - 360, mx - 360
            if mx < -180:
                mn, mx = mn + 360, mx + 360
            if mx > 180 and mx - 180 > 180 - mn:
                mn, mx = -180.0, mx - 360
            elif mn < -180 and mx + 180 > -180 - mn:
                mn, mx = mn + 360, 180.0
            mx, mn = min(mx, 180.0), max(mn, -180.0)
            r0, r1 = [min(3599, max(0, int((90 - v) * 20 + 0.5))) for v in (max(la), min(la))]
            c0, c1 = [min(7199, max(0, int((v + 180) * 20 + 0.5))) for v in (mn, mx)]
            stride = 1
            while (c1 - c0 + stride) // stride > 100:
                stride += 1
            boxes.append((r0, r1, c0, c1, stride))
    return boxes


def main():
    pcf, work, granule, truth = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
    rows = support_inputs(pcf)
    wanted = SERIES_INPUTS + MCF + (KIT_INPUTS if truth else [])
    missing = [lid for lid in wanted if lid not in rows]
    D.report(not missing, f"process-control file lists every level-2 input ({len(wanted)} identifiers; missing {missing})")
    absent = []
    for lid, entries in rows.items():
        for f in entries:
            if not os.path.exists(os.path.join(f[2], f[1])) or (f[5] and not os.path.exists(os.path.join(f[2], f[5]))):
                absent.append(lid)
    D.report(not absent, f"every listed support input and its attribute file exists ({sorted(set(absent))[:8]})")
    D.report(len(rows.get(2010, [])) == 2, f"2010 listed in {len(rows.get(2010, []))} versions")
    if not truth:
        print("(no truth scenes: the forecast and MODIS checks are skipped)")
        return 1 if D.failures else 0

    # The middle granule's fields of regard.
    g = None
    for line in open(os.path.join(work, "series.txt")):
        w = line.split()
        if w[:1] == ["granule"] and int(w[1]) == granule:
            g = w[4]
    t = os.path.join(g, "truth")
    loc = np.load(os.path.join(t, "for_location.npy"))
    surf = np.load(os.path.join(t, "for_surface.npy")).astype(np.float64)
    emis = np.load(os.path.join(t, "for_emissivity.npy")).astype(np.float64)
    hinges = np.load(os.path.join(t, "surface_hinges.npy")).astype(np.float64)
    fp_time, fp_lat, fp_lon = (np.load(os.path.join(t, n + ".npy")) for n in ("ir_fp_time", "ir_fp_lat", "ir_fp_lon"))
    nf = loc.shape[0]
    k, j = np.arange(nf) // 30, np.arange(nf) % 30
    time = fp_time[3 * k + 1, 3 * j + 1]
    lat, lon, topog = loc[:, 0], loc[:, 1], loc[:, 3]
    desc = keys(os.path.join(g, "granule.txt"))
    hh, mm, ss = desc["start_utc"][11:19].split(":")
    day0 = float(desc["start_tai"]) - (3600 * int(hh) + 60 * int(mm) + int(ss))

    # Forecast surface pressure as the preparation computes it.
    valid = day0 + 3600.0 * np.array(OFFSET_H)
    psurf = np.full(nf, np.nan)
    bound = np.zeros(nf)
    cache = {}
    for f in range(nf):
        i = next((i for i in range(14) if valid[i] <= time[f] <= valid[i + 1]), None)
        if i is None:
            continue
        w = np.float32((time[f] - valid[i]) / (valid[i + 1] - valid[i]))
        for n in (i, i + 1):
            if n not in cache:
                path = os.path.join(rows[FORECAST[n]][0][2], rows[FORECAST[n]][0][1])
                names, values = grid_fields(path)
                cache[n] = values
                D.report(len(values) == 4 and names[0] == names[2] == names[3] == "GROUND OR WATER SURFACE"
                         and values[0].shape == (181, 360), f"forecast file {FORECAST[n]}: four grid fields {names}")
        a, b = cache[i], cache[i + 1]
        p, t30 = ((1 - w) * bilinear(a[q], lat[f:f + 1], lon[f:f + 1]) + w * bilinear(b[q], lat[f:f + 1], lon[f:f + 1])
                  for q in (0, 1))
        z = bilinear(a[3], lat[f:f + 1], lon[f:f + 1])
        psurf[f] = 0.01 * p[0] * (1 - (topog[f] - z[0]) * 9.80665 / (1005.0 * t30[0])) ** 3.5
        bound[f] = 1.5 * 3 * max(i % 3 + 1, (i + 1) % 3 + 1) / 6 + 0.05
    ok = ~np.isnan(psurf)
    diff = psurf[ok] - surf[ok, 0]
    D.report(ok.all(), f"forecast: every field of regard between two forecast files ({ok.sum()} of {nf})")
    D.report(bool(np.all(np.abs(diff) <= bound[ok])),
             f"forecast surface pressure = truth within the forecast error: RMS {np.sqrt(np.mean(diff ** 2)):.3f} hPa, "
             f"largest {np.abs(diff).max():.3f} hPa (truth's spread {surf[:, 0].std():.2f} hPa)")

    # MODIS emissivity over the land fields.
    from pyhdf.SD import SD
    modis = SD(os.path.join(rows[2401][0][2], rows[2401][0][1]))
    land = np.flatnonzero(loc[:, 2] >= 1.0)
    boxes = {f: spot_boxes([fp_lat[3 * k[f] + q // 3, 3 * j[f] + q % 3] for q in range(9)],
                           [fp_lon[3 * k[f] + q // 3, 3 * j[f] + q % 3] for q in range(9)]) for f in land}
    worst, water_ok = 0.0, True
    for b, name in enumerate(MODIS_BANDS):
        cells = modis.select(name).get()
        for f in land:
            v = np.concatenate([cells[r0:r1 + 1, c0:c1 + 1:s].ravel() for r0, r1, c0, c1, s in boxes[f]])
            v = v[v > 0] * 0.002 + 0.49
            e = np.interp(MODIS_WN[b], hinges, emis[f])
            if v.size >= 5:
                worst = max(worst, abs(v.mean() - e))
            else:
                worst = np.inf
        sea = np.flatnonzero((loc[:, 2] == 0.0) & (lat < float(desc["coast_lat"]) - 0.5))
        for f in sea[:50]:
            r0, r1, c0, c1, s = spot_boxes([fp_lat[3 * k[f] + q // 3, 3 * j[f] + q % 3] for q in range(9)],
                                           [fp_lon[3 * k[f] + q // 3, 3 * j[f] + q % 3] for q in range(9)])[4]
            water_ok = water_ok and bool(np.all(cells[r0:r1 + 1, c0:c1 + 1:s] == 0))
    if land.size:
        D.report(worst <= 0.002, f"MODIS emissivity of the {land.size} land fields = truth within {worst:.4f}")
    else:
        print("(no land field of regard in the granule)")
    D.report(water_ok, "MODIS grid: 0 under the centre spots of the sea fields")

    # The NCEP monthly climatology (2004), from which the first guess of every footprint's
    # troposphere comes: at the fields of regard (bilinear on its 2.5-degree grid, the
    # granule's month) against the truth's temperature at its eight levels (linear in ln p on
    # the truth's 100 levels), above the surface. Its bias at each level is small against the
    # truth's own spread there; a climatology foreign to the scenes lies tens of kelvin off.
    ncep = SD(os.path.join(rows[2004][0][2], rows[2004][0][1])).select(3).get().astype(np.float64)
    month = int(desc["start_utc"][5:7])
    plev = np.load(os.path.join(t, "support_pressures.npy")).astype(np.float64).ravel()
    temp = np.load(os.path.join(t, "for_temperature.npy")).astype(np.float64)
    y = (90.0 - lat) / 2.5
    r = np.minimum(y.astype(int), 71)
    fy = y - r
    x = np.where(lon < 0, lon + 360.0, lon) / 2.5
    c = x.astype(int) % 144
    fx = x - x.astype(int)
    c1 = (c + 1) % 144
    worst = []
    for lev, pl in enumerate((925.0, 850.0, 700.0, 500.0, 300.0, 250.0, 200.0, 100.0)):
        g2 = ncep[month - 1, lev]
        got = (1 - fx) * ((1 - fy) * g2[r, c] + fy * g2[r + 1, c]) + fx * ((1 - fy) * g2[r, c1] + fy * g2[r + 1, c1])
        want = np.array([np.interp(np.log(pl), np.log(plev), temp[f]) for f in range(nf)])
        above = surf[:, 0] > pl + 10.0
        if above.sum() == 0:
            continue
        d = got[above] - want[above]
        worst.append((abs(d.mean()) / max(want[above].std(), 0.5), pl, d.mean(), want[above].std()))
    w = max(worst)
    D.report(w[0] <= 2.0, f"NCEP climatology at the fields of regard: bias within twice the truth's spread at every "
             f"level (worst at {w[1]:.0f} hPa: bias {w[2]:+.2f} K, spread {w[3]:.2f} K)")
    print(f"{D.checks - D.failures} of {D.checks} level-2 input checks passed")
    return 1 if D.failures else 0


if __name__ == "__main__":
    sys.exit(main())
