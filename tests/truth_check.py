#!/usr/bin/python3
"""Check of a synthetic series against its radiometric truth (pyhdf, numpy).

Usage: truth_check.py WORK PRODUCTS

WORK      the series' work folder (series.txt, truth/, g<NNN>/truth/)
PRODUCTS  the folder holding each granule's level-1A products in g<NNN>/ (or the products
          themselves for a single granule)

1. Level 1A against the truth, every granule: the infrared scene and calibration-view
   counts, the VIS scene and calibration-view counts, the AMSU-A and HSB scene and
   calibration-view counts equal the model's exactly; so do the infrared footprint and view
   times and scan angles, the infrared temperatures the calibration puts into the Planck
   function (kelvin), the DC-restore indicator, the microwave warm-load and receiver
   thermometers (Celsius), and the microwave cold-calibration position, oscillator and
   space-view selection the oracle assumes (0); no moon within the microwave space views'
   threshold.
2. The oracle (tests/l1b_truth.py) against the model, on the middle granule:
   - infrared: the radiance equation applied to the level-1A counts with the true offsets,
     gains, nonlinearity, polarization and temperatures returns the scene radiances within
     half a count; the gain equation applied to the blackbody views returns the true gain
     within one count of the blackbody signal; the scene holds clear, broken and overcast
     footprints; a plain calibration of a granule without events (space-view medians,
     straight-line offsets over ten lines, trimmed-mean gain) stays within the oracle's
     tolerance;
   - spectral: each upwelling and parylene feature, shifted as the true grating moves it and
     read with the nominal grating, makes the grating fit (least squares of the fit's metric)
     land on the true focal length and x displacement;
   - VIS: gain x (count - dark level) is the scene radiance within half a count; the mean of
     the eight dithered samples of each dark view is the dark level within 1/16 count;
   - AMSU-A and HSB: the exact calibration of the truth's views and thermometers gives the
     scene antenna temperatures within a count's worth, and its smoothed counts the model's
     warm and cold counts within a quarter count.
Prints one line per check ("ok" or "FAIL") and exits with 1 when any check failed.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_check  # noqa: E402
from demo_check import product, report  # noqa: E402
import l1b_truth as T  # noqa: E402

IR_ENG = ("CaBbTempV1", "CaBbTempV2", "CaBbTemp3", "CaBbTemp4", "ScMirrorTemp", "ScHeadTemp1")
AMSU_PRT = [["a11_warm_load_c_temp"] + [f"a11_warm_load_{k}_temp" for k in range(1, 5)],
            ["a12_warm_load_c_temp"] + [f"a12_warm_load_{k}_temp" for k in range(1, 5)],
            ["a2_warm_load_c_temp"] + [f"a2_warm_load_{k}_temp" for k in range(1, 7)]]
AMSU_REC = [("a11_rf_shelf_temp", "a11_rf_mux_temp"), ("a12_rf_shelf_temp", "a12_rf_mux_temp"),
            ("a2_rf_shelf_temp", "a2_rf_diplexer_temp")]
MOON_THRESHOLD = 1.0   # the ancillary files' svMoonCentThreshAng, degrees


def same(label, a, b):
    a, b = np.asarray(a), np.asarray(b)
    n = int((a != b).sum()) if a.shape == b.shape else -1
    return report(n == 0, f"{label}: equal to the truth ({b.size} values, {n if n >= 0 else 'shape'} differ)")


def close(label, a, b, tol):
    d = float(np.max(np.abs(np.asarray(a, float) - np.asarray(b, float))))
    return report(d <= tol, f"{label}: largest difference {d:.3g} (allowed {tol:.3g})")


def check_level1a(s, g, folder):
    n = g.number
    p = product(os.path.join(folder, "L1A_VESK_Science.hdf"))
    same(f"granule {n} L1A_VESK_Science counts", p.field("counts"), g["ir_scene_counts"])
    close(f"granule {n} L1A_VESK_Science footprint times (s)", p.field("Time"), g["ir_fp_time"], 1e-6)
    same(f"granule {n} L1A_VESK_Science scan angles", p.field("scanang").astype(np.float32), g["ir_fp_angle"])
    c = product(os.path.join(folder, "L1A_VESK_Calibration.hdf"))
    same(f"granule {n} L1A_VESK_Calibration counts", c.field("counts"), g["ir_view_counts"])
    close(f"granule {n} L1A_VESK_Calibration view times (s)", c.field("cal_footprint_TAI"), g["ir_view_time"], 1e-6)
    same(f"granule {n} L1A_VESK_Calibration view scan angles", c.field("cal_scanang").astype(np.float32),
         g["ir_view_angle"])
    for i, name in enumerate(IR_ENG):
        same(f"granule {n} L1A_VESK_Calibration {name} (K)", c.field(name).astype(np.float32), g["ir_eng"][:, i])
    same(f"granule {n} L1A_VESK_Calibration DpPvDcRstrM3", c.field("DpPvDcRstrM3") > 0.5, g["ir_dcr_indicator"] > 0)
    v = product(os.path.join(folder, "L1A_VIS_Science.hdf"))
    same(f"granule {n} L1A_VIS_Science counts", v.field("counts"), g["vis_scene_counts"])
    vc = product(os.path.join(folder, "L1A_VIS_Calibration.hdf"))
    same(f"granule {n} L1A_VIS_Calibration counts", vc.field("counts"), g["vis_view_counts"])
    a = product(os.path.join(folder, "L1A_AMSU.hdf"))
    same(f"granule {n} L1A_AMSU counts", a.field("counts"), g["amsu_scene_counts"])
    same(f"granule {n} L1A_AMSU cal_counts", a.field("cal_counts"), g["amsu_view_counts"])
    prt, rec = g["amsu_prt"], g["amsu_receiver"]
    for d, names in enumerate(AMSU_PRT):
        same(f"granule {n} L1A_AMSU warm-load thermometers of device {d + 1} (C)",
             np.stack([a.field(x).astype(np.float32) for x in names], axis=1), prt[:, d, :len(names)])
        same(f"granule {n} L1A_AMSU receiver thermometers of device {d + 1} (C)",
             np.stack([a.field(x).astype(np.float32) for x in AMSU_REC[d]], axis=1), rec[:, d, :])
    for f in ("a1_ColdCalPstion", "a2_ColdCalPstion", "a1_PLO_Redundncy"):
        report(not a.field(f).any(), f"granule {n} L1A_AMSU {f} 0 on every line")
    moon = min(float(a.field(f).min()) for f in ("moonang_a11", "moonang_a12", "moonang_a2"))
    report(moon > MOON_THRESHOLD, f"granule {n} L1A_AMSU: no moon in the space views (nearest {moon:.1f} deg)")
    h = product(os.path.join(folder, "L1A_HSB.hdf"))
    hc, hv = h.field("counts"), h.field("cal_counts")
    same(f"granule {n} L1A_HSB counts (slots 2-5)", hc[:, :, 1:], g["hsb_scene_counts"])
    same(f"granule {n} L1A_HSB cal_counts (slots 2-5)", hv[:, :, 1:], g["hsb_view_counts"])
    report((hc[:, :, 0] == 65534).all() and (hv[:, :, 0] == 65534).all(), f"granule {n} L1A_HSB: slot 1 is fill")
    prt, rec = g["hsb_prt"], g["hsb_receiver"]
    same(f"granule {n} L1A_HSB calibration-target thermometers (C)",
         np.stack([h.field(f"cal_temp_{k}").astype(np.float32) for k in range(1, 8)], axis=1), prt[:, 0, :])
    same(f"granule {n} L1A_HSB mixer thermometers (C)",
         np.stack([h.field(x).astype(np.float32) for x in ("mixer_181920_temp", "mixer_17_temp")], axis=1), rec[:, 0, :])
    report(not h.field("SpacViewSelct").any(), f"granule {n} L1A_HSB SpacViewSelct 0 on every line")
    moon = float(h.field("moonang").min())
    report(moon > MOON_THRESHOLD, f"granule {n} L1A_HSB: no moon in the space views (nearest {moon:.1f} deg)")
    for x in (p, c, v, vc, a, h):
        x.sd.end()


def check_infrared(s, g):
    gain, a2, prpt = s.const("ir_gain"), s.const("ir_a2"), s.const("ir_prpt")
    delta = np.radians(s.const("ir_pol_angle_deg"))
    nu = s.const("ir_freq_cal")
    mask = T.ir_event_mask(s, g)
    counts, times, angles, eng = g["ir_scene_counts"], g["ir_fp_time"], g["ir_fp_angle"], g["ir_eng"]
    worst, worst_gain = 0.0, 0.0
    radiance_all = T.ir_radiance(s, g)
    for line in range(counts.shape[0]):
        dn = counts[line].astype(float)
        off = T.ir_offset(s, np.arange(2378)[None, :], times[line][:, None])
        c1 = np.cos(2.0 * (np.radians(angles[line].astype(float))[:, None] - delta))
        c2 = np.cos(2.0 * delta)
        bm = T.planck_cal(s, nu, float(eng[line, 4]))
        sig = dn - off
        rad = (bm * prpt * (c1 + c2) + gain * sig + a2 * sig ** 2) / (1.0 + prpt * c1)
        bound = 0.5 * np.abs(gain + 2.0 * a2 * sig) / (1.0 + prpt * c1) * 1.0001 + 1e-9 * np.abs(rad)
        err = np.abs(rad - radiance_all[line]) / bound
        err[:, mask[line]] = 0.0
        worst = max(worst, float(err.max()))
        # The gain of the line from its blackbody view.
        mod = s.const("ir_module")
        w = s.const("ir_bb_weights")[mod]
        tbb = (w * eng[line, :4].astype(float)).sum(axis=1) + s.const("ir_temp_bias")
        th = float(eng[line, 5])
        lbb = s.const("ir_eobc") * (T.planck_cal(s, nu, tbb) + s.const("ir_ecav") * T.planck_cal(s, nu, th))
        cb = np.cos(2.0 * (np.radians(float(g["ir_view_angle"][line, 4])) - delta))
        sbb = g["ir_view_counts"][line, 4].astype(float) - T.ir_offset(s, np.arange(2378), g["ir_view_time"][line, 4])
        line_gain = (lbb * (1.0 + prpt * cb) - bm * prpt * (cb + c2) - a2 * sbb ** 2) / sbb
        # dG/G = dS (1/S + 2 a2/G) for a blackbody signal S off by dS.
        rel = np.abs(line_gain / gain - 1.0) / (0.5001 * (1.0 / np.abs(sbb) + 2.0 * np.abs(a2 / gain)))
        rel[mask[line]] = 0.0
        worst_gain = max(worst_gain, float(rel.max()))
    report(worst <= 1.0, f"granule {g.number} infrared: radiance equation on the level-1A counts with the true "
           f"offsets gives the scene radiances within half a count (worst {worst:.3f} of it)")
    report(worst_gain <= 1.0, f"granule {g.number} infrared: gain equation on the blackbody views gives the true gain "
           f"within half a count of the blackbody signal (worst {worst_gain:.3f} of it)")
    if T.ir_scene(s) == "parametric":   # (the cloud fractions of the model's own scene)
        cf = g["ir_cloud_frac"]
        clear, overcast = float((cf == 0).mean()), float((cf == 1).mean())
        report(clear > 0.1 and overcast > 0.1 and 1 - clear - overcast > 0.1,
               f"granule {g.number} infrared scene: {clear:.0%} clear, {overcast:.0%} overcast, the rest broken")
    bt = T.ir_brightness_temperature(s, g)
    report(180.0 < float(bt.min()) and float(bt.max()) < 320.0 and
           np.allclose(T.planck_scene(s.const("ir_freq_true"), bt[0]), radiance_all[0], rtol=1e-10),
           f"granule {g.number} infrared scene brightness temperatures {float(bt.min()):.1f} to {float(bt.max()):.1f} K, "
           f"the inverse of the radiances")
    tol = T.ir_tolerance(s, g)
    report(bool(np.all(tol > 0)) and float(np.median(tol / s.const("ir_gain"))) < 5.0,
           f"granule {g.number} infrared tolerance: median {np.median(tol / s.const('ir_gain')):.2f} counts' worth")


def check_simple_calibration(s, g):
    """A plain calibration of the level-1A counts of a granule without events (medians of the
    space views after each line's scene, straight lines through ten of them, a trimmed mean
    of the blackbody gains) returns the scene radiances within the oracle's tolerance."""
    prpt, a2 = s.const("ir_prpt"), s.const("ir_a2")
    delta = np.radians(s.const("ir_pol_angle_deg"))
    nu = s.const("ir_freq_cal")
    v, tv = g["ir_view_counts"].astype(float), g["ir_view_time"]
    lines = v.shape[0]
    # The median of views 3, 4 of a line and 1, 2 of the next, at the mean of their times.
    four = np.concatenate([v[:-1, 2:4], v[1:, 0:2]], axis=1)
    med = np.sort(four, axis=1)[:, 1:3].mean(axis=1)
    t_med = np.concatenate([tv[:-1, 2:4], tv[1:, 0:2]], axis=1).mean(axis=1)
    med = np.vstack([med, v[-1, 2:4].mean(axis=0)])
    t_med = np.append(t_med, tv[-1, 2:4].mean())
    t0 = tv[0, 0]

    def offset_line(f):
        lo, hi = max(f - 5, 0), min(f + 4, lines - 1)
        x = t_med[lo:hi + 1] - t0
        sl, ic = np.polyfit(x, med[lo:hi + 1], 1)
        return lambda t: ic + sl * (np.asarray(t)[..., None] - t0)

    eng = g["ir_eng"]
    mod = s.const("ir_module")
    w = s.const("ir_bb_weights")[mod]
    c2 = np.cos(2.0 * delta)
    gains = []
    offsets = []
    for f in range(lines):
        off = offset_line(f)
        offsets.append(off)
        tbb = (w * eng[f, :4].astype(float)).sum(axis=1) + s.const("ir_temp_bias")
        lbb = s.const("ir_eobc") * (T.planck_cal(s, nu, tbb) + s.const("ir_ecav") * T.planck_cal(s, nu, float(eng[f, 5])))
        bm = T.planck_cal(s, nu, float(eng[f, 4]))
        cb = np.cos(2.0 * (np.radians(float(g["ir_view_angle"][f, 4])) - delta))
        sig = v[f, 4] - off(tv[f, 4])
        gains.append((lbb * (1.0 + prpt * cb) - bm * prpt * (cb + c2) - a2 * sig ** 2) / sig)
    gains = np.sort(np.array(gains), axis=0)
    gain = gains[2:-2].mean(axis=0)
    truth, tol = T.ir_radiance(s, g), T.ir_tolerance(s, g)
    worst = 0.0
    for f in range(lines):
        dn = g["ir_scene_counts"][f].astype(float)
        sig = dn - offsets[f](g["ir_fp_time"][f])
        c1 = np.cos(2.0 * (np.radians(g["ir_fp_angle"][f].astype(float))[:, None] - delta))
        bm = T.planck_cal(s, nu, float(eng[f, 4]))
        rad = (bm * prpt * (c1 + c2) + gain * sig + a2 * sig ** 2) / (1.0 + prpt * c1)
        worst = max(worst, float((np.abs(rad - truth[f]) / tol).max()))
    report(worst <= 1.0, f"granule {g.number} infrared: a plain calibration of the level-1A counts returns the scene "
           f"radiances within the oracle's tolerance (worst {worst:.3f} of it)")


