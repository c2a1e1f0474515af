#!/usr/bin/python3
"""The demo's level-2 retrievals against the truth atmospheres they were simulated from
(pyhdf and numpy only: the three level-2 products of the middle granule and the truth files
of the level-2 data kit's scenes; nothing of the level-2 code is used).

Usage: demo_l2_truth.py PRODUCTS_DIR TRUTH_DIR

PRODUCTS_DIR  the middle granule's folder (L2_Standard.hdf, L2_Support.hdf, L2_CC.hdf)
TRUTH_DIR     its truth folder (WORK/g<NNN>/truth: for_*.npy, spot_*.npy, channel_*.npy)

Field of regard f = 30 k + j of the truth is footprint [k][j] of the products.

Scene classes from the truth: clear (cloud fraction of both layers below 0.01), overcast
(0.99 and above), broken (between); land (land fraction 0.99 and above), ocean (0.01 and
below), coast (between).

Stages and what the products carry of each (a stage is present when some footprint has it):
  microwave-only    no_mw = 0: TAirMWOnly and H2OCDMWOnly (100 levels) with their errors
                    TAirMWOnlyErr, H2OCDMWOnlyErr; totH2OMWOnlyStd; accepted where
                    Qual_MW_Only_Temp_Tropo is 0 or 1
  first guess       the products carry no first-guess profile: reported as such
  initial physical  no_initial = 0: TAir1Ret, H2OCD1Ret, TSurf1Ret (no error estimate);
                    accepted where bad_1st = 0
  final             no_final = 0: TAirSup, H2OCDSup, TSurfStd, totH2OStd, totO3Std, olr, the
                    clouds (PCldTopStd, CldFrcStd), the cloud-cleared radiances of L2_CC, the
                    errors TAirStdErr, H2OMMRStdErr on the standard levels; accepted where
                    Qual_Temp_Profile_Mid is 0 or 1
For each present stage and its accepted footprints: temperature bias and RMS against the
truth by pressure layer, water (layer column) relative bias and RMS by layer, the share of
(footprint, level) pairs whose truth lies within 1x and 2x the product's own error estimate
(temperature 100-900 hPa, water 300-900 hPa), surface temperature, total water and ozone
columns, OLR, cloud-cleared radiances against the truth clear radiances in noise units,
cloud top pressure and fraction; then acceptance by scene class.

Checked (exit status 1 when one fails): the truth describes every footprint of the products
(the products' centre-spot positions are the truth's); every stage's flag agrees with its
fields (a stage marked not run leaves its fields at the fill value; one marked run fills
them above the surface).

Prints the tables and one "ok"/"FAIL" line per check.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_check import product, report  # noqa: E402

FILL = -9999.0
AVOGADRO = 6.02214076e23
LAYERS = [(0.0, 100.0), (100.0, 300.0), (300.0, 500.0), (500.0, 700.0), (700.0, 900.0), (900.0, 1100.0)]
T_RANGE = (100.0, 900.0)
W_RANGE = (300.0, 900.0)
DU = 2.6867e16   # molecules/cm2 of one Dobson unit


def is_fill(a):
    return np.abs(np.asarray(a, np.float64) - FILL) < 0.5


class truth:
    def __init__(self, folder):
        def load(name):
            return np.load(os.path.join(folder, name + ".npy"))
        self.location = load("for_location")           # lat, lon, land fraction, height
        self.temperature = load("for_temperature")     # (fields, 100) K
        self.absorbers = load("for_absorbers")         # (fields, 4, 100) molecules/cm2
        self.surface = load("for_surface")             # psurf, skin T, surface air T, CO2
        self.clouds = load("for_clouds")               # (fields, 2, 3): top p, top T, fraction
        self.spot_fractions = load("spot_fractions")   # (fields, 2, 9)
        self.spot_radiance = load("spot_radiance") if os.path.exists(os.path.join(folder, "spot_radiance.npy")) \
            else None
        self.channel_freq = load("channel_freq")
        self.channel_nedn = load("channel_nedn")
        self.fields = self.temperature.shape[0]

    def cloud_fraction(self):
        f = self.clouds[:, :, 2]
        return np.where(f > -9000.0, f, 0.0).sum(axis=1)

    def classes(self):
        c = self.cloud_fraction()
        land = self.location[:, 2]
        sky = np.where(c < 0.01, "clear", np.where(c >= 0.99, "overcast", "broken"))
        ground = np.where(land >= 0.99, "land", np.where(land <= 0.01, "ocean", "coast"))
        return sky, ground

    def clear_radiance(self, fields):
        """The noise-free clear radiance of each field from its nine noise-free spots and
        their known cloud fractions (least squares over the spots: clear and one overcast
        radiance per cloud layer); NaN where the fractions do not separate them. Also the
        largest misfit of each field's spots in noise units: the spots are seen at their own
        view angles, which the fit does not know (about 3 NEdN typical on the demo's cloudy
        fields), so this is the truth's own uncertainty for cloudy fields."""
        out = np.full((len(fields), self.spot_radiance.shape[2]), np.nan)
        misfit = np.full(len(fields), np.nan)
        for n, f in enumerate(fields):
            fr = np.where(self.spot_fractions[f] > -9000.0, self.spot_fractions[f], 0.0)   # (2, 9)
            used = [layer for layer in range(2) if fr[layer].max() > 0.0]
            a = np.column_stack([1.0 - fr.sum(axis=0)] + [fr[layer] for layer in used])
            if np.linalg.matrix_rank(a) < a.shape[1]:
                continue
            spots = self.spot_radiance[f].astype(np.float64)
            x, *_ = np.linalg.lstsq(a, spots, rcond=None)
            out[n] = x[0]
            nedn = np.where(self.channel_nedn > 0, self.channel_nedn, np.inf)
            misfit[n] = np.abs((a @ x - spots) / nedn[None, :]).max()
        return out, misfit


