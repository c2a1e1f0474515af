#!/usr/bin/python3
"""Independent check of the demo's level-1B products (pyhdf, numpy) against the product
tables and the radiometric model's truth (tests/l1b_truth.py), for the runs on the middle
granule with both neighbours ("All") and without the next granule ("Prev").

Usage: demo_l1b_check.py WORK GRANULE RUNS.txt TABLES.tsv PREV_DIR

WORK        the series' work folder (series.txt, truth/, g<NNN>/granule.txt)
GRANULE     the number of the granule the level-1B programs ran on
RUNS.txt    "run GRANULE PROGRAM NAME STATUS WALL CPU PEAK_KB" per run (tools/demo.sh); the
            "Prev" runs are named NAME-prev
TABLES.tsv  what the product definition tables say each product holds (demo_tables)
PREV_DIR    where the "Prev" runs wrote their products

For each run of each program:
  - exit status 0 and no fatal message in the status log; both products written;
  - each product's swath structure holds exactly the tables' dimensions, fields and swath
    attributes (field counts and dimension sizes printed), the lines of the granule;
  - "granules_present" says which neighbours the run had, and every footprint of every line
    was calibrated (NumProcessData = NumTotalData; no fill value where the truth has a value);
  - "coremetadata": the granule's range times, a bounding box equal to the extremes of the
    product's own footprints, the orbit number, the equator crossing and the day/night flag
    computed here from the ephemeris (tests/demo_check.py);
  - infraca: every radiance within what the whole-number counts allow of the model's scene
    radiance (l1b_truth.ir_tolerance), outside lines and channels an injected event disturbs,
    and so every brightness temperature within that tolerance in kelvin; the spectral fits
    (upwelling and parylene features) find the model's true focal length F and displacement
    dx, and every channel's frequency the true one; under the level-2 data kit's truth
    scenes (granulesynth --ir-scene truth) also: the truth files describe every field of
    regard, and every state-0 radiance lies within 7 NEdN plus the count rounding of the
    truth's noise-free spot radiance (median and worst in brightness temperature, the worst
    as a share of that allowance; an isothermal truth: B(T) in every channel), the upwelling
    fit within four standard deviations of what the noise of the nadir spectra leaves;
  - lumica: every radiance equals gain x (count - dark level) of the model within half a
    count and the dark level's 1/16 count, and the scene radiance within that and the
    rounding of the scene count;
  - micraca, humica (when their product tables are built): antenna temperatures equal those
    the calibration must return from the truth's counts and thermometers
    (l1b_truth.mw_expected_ta, with the neighbours the run had), brightness temperatures
    those through the sidelobe corrections, both the model's scene within the counts'
    rounding; HSB slot 1 (the deleted channel) is -9999 everywhere; under the kit's
    microwave truth scenes also: the truth gives every field of regard's brightness
    temperatures, and every level-1B brightness temperature lies within 7 NEdT plus a
    count's equivalent of the truth's noise-free one (median, worst and share printed).
Prints one line per check ("ok" or "FAIL"), then a table of the calibration error against the
truth (median and worst difference per instrument and run), and exits with 1 when any check
failed. A program whose product tables are not in this build is reported as not yet writing
products, which is not a failure.
"""
import os
import re
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import demo_check as D  # noqa: E402
import l1b_truth as T  # noqa: E402

FILL = -9999.0
CHUNK = 15   # lines of infrared radiances held at once
NOISE_K = 7.0   # the standard deviations of the instrument noise a radiance may lie off the truth
# Per program: instrument of the truth, science and QA products.
PROGRAMS = {"infraca": ("ir", 7211, 7251), "lumica": ("vis", 7213, 7253), "micraca": ("amsu", 7210, 7250),
            "humica": ("hsb", 7212, 7252)}
