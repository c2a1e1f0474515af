#!/usr/bin/python3
"""The demo's level-2 retrievals against the truth atmospheres they were simulated from.
Independent of the level-2 code: it reads the middle granule's three level-2 products with
pyhdf (the product reader of the demo's checks) and the truth files of the level-2 data
kit's scenes, and computes with numpy.

Usage: demo_l2_truth.py [--require-accuracy] PRODUCTS_DIR TRUTH_DIR

PRODUCTS_DIR  the middle granule's folder (L2_Standard.hdf, L2_Support.hdf, L2_CC.hdf)
TRUTH_DIR     its truth folder (WORK/g<NNN>/truth: for_*.npy, spot_*.npy, channel_*.npy)

Field of regard f = 30 k + j of the truth is footprint [k][j] of the products.

Scene classes from the truth: clear (cloud fraction of both layers below 0.01), overcast
(0.99 and above), broken (between); land (land fraction 0.99 and above), ocean (0.01 and
below), coast (between).

Where each stage's result is in the products (a stage is reported when some footprint ran it):
  microwave-only    support: TAirMWOnly, H2OCDMWOnly (support levels); standard:
                    TAirMWOnlyStd, totH2OMWOnlyStd; its error estimate: TAirMWOnlyErr,
                    H2OCDMWOnlyErr (the first 28 values of the error record's fields);
                    ran where no_mw = 0, accepted where RetQAFlag bit 0 (1) is clear
  first guess       no profile in any product (the level-2 record's TAirGuess, H2OCDGuess,
                    TSurfGuess are carried by no swath); its ozone O3CDInit (support) is;
                    accepted where RetQAFlag bit 2 (4) is clear
  initial physical  support: TAir1Ret, H2OCD1Ret, TSurf1Ret, TSurfAir1Ret; no error
                    estimate; ran where no_initial = 0, accepted where also bad_1st = 0
  final             support: TAirSup, H2OCDSup, O3CDSup; standard: TAirStd, H2OMMRStd,
                    TSurfStd, totH2OStd, totO3Std, olr, clrolr, PCldTopStd, CldFrcStd with
                    their errors (...Err, olr_err); cloud-cleared: radiances, radiance_err;
                    ran where no_final = 0, accepted where RetQAFlag bit 4 (16) is clear
For each stage and its accepted footprints: temperature bias and RMS against the truth by
pressure layer (support levels above the surface), water layer column relative bias and RMS,
surface and surface-air temperature, total water and ozone columns; where the products hold
the stage's error estimate the share of (footprint, level) pairs whose truth lies within 1x
and 2x of it (temperature at the standard levels 100-900 hPa, the truth interpolated
linearly in pressure; water as the relative error of the layer column between standard
levels 300-900 hPa against H2OMMRStdErr / H2OMMRStd); for the final stage also OLR,
the clouds, and the cloud-cleared radiances against the truth's clear radiances in noise
units. Where the final retrieval was not accepted, the profile the products hold instead
(an earlier stage's record), per retrieval_type, with the error estimates that came with
it. Then acceptance and rejection by scene class (retrieval_type and the stages' return
codes), and the mean error of each stage on the footprints that every stage accepted.

Checked (exit status 1 when one fails): the truth describes every footprint of the products;
the granule counters add up; every stage's flag agrees with its fields (fill where the stage
did not run or the footprint was not retrieved, values above the surface where it ran); the
RetQAFlag bits agree with the stage flags and the quality words.

Verdicts (printed as "met" / "not met" with the figures; with --require-accuracy a verdict
not met is a failure): the final retrieval accepts more than half of the clear and of the
broken fields and rejects at least 90 % of the overcast ones; the truth lies within 2x the
final error estimate for at least 80 % of the pairs (temperature 100-900 hPa, water 300-900
hPa) and within 1x for at least 40 %; each stage's mean error (temperature RMS 100-900 hPa,
water relative RMS 300-900 hPa) is below the stage's before it on the footprints every
stage accepted.
"""
import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The pyhdf product reader and the check lines (ok/FAIL, counted) of the demo's checks.
import demo_check  # noqa: E402
from demo_check import product, report  # noqa: E402

FILL = -9999.0
AVOGADRO = 6.02214076e23
H2O_KG_PER_MOLECULE_CM2 = 18.015e-3 / AVOGADRO * 1e4    # molecules/cm2 -> kg/m2
DU = 2.6867e16                                         # molecules/cm2 of one Dobson unit
LAYERS = [(0.0, 100.0), (100.0, 300.0), (300.0, 500.0), (500.0, 700.0), (700.0, 900.0), (900.0, 1100.0)]
T_RANGE = (100.0, 900.0)
W_RANGE = (300.0, 900.0)

verdicts = []


def verdict(met, text):
    verdicts.append(bool(met))
    print(("met      " if met else "not met  ") + text)


def is_fill(a):
    return np.abs(np.asarray(a, np.float64) - FILL) < 0.5


def pct(a, n):
    return 100.0 * a / n if n else 0.0


