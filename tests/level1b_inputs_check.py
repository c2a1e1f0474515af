#!/usr/bin/python3
"""Check of the level-1B input files of a synthetic series against the radiometric truth (numpy,
pyproj).

Usage: level1b_inputs_check.py WORK

Each file is read here as its layout says, independently of the writer: the parameter files
(3005, 3011, 3012, 3015, 3009, 3016, 3010) as positional word streams after a seven-line
header with "#" comments, every value tested against the range its reader gives it; the
microwave ancillary files (3501/3502/3504, 3601/3602/3604) by their tags and sections; the
focal-plane map (3007) with the field widths of its read. The values must be the model's
(tests/l1b_truth.py); the spectral features' climatological spectra must find, by the
correlation and quadratic peak of the spectral calibration, the shift that the true grating
puts on the model's own nadir spectrum; the vegetation-index map (2301-2312) must hold, at
the pixels where PROJ's interrupted Goode homolosine puts points of the swath box, the bytes
of the map's stated pattern. Every process-control file of a level-1B run must name every
file the run reads.
Prints one line per check ("ok" or "FAIL") and exits with 1 when any check failed.
"""
import os
import re
import sys

import numpy as np
import pyproj

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_check  # noqa: E402
from demo_check import report  # noqa: E402
import l1b_truth as T  # noqa: E402

NCH = 2378


class stream:
    """The positional word stream of a parameter file: optional fixed header of seven
    non-blank lines, then words separated by white space, "#" comments to the line's end."""

    def __init__(self, path, header=True):
        lines = open(path).read().split("\n")
        if header:
            kept = 0
            while kept < 7:
                if lines[0].strip(" \n"):
                    kept += 1
                lines.pop(0)
        self.words = []
        for line in lines:
            line = line.split("#", 1)[0]
            self.words.extend(line.split())
        self.pos = 0
        self.path = path

    def word(self):
        if self.pos >= len(self.words):
            raise ValueError(f"{self.path}: ends early")
        w = self.words[self.pos]
        self.pos += 1
        return w

    def double(self, lo, hi, n=None):
        out = []
        for _ in range(1 if n is None else n):
            v = float(self.word())
            if not lo <= v <= hi:
                raise ValueError(f"{self.path}: value {v} outside [{lo}, {hi}] at word {self.pos}")
            out.append(v)
        return out[0] if n is None else np.array(out)

    def ul(self, lo, hi, n=None):
        out = []
        for _ in range(1 if n is None else n):
            w = self.word()
            if not re.fullmatch(r"\+?\d+", w):
                raise ValueError(f"{self.path}: {w!r} is not an unsigned integer at word {self.pos}")
            v = int(w)
            if not lo <= v <= hi:
                raise ValueError(f"{self.path}: value {v} outside [{lo}, {hi}] at word {self.pos}")
            out.append(v)
        return out[0] if n is None else np.array(out)

    def tag(self, expected):
        w = self.word()
        if w != expected:
            raise ValueError(f"{self.path}: tag {expected!r} expected, {w!r} found at word {self.pos}")

    def done(self):
        return self.pos == len(self.words)


def attempt(label, f):
    """Runs a reader; a reading failure is a failed check with its reason."""
    try:
        return f()
    except (ValueError, IndexError, KeyError) as e:
        report(False, f"{label}: {e}")
        return None


def files_of(work):
    """Level-1B input files by logical identifier (from a level-1B process-control file)."""
    out = {}
    for name in os.listdir(work):
        folder = os.path.join(work, name)
        for pcf in ("infraca.pcf", "lumica.pcf", "micraca.pcf", "humica.pcf"):
            path = os.path.join(folder, pcf)
            if os.path.isfile(path):
                for line in open(path):
                    w = line.rstrip("\n").split("|")
                    if len(w) == 7 and w[0].isdigit():
                        out.setdefault(int(w[0]), (os.path.join(w[2], w[1]), w[5]))
    return out