report = D.report
# The infrared and VIS level-1B products carry over these attributes of the inventory
# metadata of the level-1A science product (logical identifier).
EDF = ("EngDataFormatPacket1", "EngDataFormatPacket2", "UnProcessedEDF1", "UnProcessedEDF2", "VESKMode")
INHERITED = {"ir": (7121, EDF), "vis": (7123, EDF)}
# Fields of the products' definitions (the QA products of the infrared and VIS calibration
# are not counted here).
FIELD_ENTRIES = {7211: 150, 7213: 118, 7210: 136, 7250: 236, 7212: 115, 7252: 180}
# Rows of the closing table: (run, instrument, what, values, median, worst, worst as a share
# of what the counts' rounding allows there, unit).
errors = []


def dplanck_dt(nu, t):
    x = T.CODATA_C2 * nu / t
    return T.CODATA_C1 * nu ** 3 * np.exp(x) * x / (t * np.expm1(x) ** 2)


def psa_text(core, name):
    """The value text of product-specific attribute `name` of inventory metadata text, or None."""
    m = re.search(r'VALUE\s*=\s*"%s"\s*END_OBJECT\s*=\s*ADDITIONALATTRIBUTENAME.*?OBJECT\s*=\s*PARAMETERVALUE.*?'
                  r'VALUE\s*=\s*(\(.*?\)|"[^"]*"|\S+)' % re.escape(name), core or "", re.S)
    return m.group(1) if m else None


def attr(p, name):
    a = p.swath_attrs().get(name)
    if a is None:
        return None
    v = a[1]
    return v.rstrip("\0") if isinstance(v, str) else v


def check_run_basics(label, p, lines, footprints, present):
    """granules_present and the footprint counters of a science product."""
    got = attr(p, "granules_present")
    report(got == present, f"{label}: granules_present {got!r} (expected {present!r})")
    total, processed = attr(p, "NumTotalData"), attr(p, "NumProcessData")
    report(total is not None and total > 0 and processed == total and attr(p, "NumMissingData") == 0,
           f"{label}: every footprint of the {lines} lines calibrated (NumProcessData {processed} of NumTotalData "
           f"{total}, NumMissingData {attr(p, 'NumMissingData')}), AutomaticQAFlag {attr(p, 'AutomaticQAFlag')!r}")