class truth:
    """The truth of the fields of regard `rows` (a slice; all when None)."""

    def __init__(self, folder, rows=None):
        rows = rows or slice(None)

        def load(name, per_field=True):
            a = np.load(os.path.join(folder, name + ".npy"), mmap_mode="r")
            return np.array(a[rows] if per_field else a)
        self.location = load("for_location")           # lat, lon, land fraction, height
        self.temperature = load("for_temperature").astype(np.float64)   # (fields, 100) K
        self.absorbers = load("for_absorbers").astype(np.float64)       # (fields, 4, 100) molecules/cm2
        self.surface = load("for_surface").astype(np.float64)           # psurf, skin T, surface air T, CO2
        self.clouds = load("for_clouds")               # (fields, 2, 3): top p, top T, fraction
        self.spot_fractions = load("spot_fractions")   # (fields, 2, 9)
        path = os.path.join(folder, "spot_radiance.npy")
        self.spot_radiance = load("spot_radiance") if os.path.exists(path) else None
        self.channel_nedn = load("channel_nedn", False).astype(np.float64)
        self.fields = self.temperature.shape[0]
        f = self.clouds[:, :, 2]
        self.cloud_fraction = np.where(f > -9000.0, f, 0.0).sum(axis=1)
        land = self.location[:, 2]
        c = self.cloud_fraction
        self.sky = np.where(c < 0.01, "clear", np.where(c >= 0.99, "overcast", "broken"))
        self.ground = np.where(land >= 0.99, "land", np.where(land <= 0.01, "ocean", "coast"))

    def clear_radiance(self, fields):
        """The noise-free clear radiance of each field from its nine noise-free spots and
        their known cloud fractions (least squares over the spots: clear and one overcast
        radiance per cloud layer); NaN where the fractions do not separate them. Also the
        largest misfit of each field's spots in noise units: the spots are seen at their own
        view angles, which the fit does not know, so this is the truth's own uncertainty for
        cloudy fields."""
        out = np.full((len(fields), self.spot_radiance.shape[2]), np.nan)
        misfit = np.full(len(fields), np.nan)
        nedn = np.where(self.channel_nedn > 0, self.channel_nedn, np.inf)
        for n, f in enumerate(fields):
            fr = np.where(self.spot_fractions[f] > -9000.0, self.spot_fractions[f], 0.0)   # (2, 9)
            used = [layer for layer in range(2) if fr[layer].max() > 0.0]
            a = np.column_stack([1.0 - fr.sum(axis=0)] + [fr[layer] for layer in used])
            if np.linalg.matrix_rank(a) < a.shape[1]:
                continue
            spots = self.spot_radiance[f].astype(np.float64)
            x, *_ = np.linalg.lstsq(a, spots, rcond=None)
            out[n] = x[0]
            misfit[n] = np.abs((a @ x - spots) / nedn[None, :]).max()
        return out, misfit


def accumulated_at(columns, p_levels, p_out):
    """Layer columns (fields, levels; layer i ends at p_levels[i], from the top down) summed
    from the top and interpolated linearly in pressure to p_out: (fields, len(p_out))."""
    acc = np.cumsum(columns, axis=1)
    return np.stack([np.interp(p_out, p_levels, row) for row in acc])


# ---------------------------------------------------------------------------------------
# Tables


def layer_rows(label, unit, p, err, sel):
    """Bias and RMS of err (footprints, levels) per pressure layer over the pairs sel."""
    print(f"  {label} ({unit}):   {'bias':>9s} {'RMS':>9s} {'pairs':>8s}")
    for lo, hi in LAYERS:
        s = sel & (p[None, :] > lo) & (p[None, :] <= hi)
        if s.sum() == 0:
            continue
        e = err[s]
        print(f"    {lo:6.0f}-{hi:<6.0f} hPa {e.mean():+9.3f} {np.sqrt((e ** 2).mean()):9.3f} {int(s.sum()):8d}")


def column_row(label, unit, got, want, sigma=None):
    """Bias and RMS of one value per footprint against the truth; with sigma the share
    within 1x and 2x of it."""
    got = np.asarray(got, np.float64)
    ok = ~is_fill(got) & np.isfinite(want)
    if ok.sum() == 0:
        print(f"  {label}: no value")
        return
    d = got[ok] - want[ok]
    text = f"  {label} ({unit}): bias {d.mean():+.3f}, RMS {np.sqrt((d ** 2).mean()):.3f} over {int(ok.sum())}"
    if sigma is not None:
        s = np.asarray(sigma, np.float64)[ok]
        has = (s > 0) & ~is_fill(s)
        if has.any():
            r = np.abs(d[has]) / s[has]
            text += f"; within 1x its error estimate {pct((r <= 1).sum(), has.sum()):.1f} %, 2x " \
                    f"{pct((r <= 2).sum(), has.sum()):.1f} % ({int(has.sum())})"
        else:
            text += "; no error estimate"
    print(text)


def share_within(err, sigma, sel):
    """(share within 1x, share within 2x, pairs) of |err| / sigma over the pairs sel with an
    estimate; None without one."""
    ok = sel & (sigma > 0) & ~is_fill(sigma)
    if ok.sum() == 0:
        return None
    r = np.abs(err[ok]) / sigma[ok]
    return float((r <= 1.0).mean()), float((r <= 2.0).mean()), int(ok.sum())


def share_text(s):
    return "no pair with an error estimate" if s is None else \
        f"within 1x {100 * s[0]:.1f} %, within 2x {100 * s[1]:.1f} % of {s[2]} pairs"