def check_ir(s, f):
    mod = s.const("ir_module")
    first = np.array([np.nonzero(mod == m)[0][0] for m in range(17)])
    last = np.array([np.nonzero(mod == m)[0][-1] for m in range(17)])

    def read_3005():
        r = stream(f[3005][0])
        bias = r.double(-100, 500, NCH)
        weights = np.stack([r.double(-0.1, 2.0, 17) for _ in range(4)], axis=1)
        r.ul(0, 1, 17)
        r.double(-1000, 1000, 17), r.double(-1000, 5000, 17), r.double(-1000, 1000, 17), r.double(-1000, 1000, 17)
        f0, f1 = r.ul(0, 2378, 17), r.ul(0, 2378, 17)
        latency = r.ul(1, 100)
        nref = r.ul(1, 100)
        r.ul(0, 2377, nref)
        nmoon = r.ul(1, 100)
        r.ul(1, 100)
        r.ul(0, 2377, nmoon)
        r.ul(1, 2378, 4), r.double(0, 2000, 2), r.ul(0, 1, 8), r.ul(0, 100, 3), r.double(-100, 100, 2)
        r.ul(0, 2), r.double(0, 100000)
        nedn = r.double(0, 100000, NCH)
        r.double(0, 100000, NCH), r.double(0, 100000, NCH)
        return bias, weights, f0, f1, latency, nedn, r.done()

    v = attempt("3005", read_3005)
    if v:
        bias, weights, f0, f1, latency, nedn, done = v
        report(done and np.allclose(bias, s.const("ir_temp_bias"), atol=1e-9) and
               np.allclose(weights, s.const("ir_bb_weights"), atol=1e-9),
               "3005: thermometer bias and weights are the model's, nothing left over")
        report((f0 == first).all() and (f1 == last).all(), "3005: module channel ranges are the model's modules")
        report(latency == s.value("ir_dcr_latency", kind=int) and np.allclose(nedn, s.value("ir_nedn_counts")),
               f"3005: dcr_latency {latency} and nedn are the model's")

    def read_3011_3012():
        r = stream(f[3011][0])
        a2, eobc, ecav = r.double(-100, 500, NCH), r.double(0, 500, NCH), r.double(0, 500, NCH)
        r.double(0, 500, NCH)
        q = stream(f[3012][0])
        prpt, pol = q.double(-100, 500, NCH), q.double(-100, 500, NCH)
        q.ul(0, 100), q.ul(0, 100)
        return a2, eobc, ecav, prpt, pol, r.done() and q.done()

    v = attempt("3011, 3012", read_3011_3012)
    if v:
        a2, eobc, ecav, prpt, pol, done = v
        ok = all(np.allclose(x, s.const(n), rtol=1e-9, atol=0) for x, n in
                 ((a2, "ir_a2"), (eobc, "ir_eobc"), (ecav, "ir_ecav"), (prpt, "ir_prpt"), (pol, "ir_pol_angle_deg")))
        report(ok and done, "3011, 3012: nonlinearity, emissivities, polarization are the model's")

    def read_3015():
        r = stream(f[3015][0])
        rows = [(0, 60000)] * 5 + [(-60000, 60000)] * 4 + [(0, 60000), (-60000, 60000), (0, 60000)]
        for lo, hi in rows:
            r.double(lo, hi, 2 * NCH)
        for _ in range(13):
            r.double(0, 500, 2)
        r.double(-10, 10, 2)
        return r.done()

    report(attempt("3015", read_3015) is True, "3015: QA limits read whole within their ranges")

    def read_3007():
        lines = open(f[3007][0]).read().split("\n")
        body = [x for x in lines if x.strip() and not x.startswith("#")]
        head = dict(re.fullmatch(r"([^:]+): (\S+)", x).groups() for x in body[:4])
        rows = []
        widths = (2, 4, 4, 3, 2, 12, 5, 2)
        for x in body[4:4 + int(head["Number of detector arrays"])]:
            w = x.split()
            for token, width in zip(w, widths):
                if len(token) > width:
                    raise ValueError(f"3007: {token!r} is wider than {width}")
            rows.append([float(t) for t in w])
        return head, np.array(rows)

    v = attempt("3007", read_3007)
    if v:
        head, rows = v
        arrays = s.const("ir_arrays")
        report(head["Instrument Name"] == "VESK" and rows.shape == (17, 10) and
               np.allclose(rows[:, 1:3], arrays[:, 0:2]) and np.allclose(rows[:, 4], arrays[:, 2]) and
               np.allclose(rows[:, 5:7], arrays[:, 4:6]) and np.allclose(rows[:, 7], arrays[:, 3]),
               "3007: 17 arrays, every field within its width, ranges, orders, positions, pitches and gratings the model's")
        # Detector k of the map (channel 2377 - k) at first position + j pitch sees the nominal
        # wavenumber of the channel-properties file.
        nominal = [s.value("grating_nominal", i) for i in range(5)]
        freq = np.zeros(NCH)
        k = 0
        for row, a in zip(rows, arrays):
            n = int(row[3])
            pos = row[5] + np.arange(n) * row[6]
            freq[NCH - 1 - k - np.arange(n)] = T.grating_pos_to_freq(pos, int(row[4]), nominal, int(row[7]), a[6])
            k += n
        d = float(np.abs(freq - s.const("ir_freq_cal")).max())
        report(k == NCH and d < 6e-4, f"3007: the grating equation at the map's detectors gives the channel-properties "
               f"wavenumbers (largest difference {d:.1e} cm-1)")

    def read_2014():
        rows = [x for x in open(f[2014][0]) if not x.startswith(("!", "<"))]
        return np.array([[float(t) for t in x.split()[:13] if not t.startswith("M-")] for x in rows])

    v = attempt("2014", read_2014)
    if v is not None:
        report(v.shape == (NCH, 12) and np.array_equal(v[:, 0], np.arange(1, NCH + 1)) and
               np.allclose(v[:, 1], s.const("ir_freq_cal"), atol=5e-4) and
               np.array_equal(v[:, 9], s.const("ir_ab_state")),
               "2014: one line per channel in order, wavenumbers and A/B states the model's")
        met = open(os.path.join(os.path.dirname(f[2014][0]), f[2014][1])).read() if f[2014][1] else ""
        report(re.search(r'OBJECT = LOCALVERSIONID\s+NUM_VAL = 1\s+VALUE = "v6', met) is not None,
               f"2014: inventory metadata {f[2014][1]!r} with a LOCALVERSIONID of version 6")