def check_ir(label, run, p, s, g):
    rad = p.field("radiances")
    state = p.field("state")
    lines = rad.shape[0]
    if not report(rad.shape == (lines, 90, 2378) and lines == g["ir_line_time"].size,
                  f"{label}: radiances of {lines} lines, 90 footprints, 2378 channels"):
        return
    report((state == 0).all(), f"{label}: every footprint in the state \"process\"")
    tol = T.ir_tolerance(s, g)
    mask = T.ir_event_mask(s, g)
    nu = s.const("ir_freq_true")
    worst_ratio = worst_bt_ratio = worst_k = 0.0
    fills = used = 0
    hist = np.zeros(2001)   # |brightness temperature error| in 0.5 mK bins up to 1 K, for the median
    for i in range(0, lines, CHUNK):
        sl = slice(i, min(i + CHUNK, lines))
        truth = T.ir_radiance(s, g, sl)
        r = rad[sl].astype(np.float64)
        use = (state[sl] == 0)[:, :, None] & ~mask[sl][:, None, :]
        fills += int((use & (r == FILL)).sum())
        used += int(use.sum())
        worst_ratio = max(worst_ratio, float(np.where(use, np.abs(r - truth) / tol, 0.0).max()))
        # Brightness temperatures at the true wavenumbers; the tolerance in kelvin through the
        # slope of the Planck function at the scene's.
        bt_truth = T.brightness_temperature(nu, truth)
        use &= r > 0
        with np.errstate(invalid="ignore", divide="ignore"):
            bt = T.brightness_temperature(nu, np.where(use, r, np.nan))
        d = np.abs(bt - bt_truth)[use]
        worst_k = max(worst_k, float(d.max(initial=0.0)))
        with np.errstate(invalid="ignore"):
            share = np.where(use, np.abs(bt - bt_truth) * dplanck_dt(nu, bt_truth) / tol, 0.0)
        worst_bt_ratio = max(worst_bt_ratio, float(share.max()))
        hist += np.histogram(np.minimum(d, 1.0), bins=2001, range=(0.0, 1.0005))[0]
        del truth, r, bt, bt_truth
    report(fills == 0 and worst_ratio <= 1.0,
           f"{label}: {used} radiances within the count rounding of the model's scene ({fills} fill values; largest "
           f"error {worst_ratio:.2f} of the tolerance)")
    median = (np.searchsorted(np.cumsum(hist), hist.sum() / 2.0) + 0.5) * 0.0005
    report(worst_bt_ratio <= 1.0, f"{label}: brightness temperatures at the true wavenumbers the scene's within the "
           f"tolerance in kelvin (median error {median:.4f} K, largest {worst_k:.4f} K, {worst_bt_ratio:.2f} of its "
           f"channel's tolerance)")
    errors.append((run, "infrared", "brightness temperature", used, median, worst_k, worst_bt_ratio, "K"))
    truth = T.ir_scene(s) == "truth"
    if truth:
        check_ir_truth(label, run, rad, state, mask, s, g)
    # The spectral calibration: both fits against the model's true grating. The fit to the
    # upwelling features of the near-nadir scenes sets the frequencies; the one to the film
    # lines of the reference view (for monitoring) is looser, as the ratio of its counts to the
    # blackbody's carries each channel's own polarization and nonlinearity. Under truth scenes
    # the upwelling features are the truth's smooth bands seen through the instrument's noise:
    # the fit is allowed four standard deviations of what that noise leaves
    # (l1b_truth.ir_spectral_precision); an isothermal truth has no features at all.
    f0, dx0 = T.ir_true_grating(s)
    tol_up, tol_freq = (0.8, 0.05), 2e-6 * nu
    if truth and T.ir_truth_isothermal(s) > 0:
        fl, dx = attr(p, "spec_fl_upwell"), attr(p, "spec_shift_upwell")
        print(f"{label}: spectral fit to the upwelling features not judged: the isothermal truth's spectrum has no "
              f"features (F {fl}, dx {dx})")
        kinds = (("pary", "film lines", 4.0, 0.4),)
    else:
        if truth:
            sd_f, sd_dx, sd_freq = T.ir_spectral_precision(s, g)
            tol_up, tol_freq = (4.0 * sd_f, 4.0 * sd_dx), 4.0 * sd_freq
        kinds = (("upwell", "upwelling features") + tol_up, ("pary", "film lines", 4.0, 0.4))
    for kind, what, tol_f, tol_dx in kinds:
        fl, dx = attr(p, "spec_fl_" + kind), attr(p, "spec_shift_" + kind)
        ok = fl is not None and dx is not None and abs(fl - f0) <= tol_f and abs(dx - dx0) <= tol_dx
        report(ok, f"{label}: spectral fit to the {what}: F {fl:.3f} um, dx {dx:.4f} um; the model's {f0:.3f}, "
               f"{dx0:.4f} (allowed {tol_f:.3g}, {tol_dx:.3g})" if ok or (fl is not None and dx is not None) else
               f"{label}: spectral fit to the {what} written")
    if truth and T.ir_truth_isothermal(s) > 0:
        return
    sfreq = p.field("spectral_freq").astype(np.float64).ravel()
    d = np.abs(sfreq - nu) if sfreq.shape == nu.shape else np.array([np.inf])
    report((d <= tol_freq).all(), f"{label}: every channel's fitted frequency the true one (largest relative error "
           f"{(d / nu).max():.2g}, {(d / tol_freq).max():.2f} of the allowed)")