class scene:
    """The products of one granule beside its truth, per field of regard."""

    def __init__(self, products, t):
        self.t = t
        self.std = product(os.path.join(products, "L2_Standard.hdf"))
        self.sup = product(os.path.join(products, "L2_Support.hdf"))
        path = os.path.join(products, "L2_CC.hdf")
        self.cc = product(path) if os.path.exists(path) else None
        self.p = np.asarray(self.sup.field("pressSupp"), np.float64)
        self.pstd = np.asarray(self.std.field("pressStd"), np.float64)
        self.n = t.fields
        self.above = self.p[None, :] < t.surface[:, 0][:, None]
        # The truth at the standard levels; its water layer columns between standard levels.
        self.t_std = np.stack([np.interp(self.pstd, self.p, row) for row in t.temperature]) \
            if self.pstd[0] < self.pstd[-1] else \
            np.stack([np.interp(self.pstd[::-1], self.p, row)[::-1] for row in t.temperature])
        self.w_std = self.std_layers(t.absorbers[:, 0, :])
        # The truth's columns down to its surface (the layers below it hold values too) and its
        # surface air temperature (its profile at the surface pressure; the files carry 0
        # there), both linear in pressure between support levels.
        psurf = t.surface[:, 0]
        def at_surface(rows):
            return np.array([np.interp(ps, self.p, row) for ps, row in zip(psurf, rows)])
        t.total_water = at_surface(np.cumsum(t.absorbers[:, 0, :], axis=1)) * H2O_KG_PER_MOLECULE_CM2
        t.total_ozone = at_surface(np.cumsum(t.absorbers[:, 1, :], axis=1)) / DU
        t.surface_air = np.where(t.surface[:, 2] > 0, t.surface[:, 2], at_surface(t.temperature))

    def f(self, prod, name):
        """Per-footprint field [line][footprint][...] as [field][...]."""
        a = np.asarray(prod.field(name))
        return a.reshape((self.n,) + a.shape[2:])

    def std_layers(self, columns):
        """Layer columns between standard levels: entry L from standard level L up to the next
        (the top entry: everything above the last level), whichever way the levels run."""
        cols = np.where(is_fill(columns) | ~np.isfinite(columns), 0.0, columns)
        order = np.argsort(self.pstd)
        ps = self.pstd[order]
        acc = accumulated_at(cols, self.p, ps)                     # ascending pressure
        lay = acc.copy()
        lay[:, 1:] = acc[:, 1:] - acc[:, :-1]                      # between ps[k-1] and ps[k]
        out = np.empty_like(lay)
        out[:, order] = lay
        return out

    def profile_table(self, name, sel, tair, wcd):
        """Temperature and water of a stage against the truth by layer on footprints sel."""
        t = self.t
        tair = np.asarray(tair[sel], np.float64)
        ok = self.above[sel] & ~is_fill(tair)
        layer_rows("temperature", "K", self.p, np.where(ok, tair - t.temperature[sel], 0.0), ok)
        if wcd is None:
            return
        wcd = np.asarray(wcd[sel], np.float64)
        wt = t.absorbers[sel, 0, :]
        wok = self.above[sel] & ~is_fill(wcd) & (wt > 0)
        rel = np.where(wok, wcd / np.where(wt > 0, wt, 1.0) - 1.0, 0.0)
        layer_rows("water layer column, relative", "%", self.p, 100.0 * rel, wok)

    def mean_errors(self, sel, tair, wcd):
        """Per footprint of sel: temperature RMS over the support levels 100-900 hPa above the
        surface, water relative RMS 300-900 hPa (NaN without a value)."""
        t = self.t
        tair = np.asarray(tair[sel], np.float64)
        band = (self.p >= T_RANGE[0]) & (self.p <= T_RANGE[1])
        ok = self.above[sel] & ~is_fill(tair) & band[None, :]
        dt = np.where(ok, tair - t.temperature[sel], 0.0)
        with np.errstate(invalid="ignore", divide="ignore"):
            trms = np.sqrt((dt ** 2).sum(axis=1) / ok.sum(axis=1))
            wcd = np.asarray(wcd[sel], np.float64)
            wt = t.absorbers[sel, 0, :]
            wband = (self.p >= W_RANGE[0]) & (self.p <= W_RANGE[1])
            wok = self.above[sel] & ~is_fill(wcd) & (wt > 0) & wband[None, :]
            rel = np.where(wok, wcd / np.where(wt > 0, wt, 1.0) - 1.0, 0.0)
            wrms = np.sqrt((rel ** 2).sum(axis=1) / wok.sum(axis=1))
        return trms, wrms


def check_alignment(s):
    t = s.t
    lat = s.f(s.std, "latVESK").reshape(s.n, -1)
    lon = s.f(s.std, "lonVESK").reshape(s.n, -1)
    centre = lat.shape[1] // 2
    dlat = np.abs(lat[:, centre] - t.location[:, 0])
    dlon = np.abs((lon[:, centre] - t.location[:, 1] + 180.0) % 360.0 - 180.0)
    good = ~is_fill(lat[:, centre])
    worst = float(max(dlat[good].max(initial=0.0), dlon[good].max(initial=0.0)))
    report(good.sum() > 0 and worst < 1e-3, f"truth aligned with the products: largest centre-spot offset "
                                            f"{worst:.2e} degrees over {int(good.sum())} footprints")


def check_counts(s, flag, rtype):
    """The granule counters against the footprints' flags."""
    a = {k: v for k, (_, v) in s.std.swath_attrs().items()}   # name -> (type, value)
    total, proc = int(a["NumTotalData"]), int(a["NumProcessData"])
    other = int(a["NumBadData"]) + int(a["NumMissingData"]) + int(a["NumSpecialData"])
    retrieved = int(((flag & 0x15) != 0x15).sum())
    report(total == s.n and proc + other == total and proc == retrieved,
           f"counters: NumTotalData {total} = footprints {s.n} = NumProcessData {proc} + bad, missing and special "
           f"{other}; NumProcessData = footprints with a microwave, first-guess or final result ({retrieved})")
    special = int(a["NumSpecialData"])
    share = 100.0 * (proc + special) / total if total else 0.0
    want = "Failed" if share < 50.0 else "Suspect" if share < 99.0 else "Passed"
    got = str(a["AutomaticQAFlag"]).strip("\0 ")
    report(got == want, f"AutomaticQAFlag {got}: {share:.1f} % of the footprints processed ({want} expected: "
                        f"below 50 % Failed, below 99 % Suspect)")
    sa = {k: v for k, (_, v) in s.sup.swath_attrs().items()}
    strat = int(((rtype >= 20) & (rtype <= 40)).sum())
    report(int(sa["NumMWStratIrRetOnly"]) == strat,
           f"counters: NumMWStratIrRetOnly {int(sa['NumMWStratIrRetOnly'])} = footprints of retrieval_type 20-40 ({strat})")