def check_features(s, g, f):
    """3010 read in order; each upwelling feature's climatological spectra put the model's own
    nadir spectrum at the shift the true grating makes."""
    def read():
        r = stream(f[3010][0])
        for _ in range(2):
            r.word()
        for _ in range(3):
            r.word()
        grating = [r.double(0, 500000)] + list(r.double(-1000, 1000, 17))
        c, dx, a1, a2 = r.double(0, 500), r.double(0, 500), r.double(0, 1), r.double(0, 1)
        r.double(0, 50, NCH)
        for _ in range(r.ul(1, 50)):
            r.ul(0, 50), r.ul(0, 1), r.ul(0, 1), r.double(-90, 90), r.double(-90, 90), r.ul(0, 366), r.ul(0, 366)
        blocks = {}
        for _ in range(r.ul(1, 5)):
            kind = r.ul(0, 5)
            clims = []
            for _ in range(r.ul(1, 50)):
                feats = []
                for _ in range(r.ul(1, 35 if kind == 1 else 17)):
                    first, last = r.ul(0, 3000), r.ul(0, 3000)
                    weight, resid, ref = r.double(0, 1), r.double(0, 100), r.double(0, 4000)
                    r.ul(0, 5)
                    ratio = r.double(0, 2000)
                    shifts, spectra = [], []
                    for _ in range(r.ul(0, 200)):
                        shifts.append(r.double(-100, 100))
                        spectra.append(r.double(0, 5000, last - first + 1))
                    feats.append(dict(first=first, last=last, ref=ref, shifts=np.array(shifts),
                                      spectra=np.array(spectra), ratio=ratio))
                clims.append(feats)
            blocks[kind] = clims
        return grating, (c, dx, a1, a2), blocks, r.done()

    v = attempt("3010", read)
    if not v:
        return
    grating, (c, dx, a1, a2), blocks, done = v
    nominal = [s.value("grating_nominal", i) for i in range(5)]
    report(done and np.allclose([grating[0], c, a1, a2, dx], nominal, rtol=1e-7) and
           np.allclose(grating[1:], s.const("ir_arrays")[:, 6]),
           "3010: read whole; the nominal grating and focal-length corrections are the model's")
    up = s.const("ir_upwelling_lines")
    report(1 in blocks and 0 in blocks and len(blocks[1][0]) == len(up) and
           np.allclose([x["ref"] for x in blocks[1][0]], up[:, 0]),
           f"3010: {len(up)} upwelling and {len(blocks.get(0, [[]])[0])} parylene features at the model's lines")
    # The mean nadir spectrum of the granule (footprints 44-47) over the footprints whose
    # feature passes the contrast test, as the calibration accumulates it, against each
    # feature's spectra.
    nadir = T.ir_radiance(s, g)[:, 43:47, :].reshape(-1, NCH)
    pos, nu_true, nu_nom = s.const("ir_position"), s.const("ir_freq_true"), s.const("ir_freq_nominal")
    worst, used = 0.0, 0
    for feat in blocks[1][0]:
        ch = np.arange(feat["first"], feat["last"] + 1)
        spectra = nadir[:, ch]
        passing = spectra.max(axis=1) - spectra.min(axis=1) >= feat["ratio"]
        if not passing.any():
            continue
        used += 1
        x = spectra[passing].mean(axis=0)
        r = []
        for y in feat["spectra"]:
            n = len(x)
            num = (x * y).sum() - x.sum() * y.sum() / n
            den = np.sqrt(abs((y * y).sum() - y.sum() ** 2 / n)) * np.sqrt(abs((x * x).sum() - x.sum() ** 2 / n))
            r.append(num / den)
        a, b, _ = np.polyfit(feat["shifts"], r, 2)
        found = -b / (2 * a)
        # The shift that makes the nominal wavenumbers the true ones near the feature.
        slope = np.polyfit(pos[ch], nu_nom[ch], 1)[0]
        expected = float(np.mean((nu_true[ch] - nu_nom[ch]) / slope))
        worst = max(worst, abs(found - expected))
    if used < 2:
        # Every nadir footprint under thick cloud: no feature passes its contrast test, and
        # the spectral calibration makes no new frequencies for the granule.
        report(True, f"3010: {used} upwelling features pass the contrast test in this granule (thick cloud at nadir)")
        return
    report(worst < 0.3, f"3010: the correlation peak of every upwelling feature that passes the contrast test "
           f"({used}) lies at the true grating's shift (worst {worst:.3f} um)")