def check_ir_truth(label, run, rad, state, mask, s, g):
    """Truth scenes: the truth files describe every field of regard; the radiances of every
    state-0 footprint against the truth's noise-free spot radiances, in brightness
    temperature, within NOISE_K times the channel's NEdN plus the count rounding
    (l1b_truth.ir_tolerance), and the errors over the NEdN spread as the noise alone does
    (median of |error| / NEdN 0.674 for normal noise); isothermal: B(T) in every channel."""
    lines = rad.shape[0]
    fields = lines // 3 * 30
    shapes = {"for_location": (fields, 4), "for_temperature": (fields, 100), "for_absorbers": (fields, 4, 100),
              "for_surface": (fields, 4), "for_emissivity": (fields, 42), "for_clouds": (fields, 2, 3),
              "spot_fractions": (fields, 2, 9), "spot_radiance": (fields, 9, 2378)}
    bad = [n for n, sh in shapes.items() if g[n].shape != sh]
    spots = g["spot_radiance"]
    report(not bad and np.isfinite(spots).all() and (spots != FILL).all() and np.isfinite(g["for_temperature"]).all(),
           f"{label}: the truth describes all {fields} fields of regard (atmosphere, surface, clouds; the cloud "
           f"fractions and noise-free radiances of their {9 * fields} spots)" + (f"; wrong shapes: {bad}" if bad else ""))
    nedn = np.asarray(g["channel_nedn"], float)
    freq = np.asarray(g["channel_freq"], float)
    tol = T.ir_tolerance(s, g)
    allowed = NOISE_K * nedn + tol
    iso = T.ir_truth_isothermal(s)
    if iso > 0:
        planck = T.planck_scene(freq, iso)
        truth_rel = np.abs(T.ir_truth_radiance(g) - planck) / planck
        # (The truth's radiance integration runs in single precision.)
        report(truth_rel.max() < 5e-5, f"{label}: the isothermal truth's radiance B({iso:g} K) in every channel "
               f"(largest relative difference {truth_rel.max():.1e})")
    worst_share = worst_k = 0.0
    used = 0
    hist = np.zeros(4001)    # |brightness temperature error| in 1 mK bins up to 4 K
    hist_n = np.zeros(2001)  # |radiance error| / NEdN in 0.005 bins up to 10
    for i in range(0, lines, CHUNK):
        sl = slice(i, min(i + CHUNK, lines))
        clean = T.planck_scene(freq, iso) * np.ones_like(rad[sl], float) if iso > 0 else T.ir_truth_radiance(g, sl)
        r = rad[sl].astype(np.float64)
        use = (state[sl] == 0)[:, :, None] & ~mask[sl][:, None, :] & (r > 0)
        used += int(use.sum())
        d = np.abs(r - clean)
        worst_share = max(worst_share, float(np.where(use, d / allowed, 0.0).max()))
        with np.errstate(invalid="ignore", divide="ignore"):
            dbt = np.abs(T.brightness_temperature(freq, np.where(use, r, np.nan)) - T.brightness_temperature(freq, clean))
        worst_k = max(worst_k, float(np.nanmax(np.where(use, dbt, 0.0))))
        hist += np.histogram(np.minimum(dbt[use], 4.0), bins=4001, range=(0.0, 4.001))[0]
        hist_n += np.histogram(np.minimum((d / nedn)[use], 10.0), bins=2001, range=(0.0, 10.005))[0]
        del clean, r, d, dbt
    median_k = (np.searchsorted(np.cumsum(hist), hist.sum() / 2.0) + 0.5) * 0.001
    median_n = (np.searchsorted(np.cumsum(hist_n), hist_n.sum() / 2.0) + 0.5) * 0.005
    what = f"B({iso:g} K)" if iso > 0 else "the truth's noise-free spot radiances"
    report(used > 0 and worst_share <= 1.0,
           f"{label}: {used} radiances of state-0 footprints against {what}: median error {median_k:.4f} K, largest "
           f"{worst_k:.4f} K in brightness temperature, {worst_share:.2f} of what {NOISE_K:g} NEdN and the count "
           f"rounding allow")
    report(0.6 <= median_n <= 0.75, f"{label}: median error {median_n:.3f} NEdN (normal noise alone: 0.674)")
    errors.append((run, "infrared", "BT vs noise-free truth", used, median_k, worst_k, worst_share, "K"))