def check_fill(s, label, ran, names):
    """Footprints where a stage did not run: fill everywhere; where it ran: no fill above the
    surface (profiles) or some value (others)."""
    bad_off = bad_on = 0
    for name in names:
        v = s.f(s.sup, name).reshape(s.n, -1)
        fill = is_fill(v)
        bad_off += int((~fill[~ran]).any(axis=1).sum())
        if v.shape[1] == s.p.shape[0]:
            bad_on += int((fill[ran] & s.above[ran]).any(axis=1).sum())
        else:
            bad_on += int(fill[ran].all(axis=1).sum())
    report(bad_off == 0 and bad_on == 0, f"{label}: {', '.join(names)} agree with the stage flag ({int(ran.sum())} "
                                         f"footprints ran, {bad_off} did not with values, {bad_on} ran without)")


def check_flags(s, flag, rtype, stages):
    """RetQAFlag against the stage flags and the quality words."""
    std, sup = s.std, s.sup
    # Bits 9-14: a quality word that is not 0.
    bad = 0
    for bit, q in ((0x4000, "Qual_O3"), (0x2000, "Qual_H2O"), (0x1000, "Qual_Temp_Profile_Top"),
                   (0x800, "Qual_Temp_Profile_Mid"), (0x400, "Qual_Temp_Profile_Bot"), (0x200, "Qual_Surf")):
        bad += int((((flag & bit) != 0) != (s.f(std, q) != 0)).sum())
    report(bad == 0, f"RetQAFlag bits 9-14 set exactly where Qual_O3, Qual_H2O, Qual_Temp_Profile_Top/Mid/Bot, "
                     f"Qual_Surf are not 0 ({bad} mismatches)")
    report(bool(np.all((flag & 0xC0) == 0) and np.all((flag & 0x8000) == 0)),
           "RetQAFlag spare bits 6, 7 and 15 zero")
    # A stage's bit is cleared only where it ran; the retrieval types follow the stage bits.
    no_mw, no_initial, no_final = stages["no_mw"], stages["no_initial"], stages["no_final"]
    mw_ok, fg_ok, final_ok = (flag & 0x1) == 0, (flag & 0x4) == 0, (flag & 0x10) == 0
    n1 = int((mw_ok & no_mw).sum())
    n2 = int((fg_ok & (no_initial | (s.f(sup, "bad_1st_regres") != 0))).sum())
    n3 = int((final_ok & (no_final | (s.f(sup, "bad_final") != 0))).sum())
    report(n1 + n2 + n3 == 0, f"stage bits of RetQAFlag cleared only where the stage ran and passed: microwave "
                              f"{n1}, first guess {n2}, final {n3} footprints against it")
    # (A run without the microwave stage leaves retrieval_type as the record starts it.)
    ran = ~no_mw
    none = (flag & 0x15) == 0x15
    n100 = int((ran & ((rtype == 100) != none)).sum())
    n0 = int((ran & (rtype == 0) & ~(mw_ok & final_ok)).sum())
    n30 = int((ran & (rtype == 30) & (final_ok | ~mw_ok)).sum())
    report(n100 + n0 + n30 == 0,
           f"retrieval_type where the microwave stage ran ({int(ran.sum())} footprints): 100 exactly where the "
           f"microwave, first-guess and final bits are all set ({n100} against it); 0 only with microwave and final "
           f"passed ({n0}); 30 only with the microwave passed and the final not ({n30})")
    # The final retrieval's quality words: where the microwave record stands in for it
    # (rejected, or its cloud clearing failed) they are 2 and Qual_Cloud_OLR is not 0; an
    # accepted result has Qual_Cloud_OLR 0.
    used = (s.f(sup, "MW_ret_used") == 1) & ~no_final
    words = ["Qual_Temp_Profile_Top", "Qual_Temp_Profile_Mid", "Qual_Temp_Profile_Bot", "Qual_H2O", "Qual_O3",
             "Qual_Surf"]
    n_rej = sum(int((used & (s.f(std, q) != 2)).sum()) for q in words) + \
        int((used & (s.f(std, "Qual_Cloud_OLR") == 0)).sum()) + int((used & final_ok).sum())
    n_acc = int((final_ok & ((s.f(std, "Qual_Cloud_OLR") != 0) | (s.f(sup, "MW_ret_used") != 0))).sum())
    report(n_rej + n_acc == 0, f"final quality words: {int(used.sum())} footprints with the microwave record used "
                               f"have {', '.join(words)} 2, Qual_Cloud_OLR not 0 and the final bit set ({n_rej} against "
                               f"it); accepted ones Qual_Cloud_OLR 0 and MW_ret_used 0 ({n_acc} against it)")
    # A stage that did not run cannot be marked usable.
    for label, off, names in (("microwave-only", no_mw, ["Qual_MW_Only_Temp_Strat", "Qual_MW_Only_Temp_Tropo",
                                                        "Qual_MW_Only_H2O"]),
                              ("final", no_final, ["Qual_Temp_Profile_Top", "Qual_Temp_Profile_Mid",
                                                   "Qual_Temp_Profile_Bot", "Qual_H2O"])):
        usable = sum(int(((s.f(std, q) <= 1) & off).sum()) for q in names)
        report(usable == 0, f"{label}: no quality word of {', '.join(names)} 0 or 1 where the stage did not run "
                            f"({int(off.sum())} footprints, {usable} words)")


# ---------------------------------------------------------------------------------------
# The stages


