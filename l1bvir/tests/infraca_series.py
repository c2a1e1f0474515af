#!/usr/bin/python3
"""infraca on the middle granule of the series of tools/series.sh (three granules of 45 scan
sets with a pop, a DC restore and the moon injected in the middle one), checked with pyhdf
and numpy against the radiometric model's truth (tests/l1b_truth.py) and against what the
products themselves say.

    infraca_series.py BUILD SERIES OUT

Three runs into OUT/full ("FullPrecision"), OUT/rounded (no options) and OUT/qa ("QA-Only").
Checked:
- the run ends with 0 and writes both products of 135 lines with inventory metadata; "QA-Only"
  writes only the QA product, with the same flags;
- every radiance of a footprint in state 0 equals the model's scene radiance within what the
  whole-number counts allow (l1b_truth.ir_tolerance), and its brightness temperature (CODATA
  Planck function at the channel's true wavenumber) the scene's within that tolerance in
  kelvin, outside the lines and channels an injected event disturbs;
- the granule gain of every channel equals the model's within one count of the blackbody
  signal; NeN follows from the product's own noise statistics;
- CalFlag: the pop, DC-restore and moon bits exactly where the events were injected, the
  cold-scene noise bit wherever the model's blackbody signals stray from their median as the
  test defines it, no other bit; CalScanSummary, CalChanSummary, the granule counters and the
  quality flag follow from them;
- the statistics of the granule (radiances, scene counts, space-view counts, reference
  channels) equal numpy's mean, sample deviation, extremes and their first positions;
- SpaceViewDelta equals the step between the medians of the space views around each scene;
  Rdiff_swindow, Rdiff_lwindow and SceneInhomogeneous follow from the radiances and NeN;
- the spectral calibration's fitted grating and frequencies against the model's true ones,
  its time, and the share of high-contrast tests in the inventory metadata;
- without "FullPrecision" every radiance is rounded within a quarter of its channel's NeN.

Prints one line per check ("ok ..." or "FAIL ...") and exits 1 when any check failed.
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests"))
sys.path.insert(0, HERE)
import l1b_truth as T  # noqa: E402
from infraca_runs import (FILL, check, core_metadata, failures, logged, psa, run, sds, stats, swath_attrs,  # noqa: E402
                          vdata)
from lumica_series import read_granule_txt  # noqa: E402

POP, DCR, MOON, COLD = 0x10, 0x08, 0x04, 0x01
DCR_FIRST, DCR_LAST = 274, 1863

def param_values(path, comment, count, kind=float):
    """The `count` values after the comment line that begins with `comment` in a positional
    parameter file."""
    lines = open(path).read().splitlines()
    for i, line in enumerate(lines):
        if line.startswith("# " + comment):
            words = []
            for rest in lines[i + 1:]:
                if rest.startswith("#"):
                    break
                words += rest.split()
                if len(words) >= count:
                    break
            return [kind(w) for w in words[:count]]
    raise KeyError(comment)


def dplanck_dt(nu, t):
    x = T.CODATA_C2 * nu / t
    return T.CODATA_C1 * nu ** 3 * np.exp(x) * x / (t * np.expm1(x) ** 2)


def first_position(values, use, pick):
    """1-based (track, xtrack) of the first minimum (pick=np.argmin) or maximum of values[use]
    in filling order (line, then footprint), per channel. values: (lines, footprints, ch)."""
    big = np.where(use, values, np.inf if pick is np.argmin else -np.inf)
    flat = big.reshape(-1, big.shape[-1])
    i = pick(flat, axis=0)
    return i // values.shape[1] + 1, i % values.shape[1] + 1


def compare_stats(name, st, values, use, rtol_mean=2e-6, rtol_dev=1e-4, xtrack=None):
    """A statistics record per channel against numpy over values[use] (lines, footprints, ch);
    `xtrack` replaces the cross-track positions when the values of a record come from one
    footprint or view each."""
    n = use.sum(axis=(0, 1))
    v = np.where(use, values, 0.0)
    mean = v.sum(axis=(0, 1)) / n
    dev = np.sqrt(np.maximum(((np.where(use, values - mean, 0.0)) ** 2).sum(axis=(0, 1)) / (n - 1), 0.0))
    mn = np.where(use, values, np.inf).min(axis=(0, 1))
    mx = np.where(use, values, -np.inf).max(axis=(0, 1))
    count = st["num"] if "num" in st else st["num_in"] + st["num_lo"] + st["num_hi"]
    check(np.array_equal(count, n), "%s: counts of values" % name)
    check(np.allclose(st["mean"], mean, rtol=rtol_mean, atol=1e-6), "%s: mean (largest difference %.3g)" %
          (name, np.abs(st["mean"] - mean).max()))
    check(np.allclose(st["dev"], dev, rtol=rtol_dev, atol=1e-5), "%s: sample deviation (largest difference %.3g)" %
          (name, np.abs(st["dev"] - dev).max()))
    check(np.array_equal(st["min"], mn.astype(np.float32)) and np.array_equal(st["max"], mx.astype(np.float32)),
          "%s: minimum and maximum" % name)
    # Where the deviation is 0 every position is 1.
    t_min, x_min = first_position(values, use, np.argmin)
    t_max, x_max = first_position(values, use, np.argmax)
    if xtrack is not None:
        x_min = x_max = np.broadcast_to(xtrack, t_min.shape)
    flat = st["dev"] != 0
    check(np.array_equal(st["min_track"][flat], t_min[flat]) and np.array_equal(st["min_xtrack"][flat], x_min[flat]) and
          np.array_equal(st["max_track"][flat], t_max[flat]) and np.array_equal(st["max_xtrack"][flat], x_max[flat]),
          "%s: positions of the first minimum and maximum" % name)


def view_median(values):
    """Median of the valid values along the last axis (nan for none): one the value, two the
    mean, more the middle (mean of the two middle values)."""
    return np.nanmedian(values, axis=-1)


def main():
    build, series, out = sys.argv[1], sys.argv[2], sys.argv[3]
    s = T.series(os.path.join(series, "work"))
    k = 1
    g = T.granule(s, k)
    keys, products = read_granule_txt(g.folder)
    template = os.path.join(g.folder, "infraca.pcf")
    level1b = os.path.join(s.work, "level1b")
    l1a_sci = products[7121]
    l1a_cal = [read_granule_txt(T.granule(s, j).folder)[1][7111] for j in range(3)]

    # ---- The full-precision run.
    full = os.path.join(out, "full")
    rc, log = run(build, template, full, "FullPrecision")
    sci, qa = os.path.join(full, "L1B_VESK_Science.hdf"), os.path.join(full, "L1B_VESK_QA.hdf")
    check(rc == 0, "infraca ends with status 0 (got %d)" % rc)
    if not check(os.path.exists(sci) and os.path.exists(qa), "both products written"):
        return 1
    check(not logged(log, "L1B_MAIN_COEF_STATUS") and "FATAL" not in log, "no coefficient warning, nothing fatal")
    rad = sds(sci, "radiances").astype(np.float64)
    state = sds(sci, "state")
    lines = rad.shape[0]
    check(rad.shape == (135, 90, 2378), "radiances of 135 lines, 90 footprints, 2378 channels")
    a = swath_attrs(sci)
    check(a.get("processing_level") == "level1B" and a.get("num_scansets") == 45 and
          a.get("granules_present") == "All", "processing level, 45 scan sets, both neighbours")
    check(a.get("NumProcessData") == 12150 and a.get("NumTotalData") == 12150 and a.get("NumBadData") == 0 and
          a.get("NumSpecialData") == 0 and a.get("NumMissingData") == 0 and a.get("AutomaticQAFlag") == "Passed",
          "every footprint processed: \"Passed\"")

    # Radiances and brightness temperatures against the truth.
    truth = T.ir_radiance(s, g)
    tol = T.ir_tolerance(s, g)
    mask = T.ir_event_mask(s, g)
    use = (state == 0)[:, :, None] & ~mask[:, None, :]
    ratio = np.where(use, np.abs(rad - truth) / tol, 0.0)
    check(ratio.max() <= 1.0, "radiances of %d footprint channels within the count rounding of the scene "
          "(largest error %.2f of the tolerance)" % (use.sum(), ratio.max()))
    nu = s.const("ir_freq_true")
    bt_truth = T.brightness_temperature(nu, truth)
    bt = T.brightness_temperature(nu, np.where(use & (rad > 0), rad, np.nan))
    tol_k = tol / dplanck_dt(nu, bt_truth)
    bt_ratio = np.where(use, np.abs(bt - bt_truth) / tol_k, 0.0)
    check(np.isfinite(bt_ratio).all() and bt_ratio.max() <= 1.0,
          "brightness temperatures within the tolerance in kelvin (largest error %.2f of it, %.4f K)" %
          (np.nanmax(bt_ratio), np.nanmax(np.where(use, np.abs(bt - bt_truth), 0.0))))

    # Gains and NeN.
    gain = vdata(sci, "Gain").astype(np.float64)
    g_true = s.const("ir_gain")
    sbb = np.abs(T.ir_blackbody_signal(s, g)).min(axis=0)
    rel = np.abs(gain - g_true) / np.abs(g_true)
    check((rel <= 1.0 / sbb).all(), "gains within one count of the blackbody signal (largest %.2g, allowed %.2g)" %
          (rel.max(), (1.0 / sbb).min()))
    nen = vdata(sci, "NeN").astype(np.float64)
    sv = stats(sci, "input_space_signals", ("dev",))["dev"].astype(np.float64)        # (4, ch)
    bb = stats(sci, "input_bb_signals", ("dev", "num_in"))
    tbb = float(np.float32(stats(sci, "input_bb_temp", ("mean",))["mean"]))
    sigma_sv = np.where(sv == FILL, np.nan, sv)
    sigma_sv = np.nanmean(sigma_sv, axis=0)
    nu_cal = s.const("ir_freq_cal")
    b250, btb = T.planck_cal(s, nu_cal, 250.0), T.planck_cal(s, nu_cal, tbb)
    sbbd = bb["dev"].astype(np.float64)
    expect_nen = np.abs(gain * np.sqrt(b250 / btb * (sbbd ** 2 - sigma_sv ** 2) + sigma_sv ** 2))
    check(np.allclose(nen, expect_nen, rtol=1e-5), "NeN from the space-view and blackbody signal deviations")
    lo = np.array(param_values(os.path.join(level1b, "ir_calibration_3005.txt"), "nednlimit_lo", 2378))
    hi = np.array(param_values(os.path.join(level1b, "ir_calibration_3005.txt"), "nednlimit_hi", 2378))
    check(((nen > lo) & (nen < hi)).all(), "every NeN within its limits")

    # Flags.
    calflag = sds(sci, "CalFlag")
    want = np.zeros_like(calflag)
    pop, dcr, moon = (s.event(n) for n in ("pop", "dcr", "moon"))
    pop_line = 3 * pop["ss"] + pop["scan"]
    restore = 3 * dcr["restore_ss"] + dcr["restore_scan"]
    moon_line = 3 * moon["ss"] + moon["scan"]
    want[pop_line, pop["first"]:pop["last"] + 1] |= POP
    want[restore, dcr["first"]:dcr["last"] + 1] |= DCR
    want[moon_line - (1 if moon["view"] < 2 else -1)] |= MOON
    want[moon_line] |= MOON
    # Cold-scene noise as the test defines it, from the model's blackbody signals and counts:
    # decided where the model's values leave a margin of a count and a half, which the
    # calibration's own offsets (within a count of the model's) cannot cross.
    gs = stats(sci, "gain_stats", ("dev",))["dev"].astype(np.float64)
    scale = T.planck_cal(s, nu_cal, tbb) * gs / gain ** 2
    signal = T.ir_blackbody_signal(s, g)
    counts_bb = g["ir_view_counts"][:, 4, :].astype(np.float64)
    stray = np.abs(signal - np.median(signal, axis=0))
    count_stray = np.abs(counts_bb - np.median(counts_bb, axis=0))
    popped = (want & POP) != 0
    popped_next = np.zeros_like(popped)
    popped_next[:-3] = popped[3:]
    eligible = ~popped & ~popped_next
    margin = 1.5
    sure = eligible & (stray - 6 * scale > margin) & (stray - 2 * count_stray > margin)
    never = ~eligible | (stray - 6 * scale < -margin) | (stray - 2 * count_stray < -margin)
    cold = (calflag & COLD) != 0
    check(not (sure & ~cold).any() and not (never & cold).any(),
          "cold-scene noise where the blackbody signal strays (%d line and channel pairs flagged, %d undecided "
          "within the margin)" % (cold.sum(), (~sure & ~never).sum()))
    check(np.array_equal(calflag & ~np.uint8(COLD), want), "pop, DC-restore and moon bits exactly at the events, "
          "no other bit")

    # Summaries and counters.
    excluded = vdata(sci, "ExcludedChans")
    good = excluded <= 2
    scan_summary = vdata(sci, "CalScanSummary")
    expect_scan = np.bitwise_or.reduce(np.where(good[None, :], calflag, 0), axis=1)
    check(np.array_equal(scan_summary, expect_scan), "CalScanSummary: the flags of the good channels")
    chan_summary = vdata(sci, "CalChanSummary")
    expect_chan = np.bitwise_or.reduce(calflag & 0xF2, axis=0) | np.where(cold.any(axis=0), 0x08, 0)
    expect_chan |= np.where((nen > hi) | (nen < lo), 0x08, 0) | np.where(bb["num_in"] == 0, 0x20, 0)
    check(np.array_equal(chan_summary, expect_chan.astype(np.uint8)), "CalChanSummary from the flags and NeN")
    check(a.get("CalGranSummary") == int(np.bitwise_or.reduce(chan_summary[good])), "CalGranSummary")
    core = core_metadata(sci)
    counters = {"NumBadIRScans": int((scan_summary != 0).sum()), "NumIRPopChans": int(((chan_summary & POP) != 0)[good].sum()),
                "NumHighNoiseIRChans": int(((chan_summary & 0x08) != 0)[good].sum()), "NumBadIROffsetChans": 0,
                "NumBadIRGainChans": 0, "NumBadIRSceneChans": 0, "NumBadVESKTelemChans": 0, "NumSaturatedFOVs": 0,
                "NumUnderflowFOVs": 0, "PopCount": pop["last"] - pop["first"] + 1}
    got = {name: psa(core, name) for name in counters}
    check(all(got[n] == str(v) for n, v in counters.items()), "inventory metadata counters %s (expected %s)" %
          (got, counters))
    check(psa(core_metadata(qa), "NumBadIRScans") == str(counters["NumBadIRScans"]), "the QA product's metadata too")
    check(a.get("DCR_scan") == restore + 1 and a.get("PopCount") == pop["last"] - pop["first"] + 1,
          "DCR_scan and PopCount")

    # The spectral calibration, live in the run: the grating fitted to the near-nadir radiances
    # against the model's true grating, the channel frequencies against the true ones, the
    # time of the granule's last near-nadir footprint, and the share of high-contrast tests
    # in the inventory metadata from the contrast statistics of the selected climatology.
    f0, dx0 = T.ir_true_grating(s)
    fl, shift = a.get("spec_fl_upwell"), a.get("spec_shift_upwell")
    check(fl is not None and shift is not None and abs(fl - f0) <= 0.8 and abs(shift - dx0) <= 0.05,
          "spectral calibration: focal length %s and displacement %s fitted near the true %.1f, %.2f" %
          (fl, shift, f0, dx0))
    sfreq = vdata(sci, "spectral_freq").astype(np.float64)
    nu_true = np.asarray(T.ir_true_frequencies(s), np.float64)
    rel_f = np.abs(sfreq - nu_true) / nu_true
    check(sfreq.shape == (2378,) and rel_f.max() < 2e-6, "spectral calibration: every channel's frequency the true "
          "one (largest relative error %.2g)" % rel_f.max())
    unc = vdata(sci, "spectral_freq_unc")
    check((unc > 0).all() and (unc < 1).all(), "spectral calibration: frequency uncertainties written")
    times = sds(sci, "Time")
    check(a.get("spectral_TAI") == times[-1, 46], "spectral calibration: the time of the last line's footprint 47")
    contrast = stats(sci, "spec_feature_contrast_stats", ("num_in", "num_lo", "num_hi", "num_bad"))
    high = int(contrast["num_in"].sum() + contrast["num_hi"].sum())
    total = high + int(contrast["num_lo"].sum() + contrast["num_bad"].sum())
    pct = psa(core, "PercentHighContrast")
    check(total > 0 and total % (4 * 135) == 0 and pct is not None and abs(float(pct) - 100.0 * high / total) < 0.01,
          "PercentHighContrast %s: %d of %d contrast tests (four near-nadir footprints a line) at or above their limit"
          % (pct, high, total))

    # Statistics against numpy.
    usable = (state == 0) | (state == 1)
    compare_stats("rad_stats", stats(sci, "rad_stats", ("min", "max", "mean", "dev", "num", "max_track", "max_xtrack",
                                                        "min_track", "min_xtrack")),
                  rad, usable[:, :, None] & (rad != FILL), rtol_mean=5e-6)
    counts = sds(l1a_sci, "counts").astype(np.float64)
    state_1a = sds(l1a_sci, "state")
    compare_stats("input_scene_counts", stats(sci, "input_scene_counts"), counts,
                  ((state_1a == 0) | (state_1a == 1))[:, :, None] & (counts > 0) & (counts < 65534))
    refs = vdata(sci, "RefChannels")[:int(a.get("NumRefChannels"))] - 1
    # rad_scan_stats[footprint][reference]: each record over the lines of one footprint.
    scan_stats = stats(sci, "rad_scan_stats", ("min", "max", "mean", "dev", "num", "max_track", "max_xtrack",
                                               "min_track", "min_xtrack"))
    per_record = {m: v[:, :len(refs)].reshape(-1) for m, v in scan_stats.items()}
    ref_rad = rad[:, :, refs].reshape(lines, 1, -1)
    compare_stats("rad_scan_stats", per_record, ref_rad, ref_rad != FILL, rtol_mean=5e-6,
                  xtrack=np.repeat(np.arange(1, 91), len(refs)))
    cal_counts = sds(l1a_cal[1], "counts").astype(np.float64)          # (135, 6, ch)
    cal_state = sds(l1a_cal[1], "state")
    space = stats(sci, "input_space_counts")
    for v in range(4):
        use_v = ((cal_state[:, v] == 0) | (cal_state[:, v] == 1))[:, None, None] & (cal_counts[:, v:v + 1, :] > 0)
        compare_stats("input_space_counts, view %d" % (v + 1), {m: x[v] for m, x in space.items()},
                      cal_counts[:, v:v + 1, :], use_v, xtrack=v + 1)

    # SpaceViewDelta from the medians of the space views around each scene.
    allc = np.concatenate([sds(p, "counts") for p in l1a_cal]).astype(np.float64)   # (405, 6, ch)
    first = 135
    svd = sds(sci, "SpaceViewDelta").astype(np.float64)
    before = np.concatenate([allc[first - 1:first + 134, 2:4], allc[first:first + 135, 0:2]], axis=1)
    after = np.concatenate([allc[first:first + 135, 2:4], allc[first + 1:first + 136, 0:2]], axis=1)
    # The DC restore: before-median of the restore line without the previous line's views and
    # view 1; after-median of the line before it without the next line's views.
    dch = slice(DCR_FIRST, DCR_LAST + 1)
    before[restore, 0:3, dch] = np.nan
    after[restore - 1, 2:4, dch] = np.nan
    mb, ma = view_median(before.transpose(0, 2, 1)), view_median(after.transpose(0, 2, 1))
    expect_svd = np.where((mb > 0) & (ma > 0), ma - mb, FILL)
    check(np.allclose(svd, expect_svd, atol=1e-3), "SpaceViewDelta: the step between the medians of the space views "
          "(largest difference %.3g)" % np.abs(svd - expect_svd).max())

    # Scene inhomogeneity.
    chans = param_values(os.path.join(level1b, "ir_calibration_3005.txt"), "Rdiff_swindow_M1a_chan", 4, int)
    thresholds = param_values(os.path.join(level1b, "ir_calibration_3005.txt"), "Rdiff_swindow_threshold", 2)
    inhomo = sds(sci, "SceneInhomogeneous")
    ok = True
    for (c1, c2), thr, name, bit in (((chans[0], chans[1]), thresholds[0], "Rdiff_swindow", 0x80),
                                     ((chans[2], chans[3]), thresholds[1], "Rdiff_lwindow", 0x40)):
        r1, r2 = rad[:, :, c1 - 1].astype(np.float32), rad[:, :, c2 - 1].astype(np.float32)
        fill = (r1 == FILL) | (r2 == FILL)
        d = np.where(fill, FILL, r1 - r2)
        ok &= np.allclose(sds(sci, name), d, rtol=0, atol=1e-6)
        limit = thr * np.sqrt(nen[c1 - 1] ** 2 + nen[c2 - 1] ** 2)
        ok &= np.array_equal((inhomo & bit) != 0, ~fill & (np.abs(d) > limit))
    check(ok, "Rdiff_swindow, Rdiff_lwindow and SceneInhomogeneous from the window channels")

    # ---- Without "FullPrecision": the radiances rounded to their noise.
    rounded_dir = os.path.join(out, "rounded")
    rc, _ = run(build, template, rounded_dir)
    rounded = sds(os.path.join(rounded_dir, "L1B_VESK_Science.hdf"), "radiances").astype(np.float64)
    valid = rad != FILL
    diff = np.abs(rounded - rad)
    check(rc == 0 and np.array_equal(rounded == FILL, ~valid) and
          (diff <= np.float32(1.0001) * nen / 4.0)[valid].all() and (diff[valid] > 0).any(),
          "without \"FullPrecision\" every radiance rounded within a quarter of NeN")

    # ---- "QA-Only".
    qa_dir = os.path.join(out, "qa")
    rc, _ = run(build, template, qa_dir, "QA-Only")
    check(rc == 0 and not os.path.exists(os.path.join(qa_dir, "L1B_VESK_Science.hdf")) and
          os.path.exists(os.path.join(qa_dir, "L1B_VESK_QA.hdf")), "\"QA-Only\" writes only the QA product")
    check(np.array_equal(sds(os.path.join(qa_dir, "L1B_VESK_QA.hdf"), "CalFlag"), calflag) and
          psa(core_metadata(os.path.join(qa_dir, "L1B_VESK_QA.hdf")), "NumBadIRScans") == str(counters["NumBadIRScans"]),
          "its flags and metadata are those of the full run")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