def flat(a, fields):
    """Per-footprint array [line][footprint][...] as [field][...]."""
    a = np.asarray(a)
    return a.reshape((fields,) + a.shape[2:])


def layer_table(label, p, err, above, unit):
    """Bias and RMS of err (footprints, levels) per pressure layer over the pairs `above`."""
    rows = []
    for lo, hi in LAYERS:
        sel = above & (p[None, :] > lo) & (p[None, :] <= hi)
        if sel.sum() == 0:
            continue
        e = err[sel]
        rows.append(f"    {lo:6.0f}-{hi:<6.0f} hPa {e.mean():+9.3f} {np.sqrt((e ** 2).mean()):9.3f} {sel.sum():8d}")
    print(f"  {label} ({unit}):      bias       RMS    pairs")
    for r in rows:
        print(r)


def share_within(err, sigma, sel):
    ok = sel & (sigma > 0)
    if ok.sum() == 0:
        return None
    r = np.abs(err[ok]) / sigma[ok]
    return float((r <= 1.0).mean()), float((r <= 2.0).mean()), int(ok.sum())


def print_share(label, s, rng):
    if s is None:
        print(f"  {label}: no pairs with an error estimate")
        return
    print(f"  {label} {rng[0]:.0f}-{rng[1]:.0f} hPa: truth within 1x the error estimate {100 * s[0]:.1f} %, "
          f"within 2x {100 * s[1]:.1f} % ({s[2]} pairs)")


def column_stats(label, got, want, unit, scale=1.0):
    ok = ~is_fill(got) & np.isfinite(want)
    if ok.sum() == 0:
        print(f"  {label}: no value")
        return
    d = (np.asarray(got, np.float64)[ok] - want[ok]) * scale
    print(f"  {label} ({unit}): bias {d.mean():+.3f}, RMS {np.sqrt((d ** 2).mean()):.3f} over {ok.sum()} footprints")