def stage_head(s, name, acc, how, where):
    """The head line of a stage's table; returns its accepted footprints."""
    sel = np.flatnonzero(acc)
    print(f"== {name}: {len(sel)} of {s.n} footprints accepted ({how}); {where}")
    return sel


def microwave_table(s, acc):
    t = s.t
    sel = stage_head(s, "microwave-only", acc, "RetQAFlag bit 0 clear", "support TAirMWOnly, H2OCDMWOnly")
    if len(sel) == 0:
        return
    s.profile_table("microwave-only", sel, s.f(s.sup, "TAirMWOnly"), s.f(s.sup, "H2OCDMWOnly"))
    terr = s.f(s.sup, "TAirMWOnlyErr").reshape(s.n, -1)[sel]
    werr = s.f(s.sup, "H2OCDMWOnlyErr").reshape(s.n, -1)[sel]
    print(f"  error estimate TAirMWOnlyErr, H2OCDMWOnlyErr ({terr.shape[1]} values each): "
          + ("fill in every accepted footprint: the products carry no microwave error estimate"
             if is_fill(terr).all() and is_fill(werr).all() else
             f"{int((~is_fill(terr)).any(axis=1).sum())} footprints with values (median {np.median(terr[~is_fill(terr)]):.3g})"))
    tstd = np.asarray(s.f(s.std, "TAirMWOnlyStd")[sel], np.float64)
    ok = ~is_fill(tstd) & (s.pstd[None, :] < t.surface[sel, 0][:, None])
    band = ok & (s.pstd[None, :] >= T_RANGE[0]) & (s.pstd[None, :] <= T_RANGE[1])
    if band.any():
        d = (tstd - s.t_std[sel])[band]
        print(f"  standard levels 100-900 hPa (TAirMWOnlyStd): bias {d.mean():+.3f} K, RMS "
              f"{np.sqrt((d ** 2).mean()):.3f} K over {int(band.sum())} pairs")
    column_row("total water (totH2OMWOnlyStd)", "kg/m2", s.f(s.std, "totH2OMWOnlyStd")[sel], t.total_water[sel])


def first_guess_table(s, acc):
    t = s.t
    sel = stage_head(s, "first guess", acc, "RetQAFlag bit 2 clear",
                     "no product carries its temperature, water or surface (only the level-2 record's TAirGuess, "
                     "H2OCDGuess, TSurfGuess); its ozone is support O3CDInit")
    if len(sel) == 0:
        return
    o3 = np.asarray(s.f(s.sup, "O3CDInit")[sel], np.float64)
    ok = ~is_fill(o3).all(axis=1)
    col = np.where(is_fill(o3), 0.0, o3).sum(axis=1) / DU
    column_row("total ozone (O3CDInit)", "DU", np.where(ok, col, FILL), t.total_ozone[sel])


def initial_table(s, acc):
    t = s.t
    sel = stage_head(s, "initial physical", acc, "no_initial 0, bad_1st 0",
                     "support TAir1Ret, H2OCD1Ret, TSurf1Ret, TSurfAir1Ret; no product carries its error estimate")
    if len(sel) == 0:
        return
    s.profile_table("initial physical", sel, s.f(s.sup, "TAir1Ret"), s.f(s.sup, "H2OCD1Ret"))
    column_row("surface skin temperature (TSurf1Ret)", "K", s.f(s.sup, "TSurf1Ret")[sel], t.surface[sel, 1])
    column_row("surface air temperature (TSurfAir1Ret)", "K", s.f(s.sup, "TSurfAir1Ret")[sel], t.surface_air[sel])
    w = np.asarray(s.f(s.sup, "H2OCD1Ret")[sel], np.float64)
    ok = ~is_fill(w).all(axis=1)
    column_row("total water (H2OCD1Ret summed)", "kg/m2",
               np.where(ok, np.where(is_fill(w), 0.0, w).sum(axis=1) * H2O_KG_PER_MOLECULE_CM2, FILL),
               t.total_water[sel])


def final_table(s, acc):
    """The final stage's table; returns the shares within the error estimate (temperature,
    water), None where there is none."""
    sel = stage_head(s, "final", acc, "RetQAFlag bit 4 clear", "support TAirSup, H2OCDSup; standard TAirStd, "
                     "H2OMMRStd and the columns with their ...Err; cloud-cleared radiances")
    if len(sel) == 0:
        return None, None
    shares = product_profile(s, sel)
    final_radiation(s, sel)
    return shares