def check_vis(label, run, p, s, g):
    rad = p.field("radiances").astype(np.float64)
    state = p.field("state")
    counts = g["vis_scene_counts"]
    if not report(rad.shape == counts.shape, f"{label}: radiances {rad.shape} (truth {counts.shape})"):
        return
    report((state == 0).all(), f"{label}: every footprint in the state \"process\"")
    expect = T.vis_expected_radiance(s, g)
    tol = T.vis_tolerance(s)[None, None, :, :, None]
    valid = (counts > 0) & (counts < 4095)   # the counts the model makes are all valid
    fills = int((valid & (rad == FILL)).sum())
    ratio = np.where(valid, np.abs(rad - expect) / tol, 0.0)
    report(valid.all() and fills == 0 and ratio.max() <= 1.0,
           f"{label}: {valid.sum()} radiances gain x (count - dark level) of the model within half a count and "
           f"1/16 count of the dark level ({fills} fill values; largest error {ratio.max():.2f} of the tolerance)")
    scene = T.vis_radiance(s, g)
    # The scene count is the scene radiance over the gain, rounded: half a count more.
    tol_scene = tol + 0.5 * s.const("vis_gain")[None, None, :, :, None] * 1.0001
    d = np.abs(rad - scene)
    ratio = np.where(valid, d / tol_scene, 0.0)
    report(ratio.max() <= 1.0, f"{label}: radiances the model's scene radiance within a count (largest error "
           f"{ratio.max():.2f} of the tolerance)")
    errors.append((run, "VIS", "radiance", int(valid.sum()), float(np.median(d[valid])), float(d[valid].max()),
                   float(ratio.max()), "W/(m2 sr um)"))
    if T.ir_scene(s) == "truth" and p.has("PrelimCldMapVis"):
        check_vis_clouds(label, p, g)


def check_vis_clouds(label, p, g):
    """Truth scenes: the VIS pixels follow the infrared footprint's clouds (the first
    round(72 c) of pixels 8 d + x cloudy, tools/model/rad_model.h); the VIS cloud tests'
    preliminary map finds them: no clear pixel called cloudy beyond 2 %, 90 % of all pixels
    alike. (Over bright soil the cloud tests' thresholds lie above the cloud's reflectance,
    so part of the cloud there is missed.)"""
    cmap = p.field("PrelimCldMapVis")
    cloud = T.ir_truth_footprints(g["spot_fractions"].sum(axis=1))
    n = np.rint(cloud * 72).astype(int)
    want = np.arange(72).reshape(9, 8)[None, None] < n[:, :, None, None]
    got = cmap == 1
    land = g["ir_fp_land_frac"] > 0.5
    agree = float((want == got).mean())
    false_cloudy = float((~want & got).sum() / max(1, (~want).sum()))
    missed = {k: float((want & ~got)[sel].sum() / max(1, want[sel].sum())) for k, sel in (("land", land),
                                                                                           ("sea", ~land))}
    report(cmap.shape == want.shape and agree >= 0.9 and false_cloudy <= 0.02,
           f"{label}: the VIS cloud map against the infrared truth's clouds: {agree:.1%} of the pixels alike, "
           f"{false_cloudy:.1%} of the clear ones called cloudy, {missed['land']:.1%} of the cloudy ones missed over "
           f"land and {missed['sea']:.1%} over sea")