def stage_table(name, t, sel, p, tair, terr, wcd, werr, tsurf, totw, label="accepted"):
    """The errors of one stage on its accepted footprints `sel` (field indices)."""
    print(f"{name}: {len(sel)} footprints {label} of {t.fields}")
    if len(sel) == 0:
        return
    psurf = t.surface[sel, 0]
    above = p[None, :] < psurf[:, None]
    above &= ~is_fill(tair[sel])
    dt = np.asarray(tair[sel], np.float64) - t.temperature[sel]
    layer_table("temperature", p, np.where(above, dt, 0.0), above, "K")
    wt = t.absorbers[sel, 0, :].astype(np.float64)
    wabove = above & ~is_fill(wcd[sel]) & (wt > 0)
    dw = np.where(wabove, np.asarray(wcd[sel], np.float64) / np.where(wt > 0, wt, 1.0) - 1.0, 0.0)
    layer_table("water layer column, relative", p, 100.0 * dw, wabove, "%")
    if terr is not None:
        band = (p[None, :] >= T_RANGE[0]) & (p[None, :] <= T_RANGE[1])
        print_share("temperature", share_within(dt, np.asarray(terr[sel], np.float64), above & band), T_RANGE)
    if werr is not None:
        band = (p[None, :] >= W_RANGE[0]) & (p[None, :] <= W_RANGE[1])
        dwa = np.asarray(wcd[sel], np.float64) - wt
        print_share("water", share_within(dwa, np.asarray(werr[sel], np.float64), wabove & band), W_RANGE)
    if tsurf is not None:
        column_stats("surface temperature", tsurf[sel], t.surface[sel, 1].astype(np.float64), "K")
    if totw is not None:
        # The truth's total water in kg/m2 (mm): molecules/cm2 x 18.015 g/mol / N_A x 10.
        want = t.absorbers[sel, 0, :].sum(axis=1) * 18.015 / AVOGADRO * 10.0
        column_stats("total water", totw[sel], want, "kg/m2")