def product_profile(s, sel):
    """The profile the products hold (support and standard levels) on footprints sel against
    the truth and against the products' error estimates; returns the shares within them
    (temperature, water)."""
    t = s.t
    std, sup = s.std, s.sup
    s.profile_table("product", sel, s.f(sup, "TAirSup"), s.f(sup, "H2OCDSup"))
    # Temperature at the standard levels against its error estimate.
    tstd = np.asarray(s.f(std, "TAirStd")[sel], np.float64)
    terr = np.asarray(s.f(std, "TAirStdErr")[sel], np.float64)
    below = s.pstd[None, :] < t.surface[sel, 0][:, None]
    band = below & ~is_fill(tstd) & (s.pstd[None, :] >= T_RANGE[0]) & (s.pstd[None, :] <= T_RANGE[1])
    t_share = share_within(tstd - s.t_std[sel], terr, band)
    print(f"  temperature {T_RANGE[0]:.0f}-{T_RANGE[1]:.0f} hPa (TAirStd against TAirStdErr): {share_text(t_share)}")
    # Water: the relative error of the layer column between standard levels against the
    # relative error estimate H2OMMRStdErr / H2OMMRStd.
    mmr = np.asarray(s.f(std, "H2OMMRStd")[sel], np.float64)
    merr = np.asarray(s.f(std, "H2OMMRStdErr")[sel], np.float64)
    got = s.std_layers(np.asarray(s.f(sup, "H2OCDSup")[sel], np.float64))
    want = s.w_std[sel]
    with np.errstate(invalid="ignore", divide="ignore"):
        rel = np.where(want > 0, got / want - 1.0, np.nan)
        rel_sigma = np.where(~is_fill(mmr) & ~is_fill(merr) & (mmr > 0), merr / mmr, FILL)
    wband = below & ~is_fill(mmr) & np.isfinite(rel) & (s.pstd[None, :] >= W_RANGE[0]) & \
        (s.pstd[None, :] <= W_RANGE[1])
    w_share = share_within(np.nan_to_num(rel), rel_sigma, wband)
    print(f"  water {W_RANGE[0]:.0f}-{W_RANGE[1]:.0f} hPa (layer columns against H2OMMRStdErr / H2OMMRStd): "
          f"{share_text(w_share)}")
    column_row("surface skin temperature (TSurfStd)", "K", s.f(std, "TSurfStd")[sel], t.surface[sel, 1],
               s.f(std, "TSurfStdErr")[sel])
    column_row("surface air temperature (TSurfAir)", "K", s.f(std, "TSurfAir")[sel], t.surface_air[sel])
    column_row("total water (totH2OStd)", "kg/m2", s.f(std, "totH2OStd")[sel], t.total_water[sel],
               s.f(std, "totH2OStdErr")[sel])
    column_row("total ozone (totO3Std)", "DU", s.f(std, "totO3Std")[sel], t.total_ozone[sel],
               s.f(std, "totO3StdErr")[sel])
    return t_share, w_share


def fallback_tables(s, fin_acc, rtype):
    """The profile the products hold where the final retrieval was not accepted, per
    retrieval_type (the record of an earlier stage with the errors that came with it)."""
    for code in sorted(int(c) for c in np.unique(rtype[~fin_acc])):
        sel = np.flatnonzero(~fin_acc & (rtype == code))
        if code == 100 or len(sel) == 0:
            continue
        print(f"== the products' profile where the final retrieval was not accepted, retrieval_type {code}: "
              f"{len(sel)} footprints")
        product_profile(s, sel)


def final_radiation(s, sel):
    """OLR, the clouds and the cloud-cleared radiances of the final stage."""
    t = s.t
    std = s.std
    olr = np.asarray(s.f(std, "olr")[sel], np.float64)
    clr = np.asarray(s.f(std, "clrolr")[sel], np.float64)
    ok = ~is_fill(olr) & ~is_fill(clr)
    if ok.any():
        # The truth files carry no OLR; the clouds' effect on it must follow the truth's clouds.
        cf = t.cloud_fraction[sel]
        parts = []
        for label, rows in (("clear", t.sky[sel] == "clear"), ("broken", t.sky[sel] == "broken"),
                            ("overcast", t.sky[sel] == "overcast")):
            r = ok & rows
            if r.any():
                parts.append(f"{label} {np.mean(clr[r] - olr[r]):.1f} ({int(r.sum())})")
        corr = np.corrcoef(cf[ok], (clr - olr)[ok])[0, 1] if ok.sum() > 2 and np.std(cf[ok]) > 0 else float("nan")
        print(f"  OLR: mean {olr[ok].mean():.1f} W/m2, clear-sky OLR {clr[ok].mean():.1f} W/m2 over {int(ok.sum())}; "
              f"the truth files carry no OLR: clear-sky minus all-sky OLR by class {', '.join(parts)} W/m2, "
              f"correlation with the truth's cloud fraction {corr:.2f}")
    else:
        print("  OLR: no value")
    # Clouds: PCldTopStd and CldFrcStd per layer (last dimension or first of the extra ones).
    ptop = np.asarray(s.f(std, "PCldTopStd")[sel], np.float64).reshape(len(sel), -1)
    frac = np.asarray(s.f(std, "CldFrcStd")[sel], np.float64).reshape(len(sel), -1)
    has_top = ~is_fill(ptop) & (ptop > 0)
    nearest = np.full(len(sel), np.nan)
    for i, f in enumerate(sel):
        tops = t.clouds[f, :, 0][t.clouds[f, :, 0] > -9000.0]
        if len(tops) and has_top[i].any():
            # The retrieved top nearest to a truth layer's top, for the field's upper truth layer.
            got = ptop[i][has_top[i]]
            nearest[i] = got[np.argmin(np.abs(got - tops.min()))] - tops.min()
    ok = np.isfinite(nearest)
    if ok.any():
        d = nearest[ok]
        print(f"  cloud top pressure (PCldTopStd nearest the truth's upper top, hPa): bias {d.mean():+.1f}, RMS "
              f"{np.sqrt((d ** 2).mean()):.1f}, median |error| {np.median(np.abs(d)):.1f} over {int(ok.sum())} "
              f"cloudy fields")
    has = ~is_fill(frac).all(axis=1)
    if has.any():
        tot = np.where(is_fill(frac) | (frac < 0), 0.0, frac).sum(axis=1) / 9.0
        d = (tot - t.cloud_fraction[sel])[has]
        print(f"  cloud fraction (CldFrcStd over the nine spots and both layers): bias {d.mean():+.3f}, RMS "
              f"{np.sqrt((d ** 2).mean()):.3f} over {int(has.sum())}")
    else:
        print("  cloud fraction: no value")
    if s.cc is None or t.spot_radiance is None:
        print("  cloud-cleared radiances: " + ("no cloud-cleared product" if s.cc is None else
                                               "the truth folder has no spot radiances"))
        return
    rad = np.asarray(s.f(s.cc, "radiances")[sel], np.float64)
    rerr = np.asarray(s.f(s.cc, "radiance_err")[sel], np.float64)
    clear, misfit = t.clear_radiance(sel)
    nedn = t.channel_nedn
    for label, rows in (("clear fields", t.sky[sel] == "clear"), ("cloudy fields", t.sky[sel] != "clear")):
        ok = ~is_fill(rad) & np.isfinite(clear) & (nedn[None, :] > 0) & rows[:, None]
        if not ok.any():
            print(f"  cloud-cleared radiances, {label}: no value beside a truth clear radiance")
            continue
        diff = rad - np.nan_to_num(clear)
        z = (diff / np.where(nedn > 0, nedn, 1.0)[None, :])[ok]
        sh = share_within(diff, rerr, ok)
        print(f"  cloud-cleared radiances, {label} (NEdN): bias {z.mean():+.2f}, RMS {np.sqrt((z ** 2).mean()):.2f}, "
              f"within 3 NEdN {pct((np.abs(z) <= 3).sum(), z.size):.1f} % of {z.size} values; against radiance_err "
              f"{share_text(sh)} (the truth's own spot misfit: median {np.nanmedian(misfit[rows]):.2f} NEdN)")