def check_mw(label, run, p, s, g, inst, has_next):
    ta = p.field("antenna_temp").astype(np.float64)
    bt = p.field("brightness_temp").astype(np.float64)
    hsb = inst == "hsb"
    scene = T.mw_scene_ta(s, g, inst).astype(np.float64)
    if not report(ta.shape[:2] == scene.shape[:2] and ta.shape[2] == scene.shape[2] + (1 if hsb else 0),
                  f"{label}: antenna temperatures {ta.shape} (truth {scene.shape})"):
        return
    if hsb:
        report((ta[:, :, 0] == FILL).all() and (bt[:, :, 0] == FILL).all(),
               f"{label}: slot 1 (the deleted channel) -9999 in every line and footprint")
        ta, bt = ta[:, :, 1:], bt[:, :, 1:]
    moon, moon_psa = attr(p, "MoonInViewMWCount"), psa_text(p.core(True), "MoonInViewMWCount")
    report(moon is not None and moon_psa == f'"{moon}"' or moon_psa == str(moon),
           f"{label}: MoonInViewMWCount {moon} in the inventory metadata ({moon_psa})")
    exp = T.mw_expected_ta(s, g, inst, prev=True, next=has_next,
                           sat_lat=p.field("sat_lat") if p.has("sat_lat") else None)
    fills = int((ta == FILL).sum() + (bt == FILL).sum())
    report(fills == 0 and (exp["ta"] != FILL).all(), f"{label}: every scan calibrated ({fills} fill values)")
    d_ta = np.abs(ta - exp["ta"])
    report(d_ta.max() < 0.01, f"{label}: antenna temperatures those the calibration must give from the truth's "
           f"counts and thermometers (largest difference {d_ta.max():.4f} K, allowed 0.01 K)")
    bt_exp = T.mw_expected_bt(s, g, inst, exp["ta"])
    d_bt = np.abs(bt - bt_exp)
    report(d_bt.max() < 0.01, f"{label}: brightness temperatures those through the sidelobe corrections "
           f"(largest difference {d_bt.max():.4f} K, allowed 0.01 K)")
    # Against the model's scene: the scene count and the calibration counts are rounded, half a
    # count each, through the slope of the calibration at the scene's count.
    c = g[inst + "_scene_counts"].astype(np.float64)
    slope = np.abs(exp["a1"][:, None, :] + 2.0 * exp["a2"][:, None, :] * c)
    bt_truth = T.mw_expected_bt(s, g, inst, scene)
    d = np.abs(bt - bt_truth)
    ratio = d / slope
    report(ratio.max() <= 1.0, f"{label}: brightness temperatures the model's scene within a count's equivalent "
           f"(largest error {ratio.max():.2f} counts)")
    errors.append((run, "AMSU-A" if inst == "amsu" else "HSB", "brightness temperature", d.size,
                   float(np.median(d)), float(d.max()), float(ratio.max()), "K"))
    if T.mw_scene(s) == "truth":
        check_mw_truth(label, run, bt, slope, s, g, inst)


def check_mw_truth(label, run, bt, slope, s, g, inst):
    """Truth scenes: the truth files give every field of regard's brightness temperatures;
    the level-1B brightness temperatures against the truth's noise-free ones within NOISE_K
    times the channel's NEdT plus a count's equivalent through the far-sidelobe gain, the
    errors spread as the noise and the rounding of the counts do."""
    name = "AMSU-A" if inst == "amsu" else "HSB"
    fields = bt.shape[0] * (30 if inst == "amsu" else 10)
    want = {"amsu_truth_tb": (fields, 15), "hsb_truth_tb": (fields, 9, 5), "mw_nedt": (20,)}
    bad = [n for n, sh in want.items() if g[n].shape != sh]
    truth = T.mw_truth_bt(g, inst) if not bad else None
    if not report(not bad and np.isfinite(truth).all() and (truth != FILL).all() and truth.shape == bt.shape,
                  f"{label}: the truth gives the {name} brightness temperatures of all {fields} fields of regard"
                  + (f"; wrong shapes: {bad}" if bad else "")):
        return
    if s.value("mw_near_apply", kind=int) != 0:
        print(f"{label}: against the noise-free truth not judged: the near-sidelobe correction mixes neighbours")
        return
    nedt = T.mw_truth_nedt(g, inst)[None, None, :]
    count = slope * (1.0 + s.const(f"{inst}_far_gain").T[None, :, :])
    d = np.abs(bt - truth)
    share = d / (NOISE_K * nedt + count)
    # The noise and the rounding of a count (uniform, sd count / sqrt(12)) together; for
    # normal errors the median of |error| / sd is 0.674, for rounding alone 0.866.
    median_sd = float(np.median(d / np.sqrt(nedt ** 2 + count ** 2 / 12.0)))
    report(share.max() <= 1.0, f"{label}: {d.size} brightness temperatures against the truth's noise-free ones: "
           f"median error {np.median(d):.4f} K, largest {d.max():.4f} K, {share.max():.2f} of what {NOISE_K:g} NEdT "
           f"and a count allow")
    report(0.6 <= median_sd <= 0.8, f"{label}: median error {median_sd:.3f} of the noise and rounding's standard "
           f"deviation (normal noise alone: 0.674)")
    errors.append((run, name, "BT vs noise-free truth", d.size, float(np.median(d)), float(d.max()),
                   float(share.max()), "K"))