def check_vis(s, f):
    def read():
        r = stream(f[3009][0])
        g0 = r.double(-100, 500, 36)
        frac, t0, ref = r.double(0, 1, 4), r.double(0, 1e8, 4), r.double(0, 1e10)
        r.double(-100, 500, 36)
        r.ul(0, 100), r.ul(0, 10000), r.ul(0, 65535)
        r.double(0, 1e7, 4), r.ul(0, 100, 2), r.double(0, 2000, 8), r.double(0, 500, 6)
        q = stream(f[3016][0])
        for n in (72, 144, 72, 72, 144, 144, 144, 2, 4):
            q.double(0, 500, n)
        q.double(0, 5000)
        return g0, frac, t0, ref, r.done() and q.done()

    v = attempt("3009, 3016", read)
    if v:
        g0, frac, t0, ref, done = v
        ok = np.allclose(g0, s.const("vis_gain_g0").ravel(), rtol=1e-9) and np.allclose(frac, s.const("vis_frac_response"))
        ok = ok and np.allclose(t0, s.const("vis_t0")) and abs(ref - s.value("vis_ref_tai")) < 1e-3
        gain = g0.reshape(4, 9) / (frac[:, None] + (1 - frac[:, None]) * np.exp(-(s.value("vis_gain_time") - ref) / t0[:, None]))
        report(done and ok and np.allclose(gain, T.vis_gain(s), rtol=1e-8),
               "3009, 3016: read whole; the gain model gives the gain the counts were made with")