def acceptance_table(s, stages, rtype):
    t = s.t
    names = [n for n, _ in stages]
    print("== acceptance by scene class (accepted footprints, share of the class)")
    print("  " + f"{'class':10s}{'fields':>7s}" + "".join(f"{n:>20s}" for n in names))
    rows = [(c, t.sky == c) for c in ("clear", "broken", "overcast")] + \
           [(c, t.ground == c) for c in ("land", "ocean", "coast")]
    for label, mask in rows:
        n = int(mask.sum())
        cells = [f"{int((acc & mask).sum()):8d} ({pct(int((acc & mask).sum()), n):5.1f} %)" for _, acc in stages]
        print("  " + f"{label:10s}{n:7d}" + "".join(f"{c:>20s}" for c in cells))
    codes_by_class(rows, "retrieval_type (0 full, 10 initial failed, 20 final failed, 30 microwave only, "
                         "40 final clearing failed, 50 microwave only after both clearings failed, 100 none)", rtype)
    for name, label in (("mw_ret_code", "microwave-only return code (mw_ret_code)"),
                        ("CC1_RCode", "initial cloud clearing return code (CC1_RCode)"),
                        ("CC2_RCode", "final cloud clearing return code (CC2_RCode)"),
                        ("Phys_RCode", "final retrieval return code (Phys_RCode)")):
        v = s.f(s.sup, name).astype(np.int64)
        codes_by_class(rows, label + ", where set", v, v != -9999)
    sky_total = sum(int((t.sky == c).sum()) for c in ("clear", "broken", "overcast"))
    ground_total = sum(int((t.ground == c).sum()) for c in ("land", "ocean", "coast"))
    report(sky_total == ground_total == s.n, f"scene classes add up: sky {sky_total}, ground {ground_total}, "
                                             f"footprints {s.n}")


def codes_by_class(rows, label, values, where=None):
    """Footprints of each value by scene class (only where `where`)."""
    where = np.ones(values.shape, bool) if where is None else where
    codes = sorted(int(c) for c in np.unique(values[where]))
    if not codes:
        print(f"  {label}: none")
        return
    print(f"  {label}, footprints by class")
    print("    " + f"{'class':10s}" + "".join(f"{c:>7d}" for c in codes))
    for name, mask in rows:
        print("    " + f"{name:10s}" + "".join(f"{int(((values == c) & mask & where).sum()):7d}" for c in codes))


def stage_progress(s, chain):
    """Mean errors of each stage that has profiles on the footprints every such stage accepted."""
    common = np.ones(s.n, bool)
    for _, acc, _, _ in chain:
        common &= acc
    sel = np.flatnonzero(common)
    print(f"== stage by stage on the {len(sel)} footprints that {', '.join(n for n, *_ in chain)} all accepted "
          f"(first guess: no profile in the products)")
    if len(sel) == 0:
        return None
    rows = []
    for name, _, tair, wcd in chain:
        trms, wrms = s.mean_errors(sel, tair, wcd)
        rows.append((name, float(np.nanmean(trms)), float(np.nanmean(wrms))))
        print(f"  {name:18s} temperature RMS 100-900 hPa {rows[-1][1]:7.3f} K, water relative RMS 300-900 hPa "
              f"{100 * rows[-1][2]:7.1f} %")
    return rows