def main():
    work, number, runs_path, tables_path, prev = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
    s = T.series(work)
    g = s.granule(number)
    has_next = g.k + 1 < len(s.granules)
    desc, _, products_1a = D.read_granule(os.path.join(g.folder, "granule.txt"))
    l1a_products = {lid: path for run in products_1a.values() for lid, path in run.items()}
    l1b_runs, l1b_products = {}, {}
    for line in open(os.path.join(g.folder, "granule.txt")):
        w = line.split()
        if w and w[0] == "l1brun":
            l1b_runs[w[1]] = w[4]
        elif w and w[0] == "l1bproduct":
            l1b_products.setdefault(w[1], {})[int(w[2])] = w[3]
    status = {}
    for line in open(runs_path):
        w = line.split()
        if w and w[0] == "run" and int(w[1]) == number:
            status[w[3]] = int(w[4])
    tables = D.read_tables(tables_path)
    scansets = int(desc["scansets"])
    leaps, tr, crossings, start_orbit, day_night = D.granule_geometry(desc)
    cases = [("All", "", None)]
    if has_next:
        cases.append(("Prev", "-prev", prev))
    for present, suffix, folder in cases:
        for name, (inst, sci_lid, qa_lid) in PROGRAMS.items():
            run = name + suffix
            label = f"{name} ({present})"
            print(f"-- {label}")
            if name not in l1b_runs:
                report(False, f"{label}: the granule lists no {name} run")
                continue
            built = sci_lid in tables and qa_lid in tables
            if run not in status:
                report(not built, f"{label}: " + ("not run" if built else "not run, its products are not built yet"))
                continue
            log_dir = l1b_runs[name] if folder is None else os.path.join(folder, "logs", name)
            log_path = os.path.join(log_dir, "LogStatus")
            log = open(log_path).read() if os.path.exists(log_path) else ""
            # Errors are failures, except the toolkit's report that the level-1A product does not
            # store an attribute the inventory metadata would carry over (the engineering data
            # formats are stored only when the granule has flexible engineering packets).
            absent = set()
            if inst in INHERITED:
                core_1a = D.product(l1a_products[INHERITED[inst][0]]).core(True)
                absent = {n for n in INHERITED[inst][1] if psa_text(core_1a, n) is None}
            bad = [line for line in log.splitlines() if " FATAL " in line or (" ERROR " in line and not any(
                f"PGSMET_E_NOT_STORED PGS_MET_GetPCAttr: Attribute {n} is not in the stored metadata" in line
                for n in absent))]
            report(status[run] == 0 and not bad, f"{label}: exit status {status[run]}, {len(bad)} error or fatal "
                   f"messages" + (": " + bad[0][:160] if bad else "") +
                   (f" (beside the toolkit's reports that {', '.join(sorted(absent))} are not stored at level 1A)"
                    if absent else ""))
            paths = {lid: (path if folder is None else os.path.join(folder, os.path.basename(path)))
                     for lid, path in l1b_products[name].items()}
            if not built:
                written = [os.path.basename(p) for p in paths.values() if os.path.exists(p)]
                print(f"not yet built: {name} ({present}) ran and writes no level-1B product yet (no product tables "
                      f"for {', '.join(os.path.basename(p) for p in paths.values())} in this build)" +
                      (f"; yet it wrote {written}" if written else ""))
                report(not written, f"{label}: no product without product tables")
                continue
            prods = {}
            for lid, path in paths.items():
                if report(os.path.exists(path), f"{os.path.basename(path)} ({present}) written"):
                    prods[lid] = D.product(path)
            if len(prods) != len(paths):
                continue
            for lid, p in sorted(prods.items()):
                plabel = f"{os.path.basename(p.path)} ({present})"
                t = tables[lid]
                lines, _ = D.check_structure(p, t, scansets)
                if lid in FIELD_ENTRIES:
                    report(t["entries"] == FIELD_ENTRIES[lid], f"{plabel}: {t['entries']} fields in the tables "
                           f"(the product definition has {FIELD_ENTRIES[lid]})")
                print(f"-- {plabel}: {t['entries']} fields in the tables ({len(t['fields'])} stored fields, the "
                      f"members of record fields counted one by one), {len(t['dims'])} dimensions: "
                      + ", ".join(f"{n} {lines if n_size == -1 else n_size}" for n, n_size in t["dims"]))
                if p.has("Latitude"):
                    D.check_core(plabel, p, desc, p.field("Latitude"), p.field("Longitude"), tr, crossings, leaps,
                                 start_orbit, day_night)
                else:
                    D.check_core_range(plabel, p, desc)
            sci = prods[sci_lid]
            slabel = f"{os.path.basename(sci.path)} ({present})"
            if inst in INHERITED:
                # What the inventory metadata carries over from the level-1A science product.
                l1a = D.product(l1a_products[INHERITED[inst][0]])
                want = {n: psa_text(l1a.core(True), n) for n in INHERITED[inst][1]}
                want = {n: v for n, v in want.items() if v is not None}
                got = {n: psa_text(sci.core(True), n) for n in want}
                report(want and got == want, f"{slabel}: {', '.join(f'{n} {v}' for n, v in want.items())} carried "
                       f"over from {os.path.basename(l1a.path)}" + ("" if got == want else f" (got {got})"))
            check_run_basics(slabel, sci, lines, 0, present)
            if inst == "ir":
                check_ir(slabel, present, sci, s, g)
            elif inst == "vis":
                check_vis(slabel, present, sci, s, g)
            else:
                check_mw(slabel, present, sci, s, g, inst, has_next and present == "All")
    if T.ir_scene(s) == "truth":
        print("scenes: infrared from the level-2 data kit's truth atmospheres (VIS following their clouds); AMSU-A "
              "and HSB " + ("from the same truth atmospheres" if T.mw_scene(s) == "truth" else
                            "the radiometric model's own parametric scenes, not the truth's"))
    print("calibration error against the truth (median and worst absolute difference per instrument and run):")
    print(f"  {'run':4} {'instrument':10} {'quantity':22} {'values':>10} {'median':>10} {'worst':>10} "
          f"{'of allowed':>10}  unit")
    for run, inst, what, n, median, worst, share, unit in errors:
        print(f"  {run:4} {inst:10} {what:22} {n:10d} {median:10.4f} {worst:10.4f} {share:10.2f}  {unit}")
    print("  (of allowed: the worst difference as a share of what the rounding of the counts allows for that value)")
    print(f"level-1B check: {D.checks} checks, {D.failures} failed" if D.failures else
          f"level-1B check: {D.checks} checks, all passed")
    sys.exit(1 if D.failures else 0)


if __name__ == "__main__":
    main()