def acceptance_table(t, stages):
    sky, ground = t.classes()
    names = [n for n, _ in stages]
    print("acceptance by scene class (accepted / footprints)")
    print("  " + f"{'class':10s}{'footprints':>11s}" + "".join(f"{n:>18s}" for n in names))
    for label, mask in [(c, sky == c) for c in ("clear", "broken", "overcast")] + \
                       [(c, ground == c) for c in ("land", "ocean", "coast")]:
        n = int(mask.sum())
        cells = []
        for _, acc in stages:
            a = int((acc & mask).sum())
            cells.append(f"{a:8d} ({100.0 * a / n if n else 0.0:5.1f} %)")
        print("  " + f"{label:10s}{n:11d}" + "".join(f"{c:>18s}" for c in cells))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    products, truth_dir = sys.argv[1:]
    t = truth(truth_dir)
    std = product(os.path.join(products, "L2_Standard.hdf"))
    sup = product(os.path.join(products, "L2_Support.hdf"))
    fields = t.fields
    lines, fps = std.field("RetQAFlag").shape[:2]
    failed = False
    if lines * fps != fields:
        report(False, f"the truth holds {fields} fields of regard, the products {lines} x {fps} footprints")
        return 1

    # The truth belongs to these footprints: the centre spot of each is where its truth was drawn.
    lat = flat(std.field("latVESK"), fields).reshape(fields, -1)
    lon = flat(std.field("lonVESK"), fields).reshape(fields, -1)
    centre = lat.shape[1] // 2
    dlat = np.abs(lat[:, centre] - t.location[:, 0])
    dlon = np.abs((lon[:, centre] - t.location[:, 1] + 180.0) % 360.0 - 180.0)
    good = ~is_fill(lat[:, centre])
    worst = float(max(dlat[good].max(initial=0.0), dlon[good].max(initial=0.0)))
    failed |= not report(good.sum() > 0 and worst < 1e-3,
                         f"truth aligned with the products: largest centre-spot offset {worst:.2e} degrees "
                         f"over {good.sum()} footprints")

    p = np.asarray(sup.field("pressSupp"), np.float64)
    if p.shape[0] != t.temperature.shape[1]:
        report(False, f"support levels: products {p.shape[0]}, truth {t.temperature.shape[1]}")
        return 1
    sky, ground = t.classes()
    print(f"scenes: {fields} fields of regard; " +
          ", ".join(f"{c} {int((sky == c).sum())}" for c in ("clear", "broken", "overcast")) + "; " +
          ", ".join(f"{c} {int((ground == c).sum())}" for c in ("land", "ocean", "coast")))

    def f(prod, name):
        return flat(prod.field(name), fields)

    psurf = t.surface[:, 0]
    above = p[None, :] < psurf[:, None]

    def consistent(label, ran, names):
        """Footprints marked not run: fill everywhere; marked run: no fill above the surface."""
        nonlocal failed
        bad_off = bad_on = 0
        for name in names:
            v = f(sup, name)
            v = v.reshape(fields, -1)
            fill = is_fill(v)
            bad_off += int((~fill[~ran]).any(axis=1).sum())
            if v.shape[1] == p.shape[0]:
                bad_on += int((fill[ran] & above[ran]).any(axis=1).sum())
            else:
                bad_on += int(fill[ran].all(axis=1).sum())
        failed |= not report(bad_off == 0 and bad_on == 0,
                             f"{label}: flag and fields agree ({int(ran.sum())} footprints run, "
                             f"{bad_off} not run with values, {bad_on} run without)")

    no_mw = f(sup, "no_mw") != 0
    no_initial = f(sup, "no_initial") != 0
    no_final = f(sup, "no_final") != 0
    consistent("microwave-only", ~no_mw, ["TAirMWOnly", "H2OCDMWOnly"])
    consistent("initial physical", ~no_initial, ["TAir1Ret", "H2OCD1Ret"])
    # A stage that did not run cannot be marked usable.
    for label, off, names in (("microwave-only", no_mw, ["Qual_MW_Only_Temp_Strat", "Qual_MW_Only_Temp_Tropo",
                                                        "Qual_MW_Only_H2O"]),
                              ("final", no_final, ["Qual_Temp_Profile_Top", "Qual_Temp_Profile_Mid",
                                                   "Qual_Temp_Profile_Bot", "Qual_H2O"])):
        usable = sum(int(((f(std, n) <= 1) & off).sum()) for n in names)
        failed |= not report(usable == 0, f"{label}: no quality flag of {', '.join(names)} says 0 or 1 where the "
                                          f"stage did not run ({int(off.sum())} footprints, {usable} flags)")

    # The profile the products hold (the best stage of each footprint; with none run, the
    # state the run starts from), over every footprint that holds one.
    valid = ~is_fill(f(sup, "TAirSup")).all(axis=1)
    stage_table("profile in the products (TAirSup, H2OCDSup, TSurfStd, totH2OStd; best stage of each footprint)",
                t, np.flatnonzero(valid), p, f(sup, "TAirSup"), None, f(sup, "H2OCDSup"), None, f(std, "TSurfStd"),
                f(std, "totH2OStd"), label="with a profile")

    stages = []
    # Microwave-only.
    acc = ~no_mw & (f(std, "Qual_MW_Only_Temp_Tropo") <= 1)
    stages.append(("microwave-only", acc))
    if (~no_mw).any():
        stage_table("microwave-only", t, np.flatnonzero(acc), p, f(sup, "TAirMWOnly"), f(sup, "TAirMWOnlyErr"),
                    f(sup, "H2OCDMWOnly"), f(sup, "H2OCDMWOnlyErr"), None, f(std, "totH2OMWOnlyStd"))
    else:
        print("microwave-only: not in the products (no footprint has it)")
    print("first guess: the products carry no first-guess profile")
    # Initial physical.
    acc = ~no_initial & (f(sup, "bad_1st") == 0)
    stages.append(("initial physical", acc))
    if (~no_initial).any():
        stage_table("initial physical", t, np.flatnonzero(acc), p, f(sup, "TAir1Ret"), None, f(sup, "H2OCD1Ret"),
                    None, f(sup, "TSurf1Ret"), None)
    else:
        print("initial physical: not in the products (no footprint has it)")
    # Final.
    acc = ~no_final & (f(std, "Qual_Temp_Profile_Mid") <= 1)
    stages.append(("final", acc))
    if (~no_final).any():
        sel = np.flatnonzero(acc)
        stage_table("final", t, sel, p, f(sup, "TAirSup"), None, f(sup, "H2OCDSup"), None, f(std, "TSurfStd"),
                    f(std, "totH2OStd"))
        final_extras(t, std, sel, products, fields)
    else:
        print("final: not in the products (no footprint has it)")
    acceptance_table(t, stages)
    return 1 if failed else 0