def truth_rows(products, folder):
    """The truth's fields of regard that the products hold: all of them, or (a run over part of
    the granule) the scan sets whose first footprint lies where the products' first footprint
    does."""
    std = product(os.path.join(products, "L2_Standard.hdf"))
    lines, fps = std.field("RetQAFlag").shape[:2]
    loc = np.load(os.path.join(folder, "for_location.npy"))
    if lines * fps == loc.shape[0]:
        return slice(None)
    if fps != 30 or loc.shape[0] % 30 or lines * 30 > loc.shape[0]:
        report(False, f"the truth holds {loc.shape[0]} fields of regard, the products {lines} x {fps} footprints")
        return None
    lat = np.asarray(std.field("latVESK"), np.float64)[0].reshape(fps, -1)
    lon = np.asarray(std.field("lonVESK"), np.float64)[0].reshape(fps, -1)
    centre = lat.shape[1] // 2
    first = np.flatnonzero(~is_fill(lat[:, centre]))
    if len(first) == 0:
        report(False, "the products' first line has no footprint position to find its truth by")
        return None
    j = first[0]
    sets = loc.shape[0] // 30
    off = [abs(lat[j, centre] - loc[30 * k + j, 0]) + abs((lon[j, centre] - loc[30 * k + j, 1] + 180.0) % 360.0 - 180.0)
           for k in range(sets - lines + 1)]
    k0 = int(np.argmin(off))
    print(f"the products hold scan sets {k0 + 1}-{k0 + lines} of the truth's {sets}")
    return slice(30 * k0, 30 * (k0 + lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--require-accuracy", action="store_true", help="fail when an accuracy verdict is not met")
    ap.add_argument("products")
    ap.add_argument("truth")
    args = ap.parse_args()
    rows = truth_rows(args.products, args.truth)
    if rows is None:
        return 1
    t = truth(args.truth, rows)
    s = scene(args.products, t)
    flag = s.f(s.std, "RetQAFlag").astype(np.int64)
    if s.p.shape[0] != t.temperature.shape[1]:
        report(False, f"support levels: products {s.p.shape[0]}, truth {t.temperature.shape[1]}")
        return 1
    check_alignment(s)
    print(f"scenes: {t.fields} fields of regard; " +
          ", ".join(f"{c} {int((t.sky == c).sum())}" for c in ("clear", "broken", "overcast")) + "; " +
          ", ".join(f"{c} {int((t.ground == c).sum())}" for c in ("land", "ocean", "coast")))

    sup = s.sup
    rtype = s.f(s.std, "retrieval_type").astype(np.int64)
    no = {k: s.f(sup, k) != 0 for k in ("no_mw", "no_initial", "no_final")}
    check_counts(s, flag, rtype)
    check_fill(s, "microwave-only", ~no["no_mw"], ["TAirMWOnly", "H2OCDMWOnly"])
    ran_initial = ~no["no_initial"] & ((s.f(sup, "bad_1st_regres") == 0) | (s.f(sup, "bad_1st_phys") == 0))
    check_fill(s, "initial physical (ran where no_initial is 0 and the regression or the physical step passed)",
               ran_initial, ["TAir1Ret", "H2OCD1Ret"])
    if s.cc is not None:
        rad = s.f(s.cc, "radiances").reshape(s.n, -1)
        none = rtype == 100
        n_bad = int((~is_fill(rad[none])).any(axis=1).sum())
        report(n_bad == 0, f"cloud-cleared radiances all fill in the {int(none.sum())} footprints of retrieval_type "
                           f"100 ({n_bad} with values)")
    check_flags(s, flag, rtype, no)

    mw_acc = ~no["no_mw"] & ((flag & 0x1) == 0)
    fg_acc = ~no["no_initial"] & ((flag & 0x4) == 0)
    il_acc = ~no["no_initial"] & (s.f(sup, "bad_1st") == 0)
    fin_acc = ~no["no_final"] & ((flag & 0x10) == 0)
    chain = []
    if (~no["no_mw"]).any():
        microwave_table(s, mw_acc)
        chain.append(("microwave-only", mw_acc, s.f(sup, "TAirMWOnly"), s.f(sup, "H2OCDMWOnly")))
    else:
        print("== microwave-only: not run on any footprint")
    if (~no["no_initial"]).any():
        first_guess_table(s, fg_acc)
        initial_table(s, il_acc)
        chain.append(("initial physical", il_acc, s.f(sup, "TAir1Ret"), s.f(sup, "H2OCD1Ret")))
    else:
        print("== first guess, initial physical: not run on any footprint")
    t_share = w_share = None
    if (~no["no_final"]).any():
        t_share, w_share = final_table(s, fin_acc)
        chain.append(("final", fin_acc, s.f(sup, "TAirSup"), s.f(sup, "H2OCDSup")))
    else:
        print("== final: not run on any footprint")
    if (~no["no_mw"]).any():
        fallback_tables(s, fin_acc, rtype)
    acceptance_table(s, [("microwave-only", mw_acc), ("first guess", fg_acc), ("initial physical", il_acc),
                         ("final", fin_acc)], rtype)
    progress = stage_progress(s, chain) if len(chain) > 1 else None

    print("== accuracy")
    shares = {c: (int((fin_acc & (t.sky == c)).sum()), int((t.sky == c).sum())) for c in ("clear", "broken", "overcast")}
    verdict(shares["clear"][0] * 2 > shares["clear"][1] and shares["broken"][0] * 2 > shares["broken"][1] and
            (shares["overcast"][1] - shares["overcast"][0]) >= 0.9 * shares["overcast"][1] and
            (~no["no_final"]).any(),
            "final retrieval accepts most clear and broken fields and rejects overcast ones: accepted " +
            ", ".join(f"{c} {a} of {n} ({pct(a, n):.1f} %)" for c, (a, n) in shares.items()))
    for label, sh, rng in (("temperature", t_share, T_RANGE), ("water", w_share, W_RANGE)):
        verdict(sh is not None and sh[1] >= 0.8 and sh[0] >= 0.4,
                f"final {label} {rng[0]:.0f}-{rng[1]:.0f} hPa: truth within 2x the error estimate for >= 80 % and "
                f"within 1x for >= 40 % of the pairs: {share_text(sh)}")
    if progress is None:
        verdict(False, "each stage lowers the error against the truth: " +
                ("fewer than two stages with profiles ran" if len(chain) < 2 else
                 f"no footprint accepted by every one of {', '.join(n for n, *_ in chain)}"))
    else:
        for k, label in ((1, "temperature"), (2, "water")):
            ok = all(progress[i][k] < progress[i - 1][k] for i in range(1, len(progress)))
            verdict(ok, f"each stage lowers the {label} error against the truth: " +
                    " -> ".join(f"{n} {v if k == 1 else 100 * v:.3f}" for n, *vals in progress
                                for v in [vals[k - 1]]) + (" K" if k == 1 else " %"))
    print(f"accuracy: {sum(verdicts)} of {len(verdicts)} verdicts met")
    if args.require_accuracy and not all(verdicts):
        report(False, "accuracy required (--require-accuracy): a verdict is not met")
    return 1 if demo_check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