def fit_grating(s, positions, orders, indices, dfl, observed, weights):
    """Least squares of the spectral fit's metric over (focal length, x displacement), by
    Gauss-Newton from the nominal grating."""
    nominal = [s.value("grating_nominal", i) for i in range(5)]
    x = np.array([nominal[0], nominal[4]])
    for _ in range(20):
        def model(v):
            gr = [v[0], nominal[1], nominal[2], nominal[3], v[1]]
            return np.array([T.grating_pos_to_freq(p, o, gr, i, d) for p, o, i, d in zip(positions, orders, indices, dfl)])
        r = (observed - model(x)) * np.sqrt(weights)
        jac = np.stack([(model(x + e) - model(x - e)) / (2 * h) for e, h in ((np.array([0.5, 0]), 0.5),
                                                                          (np.array([0, 0.05]), 0.05))], axis=1)
        jac *= np.sqrt(weights)[:, None]
        step = np.linalg.lstsq(jac, r, rcond=None)[0]
        x = x + step
        if np.abs(step).max() < 1e-9:
            break
    return x


def check_spectral(s):
    arrays = s.const("ir_arrays")   # map order: first, last, order, grating, position, pitch, delta_fl, module
    nominal = [s.value("grating_nominal", i) for i in range(5)]
    true = [s.value("grating_true", i) for i in range(5)]
    ftrue, dxtrue = T.ir_true_grating(s)
    for kind in ("upwelling", "parylene"):
        lines = s.const(f"ir_{kind}_lines")
        pos, orders, idx, dfl, obs = [], [], [], [], []
        for nu_line, _, _, first, last, module, weight in lines:
            a = next(r for r in arrays if r[0] <= last <= r[1])
            o, gi, d = int(a[2]), int(a[3]), float(a[6])
            # Expected position (the other direction of the grating equation, as the fit takes it).
            sv = 1e4 / nu_line * o / np.float32(nominal[1]) - np.sin(nominal[2] if gi == 1 else nominal[3])
            x_e = nominal[4] + float(np.float32(nominal[0]) + np.float32(d)) * sv / np.sqrt(1 - sv * sv)
            # Where the line falls with the true grating, and the shift that the nominal grating
            # needs to put it there: the position the correlation reports is x_e + that shift.
            grid = np.linspace(x_e - 200.0, x_e + 200.0, 400001)
            x_t = grid[np.argmin(np.abs(T.grating_pos_to_freq(grid, o, true, gi, d) - nu_line))]
            x_n = grid[np.argmin(np.abs(T.grating_pos_to_freq(grid, o, nominal, gi, d) - nu_line))]
            shift = x_n - x_t
            pos.append(x_e), orders.append(o), idx.append(gi), dfl.append(d)
            obs.append(float(T.grating_pos_to_freq(x_e + shift, o, nominal, gi, d)))
        f, dx = fit_grating(s, np.array(pos), orders, idx, dfl, np.array(obs), np.ones(len(obs)))
        report(abs(f - ftrue) < 0.5 and abs(dx - dxtrue) < 0.05,
               f"spectral {kind}: the fit of {len(obs)} features finds F {f:.3f} (true {ftrue}) and dx {dx:.4f} "
               f"(true {dxtrue}; nominal {nominal[0]}, {nominal[4]})")