def final_extras(t, std, sel, products, fields):
    """Ozone, OLR, clouds and the cloud-cleared radiances of the final stage."""
    if len(sel) == 0:
        return
    want = t.absorbers[sel, 1, :].sum(axis=1) / DU
    column_stats("total ozone", flat(std.field("totO3Std"), fields)[sel], want, "DU")
    olr = flat(std.field("olr"), fields)[sel]
    ok = ~is_fill(olr)
    if ok.any():
        print(f"  OLR: {ok.sum()} values, mean {olr[ok].mean():.1f} W/m2 (the truth files carry no OLR)")
    else:
        print("  OLR: no value")
    # Clouds: the upper layer's top pressure and the field's total fraction.
    ptop = flat(std.field("PCldTopStd"), fields)[sel].reshape(len(sel), -1)
    cloudy = t.clouds[sel, 0, 0] > -9000.0
    got = ptop[:, 0]
    ok = cloudy & ~is_fill(got)
    if ok.any():
        d = got[ok] - t.clouds[sel, 0, 0][ok]
        print(f"  cloud top pressure (hPa): bias {d.mean():+.1f}, RMS {np.sqrt((d ** 2).mean()):.1f} over {ok.sum()}")
    # The field's fraction: both layers' fractions of the nine spots, over the spots.
    frac = flat(std.field("CldFrcStd"), fields)[sel].reshape(len(sel), -1)
    has = ~is_fill(frac).all(axis=1)
    if has.any():
        tot = np.where(is_fill(frac), 0.0, frac).sum(axis=1) / 9.0
        d = (tot - t.cloud_fraction()[sel])[has]
        print(f"  cloud fraction: bias {d.mean():+.3f}, RMS {np.sqrt((d ** 2).mean()):.3f} over {has.sum()}")
    else:
        print("  cloud fraction: no value")
    # Cloud-cleared radiances against the truth's clear radiance, in noise units.
    if t.spot_radiance is None:
        return
    cc = product(os.path.join(products, "L2_CC.hdf"))
    rad = flat(cc.field("radiances"), fields)[sel].astype(np.float64)
    clear, misfit = t.clear_radiance(sel)
    nedn = t.channel_nedn.astype(np.float64)
    sky, _ = t.classes()
    for label, rows in (("clear fields", sky[sel] == "clear"), ("cloudy fields", sky[sel] != "clear")):
        ok = ~is_fill(rad) & np.isfinite(clear) & (nedn[None, :] > 0) & rows[:, None]
        if not ok.any():
            print(f"  cloud-cleared radiances, {label}: no value beside a truth clear radiance")
            continue
        z = ((rad - np.nan_to_num(clear)) / np.where(nedn > 0, nedn, 1.0)[None, :])[ok]
        print(f"  cloud-cleared radiances, {label} (NEdN): bias {z.mean():+.2f}, RMS {np.sqrt((z ** 2).mean()):.2f}, "
              f"within 3 NEdN {100 * (np.abs(z) <= 3).mean():.1f} % of {ok.sum()} values (the truth's spot misfit: "
              f"median {np.nanmedian(misfit[rows]):.2f} NEdN)")


if __name__ == "__main__":
    sys.exit(main())