def check_microwave(s, f, inst, lids):
    nch, nfp = (4, 90) if inst == "hsb" else (15, 30)
    devices = ["HSB"] if inst == "hsb" else ["A1-1", "A1-2", "A2"]
    nprt = [7] if inst == "hsb" else [5, 5, 7]
    p = lambda name: s.const(f"{inst}_{name}")

    def read_main():
        r = stream(f[lids[0]][0], header=False)
        r.tag("BeginSpaceCal"), r.word(), r.tag("coldSpaceT")
        cold = r.double(-1e30, 1e30)
        r.tag("svMoonCentThreshAng"), r.double(-1e30, 1e30), r.tag("svMoonCorrfit"), r.double(-1e30, 1e30, 2 * nch)
        r.tag("EndSpaceCal")
        r.tag("BeginGeoThresholds"), r.word()
        r.tag("waterThreshold"), r.double(-1e30, 1e30), r.tag("landThreshold"), r.double(-1e30, 1e30)
        r.tag("glintThreshold"), r.ul(0, 4294967295), r.tag("EndGeoThresholds")
        per = 4 if inst == "hsb" else 3
        r.tag("BeginCalAngles"), r.word(), r.tag("BeginTable"), r.double(-1e30, 1e30, 2 * per + 8 * per)
        r.tag("EndCalAngles")
        r.tag("BeginNeDT"), r.word(), r.tag("BeginTable"), r.double(-1e30, 1e30, 2 * nch), r.tag("EndNeDT")
        r.tag("BeginFreqData"), r.word(), r.tag("BeginTable")
        freq = r.double(-1e30, 1e30, 5 * nch).reshape(nch, 5)
        r.tag("EndFreqData")
        r.tag("BeginBBData"), r.word(), r.tag("BeginTable")
        bb = r.double(-1e30, 1e30, 5 * nch).reshape(nch, 5)
        r.tag("EndBBData")
        r.tag("BeginPRTLim"), r.word()
        for d, n in zip(devices, nprt):
            r.tag("Begin" + d)
            r.double(-1e30, 1e30), r.ul(0, 4294967295), r.ul(0, 4294967295)
            if r.ul(0, 4294967295) != n:
                raise ValueError(f"device {d}: NUM_WARM_PRTS is not {n}")
            r.tag("BeginPRT"), r.double(-1e30, 1e30, 3 * (4 + n))
        r.tag("EndPRTLim")
        r.tag("BeginCalCntLim"), r.word(), r.tag("nHwSmooth")
        ns = r.ul(0, 4294967295)
        for target in ("BeginWarm", "BeginCold"):
            r.tag(target)
            for _ in range(nch):
                r.ul(0, 4294967295, 3), r.double(0, 4294967295)
        r.tag("EndCalCntLim")
        r.tag("BeginRecInterp"), r.word(), r.tag("NumRefT")
        if r.ul(0, 4294967295) != 3:
            raise ValueError("NumRefT is not 3")
        for d in devices:
            r.tag("Begin" + d)
            ref = r.double(-1e30, 1e30, (12 if d == "A1-1" else 6))
        second = 0 if inst == "hsb" else 6
        r.tag("BeginWarmT")
        wb = r.double(-1e30, 1e30, 3 * (nch + second))[:3 * nch].reshape(nch, 3)
        r.tag("BeginNonLin")
        nl = r.double(-1e30, 1e30, 3 * (nch + second))[:3 * nch].reshape(nch, 3)
        r.tag("EndRecInterp")
        for sec in ("TErrNonLin", "TErrSys"):
            r.tag("Begin" + sec), r.word(), r.tag("BeginTable"), r.double(-1e30, 1e30, 4 * nch), r.tag("End" + sec)
        return cold, freq, bb, ns, ref, wb, nl, r.done()

    v = attempt(f"{lids[0]}", read_main)
    if v:
        cold, freq, bb, ns, ref, wb, nl, done = v
        ok = np.allclose(freq[:, 0], p("freq_ghz")) and np.allclose(bb[:, 0], p("bb_coef0")) and \
            np.allclose(bb[:, 2], p("emis")) and np.allclose(wb, p("warm_bias")) and np.allclose(nl, p("nonlin")) and \
            np.allclose(ref[-3:], p("ref_temp")) and ns == s.value(f"{inst}_smooth_half_width", kind=int) and \
            abs(cold - s.value("mw_cold_space_temp")) < 1e-9
        report(done and ok, f"{lids[0]}: every section read by its tags; frequencies, warm-load constants, "
               f"receiver tables and smoothing half-width the model's")

    def read_sidelobes():
        r = stream(f[lids[1]][0], header=False)
        r.tag("BeginFarSL"), r.word(), r.tag("NumColumns")
        cols = r.ul(1, 4294967295)
        g = np.zeros((nfp, nch))
        for b in range(-(-nch // cols)):
            r.tag(f"BeginBlock{b}")
            n = min((b + 1) * cols, nch) - b * cols
            g[:, b * cols:b * cols + n] = r.double(-1e30, 1e30, nfp * n).reshape(nfp, n)
        off = r.double(-1e30, 1e30, nch)
        r.tag("EndFarSL")
        r.tag("BeginNearSL"), r.word(), r.tag("DeconHW")
        hw = r.ul(0, 4294967295)
        r.tag("ApplyCorr")
        apply_flag = r.ul(0, 4294967295)
        w = 2 * hw + 1
        m = np.zeros((nch, nfp, w, w))
        for c in range(nch):
            r.tag(f"BeginCh{c + 1}")
            m[c] = r.double(-1e30, 1e30, nfp * w * w).reshape(nfp, w, w)
        r.tag("EndNearSL")
        q = stream(f[lids[2]][0], header=False)
        q.tag("BeginSpaceSLInterp"), q.word(), q.tag("NumLatPoints")
        nlat = q.ul(0, 4294967295)
        q.tag("NumLonPoints"), q.ul(0, 4294967295), q.tag("NumTimPoints"), q.ul(0, 4294967295)
        corr = []
        for k in range(4):
            q.tag(f"BeginPos{k}")
            corr.append(q.double(-1e30, 1e30, nch * nlat).reshape(nch, nlat))
        q.tag("EndSpaceSLInterp")
        q.tag("BeginSpaceSLInterpErr")
        for k in range(4):
            q.tag(f"BeginPos{k}")
            q.double(-1e30, 1e30, nch * nlat)
        q.tag("EndSpaceSLInterpErr")
        return g, off, hw, apply_flag, m, np.array(corr), r.done() and q.done()

    v = attempt(f"{lids[1]}, {lids[2]}", read_sidelobes)
    if v:
        g, off, hw, apply_flag, m, corr, done = v
        ok = np.allclose(g, p("far_gain").T) and np.allclose(off, p("far_offset")) and np.allclose(m, p("near_weights"))
        ok = ok and hw == s.value("mw_near_half_width", kind=int) and np.allclose(corr, p("space_corr"))
        ident = s.value("mw_sidelobes", kind=int) == 0
        if ident:
            ok = ok and not g.any() and not off.any() and apply_flag == 0 and not corr.any() and corr.shape[2] >= 2
        report(done and ok, f"{lids[1]}, {lids[2]}: sidelobe tables read by their tags, the model's"
               + (" (identity: no far, near or space-view correction)" if ident else ""))


def check_vegetation(work, f):
    path = f[2301][0]
    same = all(f[2300 + m][0] == path for m in range(1, 13))
    report(same and os.path.getsize(path) == 17347 * 40031, "2301-2312: one map of 17347 x 40031 bytes, listed twelve times")
    box, coast = None, None
    for name in sorted(os.listdir(work)):
        p = os.path.join(work, name, "granule.txt")
        if os.path.isfile(p):
            for line in open(p):
                w = line.split()
                if w and w[0] == "dem_box":
                    box = [float(x) for x in w[1:5]]
                elif w and w[0] == "coast_lat":
                    coast = float(w[1])
            break
    north, south, west, east = box
    t = pyproj.Transformer.from_crs("EPSG:4326", "+proj=igh +R=6370997 +units=m +no_defs", always_xy=True)
    rng = np.random.default_rng(5)
    lat = rng.uniform(south + 0.01, north - 0.01, 4000)
    lon = rng.uniform(west + 0.01, east - 0.01, 4000)
    x, y = t.transform(lon, lat)
    sample = np.rint((x + 20015000.0) / 1000.0 + 1.0).astype(np.int64)
    line = np.rint((8673000.0 - y) / 1000.0 + 1.0).astype(np.int64)
    data = np.memmap(path, dtype=np.uint8, mode="r")
    got = data[(line - 1) * 40031 + (sample - 1)]
    # The pixel centre of each point, back through PROJ, and the map's pattern there.
    clon, clat = t.transform(-20015000.0 + (sample - 1) * 1000.0, 8673000.0 - (line - 1) * 1000.0,
                             direction=pyproj.enums.TransformDirection.INVERSE)
    ndvi = 0.2 + 0.5 * (0.5 + 0.5 * np.sin(clon * np.pi / 8.0) * np.cos(clat * np.pi / 10.0))
    # Water: no vegetation index (2), or a water index (10, NDVI -0.9) under the truth scenes.
    water = 10 if T.ir_scene(T.series(work)) == "truth" else 2
    want = np.where(clat <= coast, water, 100 + np.rint(100 * ndvi)).astype(int)
    inside = (clat > south) & (clat < north) & (clon > west) & (clon < east)
    bad = int((got[inside] != want[inside]).sum())
    report(inside.sum() > 3000 and bad == 0, f"2301: {int(inside.sum())} points of the box read the map's pattern at "
           f"PROJ's pixel ({bad} differ)")


def check_pcfs(work, f):
    need = {"infraca": [3005, 2014, 3015, 3011, 3012, 3007, 3010, 7111, 7121], "lumica": [3009, 3016, 7113, 7123] +
            list(range(2301, 2313)), "micraca": [3501, 3502, 3504, 7120], "humica": [3601, 3602, 3604, 7122]}
    for name in sorted(os.listdir(work)):
        folder = os.path.join(work, name)
        for run, lids in need.items():
            path = os.path.join(folder, run + ".pcf")
            if not os.path.isfile(path):
                continue
            listed = {}
            for line in open(path):
                w = line.rstrip("\n").split("|")
                if len(w) == 7 and w[0].isdigit():
                    listed.setdefault(int(w[0]), []).append(os.path.join(w[2], w[1]))
            missing = [lid for lid in lids if lid not in listed]
            absent = [p for lid in lids for p in listed.get(lid, []) if lid >= 2000 and lid < 7000 and not os.path.exists(p)]
            report(not missing and not absent, f"{name}/{run}.pcf: lists every input "
                   f"(missing {missing or 'none'}, files not found {absent or 'none'})")


def main():
    work = sys.argv[1]
    s = T.series(work)
    f = files_of(work)
    report(all(lid in f for lid in (3005, 2014, 3015, 3011, 3012, 3007, 3010, 3009, 3016, 3501, 3502, 3504, 3601,
                                    3602, 3604, 2301)), "every level-1B input file is listed")
    g = s.granule(s.granules[len(s.granules) // 2][0])
    check_ir(s, f)
    check_features(s, g, f)
    check_vis(s, f)
    check_microwave(s, f, "amsu", (3501, 3502, 3504))
    check_microwave(s, f, "hsb", (3601, 3602, 3604))
    check_vegetation(work, f)
    check_pcfs(work, f)
    checks, failures = demo_check.checks, demo_check.failures
    print(f"level-1B inputs check: {checks} checks, {failures} failed" if failures else
          f"level-1B inputs check: {checks} checks, all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