def check_vis(s, g):
    exp, truth = T.vis_expected_radiance(s, g), T.vis_radiance(s, g)
    bound = 0.5 * T.vis_gain(s)[None, None, :, :, None] * 1.0001 + 1e-6 * np.abs(truth)
    worst = float((np.abs(exp - truth) / bound).max())
    report(worst <= 1.0, f"granule {g.number} VIS: gain x (count - dark) is the scene radiance within half a count "
           f"(worst {worst:.3f} of it)")
    dark_views = g["vis_view_counts"][:, :5].astype(float).mean(axis=4)   # (lines, 5, 4, 9)
    d = float(np.abs(dark_views - g["vis_dark"][:, None]).max())
    report(d <= 1.0 / 16.0 + 1e-9, f"granule {g.number} VIS: the mean of each dark view's eight samples is the dark "
           f"level within 1/16 count (largest difference {d:.4f})")


def check_microwave(s, g):
    for inst in ("amsu", "hsb"):
        e = T.mw_expected_ta(s, g, inst)
        ta = T.mw_scene_ta(s, g, inst)
        gain = g[f"{inst}_gain"][:, None, :]
        worst = float((np.abs(e["ta"] - ta) * gain).max())
        report(np.isfinite(e["ta"]).all() and worst <= 1.0,
               f"granule {g.number} {inst}: the exact calibration of the truth gives the scene antenna temperatures "
               f"within a count's worth (worst {worst:.3f} counts)")
        dw = float(np.abs(e["warm"] - g[f"{inst}_warm_count"]).max())
        dc = float(np.abs(e["cold"] - g[f"{inst}_cold_count"]).max())
        report(dw <= 0.25 and dc <= 0.25, f"granule {g.number} {inst}: smoothed warm and cold counts within a quarter "
               f"count of the model's (largest {dw:.3f}, {dc:.3f})")
        for prev, nxt in ((False, True), (True, False), (False, False)):
            ep = T.mw_expected_ta(s, g, inst, prev, nxt)
            w = float((np.abs(ep["ta"] - ta) * gain).max())
            report(w <= 1.0, f"granule {g.number} {inst} without the {'previous' if not prev else ''}"
                   f"{' and ' if not prev and not nxt else ''}{'next' if not nxt else ''} granule: every scan "
                   f"calibrated within a count's worth (worst {w:.3f} counts)")
        bt = T.mw_expected_bt(s, g, inst, e["ta"])
        if s.value("mw_sidelobes", kind=int) == 0:
            same(f"granule {g.number} {inst}: default sidelobe corrections leave the antenna temperatures", bt, e["ta"])
        else:
            d = np.abs(bt - e["ta"])
            report(np.isfinite(bt).all() and 0.0 < float(d.max()) < 5.0,
                   f"granule {g.number} {inst}: sidelobe corrections move the antenna temperatures by up to "
                   f"{float(d.max()):.3f} K")


def main():
    work, products = sys.argv[1], sys.argv[2]
    s = T.series(work)
    for number, _, _, folder in s.granules:
        g = s.granule(number)
        out = products if len(s.granules) == 1 else os.path.join(products, os.path.basename(folder))
        check_level1a(s, g, out)
    middle = s.granule(s.granules[len(s.granules) // 2][0])
    check_infrared(s, middle)
    quiet = [s.granule(n) for n, _, _, _ in s.granules if not any(
        s.event(e) and s.event(e)["granule"] == s.index(n) for e in ("pop", "dcr", "moon"))]
    if quiet:
        check_simple_calibration(s, quiet[0])
    check_spectral(s)
    check_vis(s, middle)
    check_microwave(s, middle)
    checks, failures = demo_check.checks, demo_check.failures
    print(f"truth check: {checks} checks, {failures} failed" if failures else f"truth check: {checks} checks, all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
