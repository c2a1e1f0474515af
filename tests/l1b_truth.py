"""The truth of a synthetic granule series and what the level-1B calibration must return.

Computed from the radiometric model's truth files alone (numpy; CODATA radiation constants
for the scenes), never from the programs under test. The files are described in
tools/README.md ("Radiometric model and its truth"); granulesynth writes them.

    import l1b_truth as T
    s = T.series("build/series/work")          # the work folder of a series (series.txt); the
                                                # test series_level1a leaves one there
    g = s.granule(240)                          # a granule by its number
    L = T.ir_radiance(s, g)                     # (lines, 90, 2378) scene radiances
    tol = T.ir_tolerance(s, g)                  # (2378,) what count rounding allows
    ta = T.mw_expected_ta(s, g, "amsu")         # exact antenna temperatures (and errors)

Infrared: the calibration returns the scene radiance up to the rounding of the counts
(`ir_tolerance`), except on the lines and channels an injected event disturbs
(`ir_event_mask`). Its spectral fit should find the true grating (`ir_true_grating`) and the
true channel wavenumbers (`ir_true_frequencies`).
Infrared truth scenes (`ir_scene(s)` "truth", granulesynth --ir-scene truth): the scene is the
level-2 data kit's truth, its radiances with the instrument's noise (`ir_radiance`); the
noise-free spot radiances (`ir_truth_radiance`), the channels' noise and wavenumbers, the
geolocation the truth used (`ir_truth_geolocation`), and how precisely the noise lets the
spectral fit find the grating (`ir_spectral_precision`).
VIS: gain x (count - dark level); the dark level is the model's within 1/16 count.
AMSU-A and HSB: `mw_expected_ta` follows the calibration step by step from the truth's view
counts and thermometers (averages of the views, triangular smoothing over the loaded scans,
warm-load and cold-space temperatures, the quadratic calibration), so it is exact; the scene
antenna temperatures (`mw_scene_ta`) agree with it up to the count rounding.
Microwave truth scenes (`mw_scene(s)` "truth"): the scene antenna temperatures are made of
the kit's brightness temperatures with noise; the noise-free ones per footprint
(`mw_truth_bt`) and the channels' NEdT (`mw_truth_nedt`).
"""
import os

import numpy as np


class series:
    """A series of consecutive granules: its work folder, model constants and granules."""

    def __init__(self, work):
        self.work = work
        self.truth_dir = os.path.join(work, "truth")
        self.model = {}
        for line in open(os.path.join(self.truth_dir, "model.txt")):
            w = line.split()
            if w and not w[0].startswith("#"):
                self.model[w[0]] = w[1:]
        self.granules = []   # (number, start, stop, folder) in time order
        for line in open(os.path.join(work, "series.txt")):
            w = line.split()
            if w and w[0] == "granule":
                self.granules.append((int(w[1]), float(w[2]), float(w[3]), w[4]))
        self._const = {}
        self.start = float(self.model["series_start"][0])
        self.scansets = int(self.model["scansets"][0])

    def value(self, key, i=0, kind=float):
        return kind(self.model[key][i])

    def const(self, name):
        if name not in self._const:
            self._const[name] = np.load(os.path.join(self.truth_dir, name + ".npy"))
        return self._const[name]

    def index(self, number):
        for k, g in enumerate(self.granules):
            if g[0] == number:
                return k
        raise KeyError(f"granule {number} is not in the series")

    def granule(self, number):
        return granule(self, self.index(number))

    def event(self, name):
        """An injected infrared event: dict of its fields, or None when off."""
        w = self.model.get("event_" + name)
        if not w or w[0] != "1":
            return None
        if name == "pop":
            return dict(granule=int(w[1]), ss=int(w[2]), scan=int(w[3]), time=float(w[4]), first=int(w[5]),
                        last=int(w[6]), size=float(w[7]))
        if name == "dcr":
            return dict(granule=int(w[1]), ss=int(w[2]), scan=int(w[3]), restore_ss=int(w[4]), restore_scan=int(w[5]),
                        time=float(w[6]), first=int(w[7]), last=int(w[8]))
        return dict(granule=int(w[1]), ss=int(w[2]), scan=int(w[3]), view=int(w[4]), size=float(w[5]))


class granule:
    """One granule of the series: its number, times and truth arrays (loaded on use)."""

    def __init__(self, s, k):
        self.series = s
        self.k = k
        self.number, self.start, self.stop, self.folder = s.granules[k]
        self.truth_dir = os.path.join(self.folder, "truth")
        self._a = {}

    def __getitem__(self, name):
        if name not in self._a:
            self._a[name] = np.load(os.path.join(self.truth_dir, name + ".npy"))
        return self._a[name]


# ---------------------------------------------------------------------------------------
# Planck functions: radiance in mW/(m2 sr cm-1) at wavenumber nu (cm-1) and temperature t (K).


def planck(c1, c2, nu, t):
    nu = np.asarray(nu, float)
    return c1 * nu ** 3 / np.expm1(c2 * nu / np.asarray(t, float))


# CODATA 2018: h, c, k exact.
H, C, K = 6.62607015e-34, 299792458.0, 1.380649e-23
CODATA_C1 = 2.0 * H * C * C * 1e11
CODATA_C2 = H * C / K * 100.0


def planck_scene(nu, t):
    return planck(CODATA_C1, CODATA_C2, nu, t)


def planck_cal(s, nu, t):
    """The calibration's own Planck function (constants from the model file)."""
    return planck(s.value("planck_cal", 0), s.value("planck_cal", 1), nu, t)


# ---------------------------------------------------------------------------------------
# Infrared


def ir_scene(s):
    """"parametric" (the model's own scene) or "truth" (the level-2 data kit's)."""
    return s.model.get("ir_scene", ["parametric"])[0]


def ir_truth_isothermal(s):
    """The temperature of isothermal truth scenes (K), 0 when they are not isothermal."""
    return float(s.model.get("ir_truth_isothermal", ["0"])[0])


def ir_radiance(s, g, lines=slice(None)):
    """Scene radiances (lines, 90, 2378) at the channels' true wavenumbers: what the calibration
    must return for every footprint and channel (of the `lines` of the granule, default all).
    Truth scenes: the radiances with noise that the counts were made of."""
    if ir_scene(s) == "truth":
        return np.asarray(g["ir_scene_radiance"][lines], float)
    nu = s.const("ir_freq_true")
    tau, ta = s.const("ir_tau"), s.const("ir_emission_temp")
    ts, cf, ct = (g[name][lines][..., None] for name in ("ir_surface_temp", "ir_cloud_frac", "ir_cloud_temp"))
    return tau * ((1.0 - cf) * planck_scene(nu, ts) + cf * planck_scene(nu, ct)) + (1.0 - tau) * planck_scene(nu, ta)


def brightness_temperature(nu, radiance):
    """Inverse of the CODATA Planck function: K at wavenumber nu (cm-1)."""
    nu = np.asarray(nu, float)
    return CODATA_C2 * nu / np.log1p(CODATA_C1 * nu ** 3 / np.asarray(radiance, float))


def ir_brightness_temperature(s, g):
    """Scene brightness temperatures (lines, 90, 2378) at the channels' true wavenumbers."""
    return brightness_temperature(s.const("ir_freq_true"), ir_radiance(s, g))


def ir_offset(s, ch, t):
    """The true offset (counts) of channels `ch` at times `t` (broadcast), events included."""
    p = s.const("ir_offset_params")[ch]
    dt = np.asarray(t, float) - s.start
    o = p[..., 0] + p[..., 1] * dt / 3600.0 + p[..., 2] * np.sin(2.0 * np.pi * dt / p[..., 3] + p[..., 4])
    ch = np.asarray(ch)
    e = s.event("pop")
    if e:
        o = o + np.where((ch >= e["first"]) & (ch <= e["last"]) & (t >= e["time"]), e["size"], 0.0)
    e = s.event("dcr")
    if e:
        o = o + np.where(np.asarray(t) >= e["time"], s.const("ir_dcr_step")[ch], 0.0)
    return o


def ir_blackbody_signal(s, g):
    """Blackbody-view signal (count - true offset) of every line and channel (lines, 2378)."""
    return g["ir_view_counts"][:, 4, :].astype(float) - g["ir_view_offset"][:, 4, :].astype(float)


def ir_tolerance(s, g):
    """Per channel, how far a calibrated radiance may lie from the scene radiance because the
    counts are whole numbers: half a count of the scene, half a count of the offset fitted
    through rounded space views (up to 0.85 at the first and last lines of a run without that
    neighbour, where the fit extrapolates), the radiance rounding to the channel's noise
    (below a tenth of a count in the noise-free model), all through the gain and the
    polarization factor; and the gain's error from a blackbody signal known to about a
    count."""
    gain, prpt = s.const("ir_gain"), s.const("ir_prpt")
    sbb = np.abs(ir_blackbody_signal(s, g)).min(axis=0)
    n = g["ir_line_time"].size
    lmax = np.max([ir_radiance(s, g, slice(i, i + 15)).max(axis=(0, 1)) for i in range(0, n, 15)], axis=0)
    return 1.5 * np.abs(gain) / (1.0 - prpt) + 2.0 * lmax / sbb


def ir_event_mask(s, g):
    """(lines, 2378) True where an injected event makes the calibration inexact: the line of
    a pop and its neighbours in the popping channels, the lines around a DC restore in the
    channels it moves."""
    lines = g["ir_line_time"].size
    mask = np.zeros((lines, 2378), bool)
    e = s.event("pop")
    if e and e["granule"] == g.k:
        line = 3 * e["ss"] + e["scan"]
        mask[max(line - 1, 0):line + 2, e["first"]:e["last"] + 1] = True
    e = s.event("dcr")
    if e and e["granule"] == g.k:
        line = 3 * e["restore_ss"] + e["restore_scan"]
        mask[max(line - 1, 0):line + 2, e["first"]:e["last"] + 1] = True
    return mask


def ir_truth_footprints(spots):
    """Values per spot of the fields of regard (fields, 9, ...) as (lines, 90, ...): spot
    3 n + m of field 30 k + j is footprint 3 j + m of line 3 k + n."""
    fields, rest = spots.shape[0], spots.shape[2:]
    # (k, j, n, m, ...) -> (k, n, j, m, ...) -> (lines, 90, ...)
    return spots.reshape((fields // 30, 30, 3, 3) + rest).swapaxes(1, 2).reshape((fields // 30 * 3, 90) + rest)


def ir_truth_radiance(g, lines=slice(None)):
    """Truth scenes: the noise-free radiances (lines, 90, 2378) of the footprints (of the
    `lines`, a slice with a positive step), from the spot radiances of the fields of regard."""
    spots = g["spot_radiance"]
    start, stop, step = lines.indices(spots.shape[0] // 30 * 3)
    k0, k1 = start // 3, max(start // 3, (stop + 2) // 3)   # the scan sets that hold the lines
    part = ir_truth_footprints(spots[30 * k0:30 * k1])
    return np.asarray(part[start - 3 * k0:stop - 3 * k0:step], float)


def ir_truth_geolocation(g):
    """Truth scenes: the level-1A geolocation the truth used, per line and footprint: dict of
    "lat", "lon", "land_frac", "topog", "view_angle", "satzen", "satazi", "solzen", "solazi",
    "time" (lines, 90) and "sat_height" (lines,)."""
    names = ("lat", "lon", "land_frac", "topog", "view_angle", "satzen", "satazi", "solzen", "solazi", "time")
    d = {n: g["ir_fp_" + n] for n in names}
    d["sat_height"] = g["ir_line_sat_height"]
    return d


def grating_wave_to_pos(wavelength, order, grating, index, delta_fl):
    """Expected focal-plane position (um) of a wavelength (um) (the spectral calibration's
    other direction)."""
    f, c, a1, a2, dx = grating
    fp = float(np.float32(f) + np.float32(delta_fl))
    alpha = a1 if index == 1 else a2
    x = wavelength * order / float(np.float32(c)) - np.sin(alpha)
    return dx + fp * x / np.sqrt(1.0 - x * x)


def ir_spectral_precision(s, g):
    """Truth scenes: how precisely the noise of the nadir spectra lets the spectral fit find the
    grating. The position of each upwelling feature (ir_upwelling_lines) in the mean of the
    granule's N nadir spectra (footprints 44-47 of every line) has the standard deviation
    1 / sqrt(I), I = N sum over the feature's channels of the part of dy/dx (x the position,
    um; y the truth's noise-free mean spectrum) that the correlation does not take as an
    offset or a scale of y, over the channels' mean NEdN squared; the grating fit's weighted
    least squares (the features' weights) carries them to its focal length and displacement
    and to every channel's wavenumber. Returns (sd_focal_length, sd_dx, sd_frequency (2378,))."""
    feats = s.const("ir_upwelling_lines")
    arrays = s.const("ir_arrays")
    nedn = np.asarray(g["channel_nedn"], float)
    nadir = ir_truth_radiance(g)[:, 43:47, :].reshape(-1, 2378)
    n = nadir.shape[0]
    y = nadir.mean(axis=0)
    nominal = [s.value("grating_nominal", i) for i in range(5)]

    def array_of(ch):
        for row in arrays:
            if row[0] <= ch <= row[1]:
                return row
        return arrays[-1]

    def freq(pos, row, f, dx):
        return array_pos_to_freq(pos, row, [f, nominal[1], nominal[2], nominal[3], dx])

    h, hf = 1e-3, 1.0   # steps in position and displacement; in focal length (held in single precision)
    J, sd_nu, w = [], [], []
    for nu0, _, _, first, last, _, weight in feats:
        first, last = int(first), int(last)
        row = array_of(last)
        ch = np.arange(first, last + 1)
        d = (y[ch + 1] - y[ch - 1]) / (2.0 * row[5])
        yy, dd = y[ch] - y[ch].mean(), d - d.mean()
        part = (dd * dd).sum() - (yy * dd).sum() ** 2 / (yy * yy).sum()
        info = n * part / nedn[ch].mean() ** 2
        pos = grating_wave_to_pos(1e4 / nu0, int(row[2]), nominal, int(row[3]), row[6])
        dnu_ds = (freq(pos + h, row, nominal[0], nominal[4]) - freq(pos - h, row, nominal[0], nominal[4])) / (2 * h)
        sd_nu.append(abs(dnu_ds) / np.sqrt(info) if info > 0 else np.inf)
        J.append([(freq(pos, row, nominal[0] + hf, nominal[4]) - freq(pos, row, nominal[0] - hf, nominal[4])) / (2 * hf),
                  (freq(pos, row, nominal[0], nominal[4] + h) - freq(pos, row, nominal[0], nominal[4] - h)) / (2 * h)])
        w.append(weight)
    J, W, S = np.array(J), np.diag(w), np.diag(np.square(sd_nu))
    A = np.linalg.inv(J.T @ W @ J)
    cov = A @ J.T @ W @ S @ W @ J @ A
    sd_f, sd_dx = np.sqrt(np.diag(cov))
    sd_freq = np.zeros(2378)
    for row in arrays:
        first, last = int(row[0]), int(row[1])
        det = np.arange(last - first + 1)
        pos = row[4] + det * row[5]            # detector j of the array: channel last - j
        jf = (freq(pos, row, nominal[0] + hf, nominal[4]) - freq(pos, row, nominal[0] - hf, nominal[4])) / (2 * hf)
        jd = (freq(pos, row, nominal[0], nominal[4] + h) - freq(pos, row, nominal[0], nominal[4] - h)) / (2 * h)
        var = jf * jf * cov[0, 0] + 2 * jf * jd * cov[0, 1] + jd * jd * cov[1, 1]
        sd_freq[last - det] = np.sqrt(var)
    return sd_f, sd_dx, sd_freq


def array_pos_to_freq(pos, row, grating):
    """Wavenumber at position pos of focal-plane map row `row` (ir_arrays) under `grating`."""
    return grating_pos_to_freq(pos, int(row[2]), grating, int(row[3]), row[6])


def ir_true_frequencies(s):
    """The wavenumbers the channels really see (what the spectral calibration should find)."""
    return s.const("ir_freq_true")


def ir_true_grating(s):
    """(focal length, x displacement) of the true grating, um."""
    return s.value("grating_true", 0), s.value("grating_true", 4)


def grating_pos_to_freq(pos, order, grating, index, delta_fl):
    """Wavenumber seen at focal-plane position pos (the spectral calibration's equation)."""
    f, c, a1, a2, dx = grating
    fp = np.float32(f) + np.float32(delta_fl)
    u = (np.asarray(pos, float) + dx) / float(fp)
    cm = float(np.float32(c) / np.float32(order))
    alpha = np.where(np.asarray(index) == 1, a1, a2)
    return 1e4 / (cm * (np.sin(alpha) + u / np.sqrt(1.0 + u * u)))


# ---------------------------------------------------------------------------------------
# VIS


def vis_gain(s, t=None):
    """The gain (radiance per count, (4, 9)) of the time model at time t (TAI93; default the
    series' first calibration view, the time the counts were made with)."""
    if t is None:
        return s.const("vis_gain")
    g0, f, t0 = s.const("vis_gain_g0"), s.const("vis_frac_response")[:, None], s.const("vis_t0")[:, None]
    return g0 / (f + (1.0 - f) * np.exp(-(t - s.value("vis_ref_tai")) / t0))


def vis_radiance(s, g):
    """Scene radiances (lines, 90, 4, 9, 8) in W/(m2 sr um)."""
    return g["vis_radiance"].astype(float)


def vis_expected_radiance(s, g, t=None):
    """gain(t) x (count - dark level of the line): the calibration's radiance with the model's
    dark level (lines, 90, 4, 9, 8)."""
    gain = vis_gain(s, t)[None, None, :, :, None]
    return gain * (g["vis_scene_counts"].astype(float) - g["vis_dark"][:, None, :, :, None])


def vis_tolerance(s):
    """Per channel and detector (4, 9): half a count of the scene and 1/16 of a count of the
    dark level through the gain."""
    return (0.5 + 1.0 / 16.0) * s.const("vis_gain") * 1.0001


# ---------------------------------------------------------------------------------------
# AMSU-A and HSB


def mw_scene_ta(s, g, inst):
    """Scene antenna temperatures (lines, footprints, channels), K."""
    return g[inst + "_ta"]


def mw_scene(s):
    """"parametric" (the model's own microwave scenes) or "truth" (the level-2 data kit's)."""
    return s.model.get("mw_scene", ["parametric"])[0]


def mw_truth_bt(g, inst):
    """Truth scenes: the noise-free brightness temperatures (lines, footprints, channels) of
    the footprints, K: AMSU-A footprint j of scan set k sees field 30 k + j; the HSB
    footprints are the spots of the fields as the infrared ones (ir_truth_footprints), slots
    2-5 (the count slots)."""
    if inst == "amsu":
        tb = g["amsu_truth_tb"]
        return np.asarray(tb, float).reshape(tb.shape[0] // 30, 30, tb.shape[1])
    return np.asarray(ir_truth_footprints(g["hsb_truth_tb"])[:, :, 1:], float)


def mw_truth_nedt(g, inst):
    """The NEdT (K) of the instrument's channels in the truth (AMSU-A 1-15, HSB slots 2-5)."""
    nedt = np.asarray(g["mw_nedt"], float)
    return nedt[:15] if inst == "amsu" else nedt[16:20]


def _interp3(ref, values, x):
    """The calibration's piecewise-linear interpolation in receiver temperature."""
    k = np.where((x <= ref[1]) | np.isnan(x), 0, 1)
    f = (x - ref[k]) / (ref[k + 1] - ref[k])
    v0 = np.take_along_axis(values, k[..., None], axis=-1)[..., 0]
    v1 = np.take_along_axis(values, (k + 1)[..., None], axis=-1)[..., 0]
    return v0 + f * (v1 - v0)


def mw_expected_ta(s, g, inst, prev=True, next=True, sat_lat=None):
    """What the microwave calibration must return for granule g (before the far- and
    near-sidelobe corrections): dict with "ta" and "ta_err" (lines, footprints, channels), the
    smoothed counts "warm", "cold", the temperatures "tbw", "tc", the coefficients "a0", "a1",
    "a2" (lines, channels). prev and next say which neighbours the run has; sat_lat (lines,)
    replaces the truth's latitude in the space-view correction (the product's sat_lat).
    Every thermometer and count of the synthetic data passes the qualification tests, and no
    moon is in the space views, so every view is averaged; a scan whose smoothing window is
    too thin falls back to the last valid coefficients (fill -9999 before any)."""
    hsb = inst == "hsb"
    k = g.k
    ks = [k]
    if prev and k > 0:
        ks.insert(0, k - 1)
    if next and k + 1 < len(s.granules):
        ks.append(k + 1)
    parts = [granule(s, j) for j in ks]
    views = 4 if hsb else 2
    cat = {name: np.concatenate([p[f"{inst}_{name}"] for p in parts]) for name in
           ("view_counts", "prt", "receiver", "lat")}
    first = sum(p[f"{inst}_line_time"].size for p in parts[:ks.index(k)])
    n = g[f"{inst}_line_time"].size
    total = cat["view_counts"].shape[0]
    vc = cat["view_counts"].astype(float)
    cold_avg, warm_avg = vc[:, :views, :].mean(axis=1), vc[:, views:, :].mean(axis=1)
    # Triangular smoothing over the loaded scans.
    ns = s.value(f"{inst}_smooth_half_width", kind=int)
    thresh = s.value("mw_sm_thresh")
    w = 1.0 - np.abs(np.arange(-ns, ns + 1)) / (ns + 1.0)

    def smooth(x):
        out = np.full((n,) + x.shape[1:], np.nan)
        noise = np.full((n,) + x.shape[1:], -9999.0)
        for i in range(n):
            j = first + i
            lo, hi = max(j - ns, 0), min(j + ns, total - 1)
            ww = w[lo - j + ns:hi - j + ns + 1][:, None]
            xs = x[lo:hi + 1]
            if ww.sum() > thresh * (ns + 1):
                out[i] = (ww * xs).sum(axis=0) / ww.sum()
            m = xs.shape[0]
            if m > 1:
                noise[i] = np.sqrt(np.maximum((xs ** 2).sum(axis=0) - xs.sum(axis=0) ** 2 / m, 0.0) / (m - 1))
        return out, noise

    cw, sig_cw = smooth(warm_avg)
    cc, sig_cc = smooth(cold_avg)
    # Warm-load and cold-space temperatures of the granule's own scans.
    p = lambda name: s.const(f"{inst}_{name}")
    device = p("device")
    prt = cat["prt"][first:first + n].astype(float) + 273.15
    t_load = np.nanmean(prt, axis=2)[:, device]
    t_rec = cat["receiver"][first:first + n, :, 0].astype(float)[:, device] + 273.15
    ref = p("ref_temp")
    bias = _interp3(ref, np.broadcast_to(p("warm_bias"), t_rec.shape + (3,)), t_rec)
    u = _interp3(ref, np.broadcast_to(p("nonlin"), t_rec.shape + (3,)), t_rec)
    tw = t_load + bias
    emis, emis_err = p("emis"), p("emis_err")
    tbw = emis * (p("bb_coef0") + p("bb_coef1") * tw)
    sig_tw = np.sqrt(p("bb_temp_err") ** 2 + (emis_err * tbw / emis) ** 2)
    lat = cat["lat"][first:first + n] if sat_lat is None else np.asarray(sat_lat, float)
    corr, corr_err = mw_space_correction(s, inst, lat)
    tc = p("cold_tb0") + corr
    sig_tc = corr_err
    # The quadratic calibration; a scan whose smoothing failed uses the last valid
    # coefficients of an earlier scan of the run, and before any its temperatures are fill.
    f = tbw - tc
    gain = (cw - cc) / f
    a2 = u / gain ** 2
    a1 = 1.0 / gain - a2 * (cw + cc)
    a0 = tbw - cw / gain + a2 * cw * cc
    for coef in (a0, a1, a2):
        for i in range(1, n):
            bad = np.isnan(coef[i])
            coef[i, bad] = coef[i - 1, bad]
    c = g[f"{inst}_scene_counts"].astype(float)
    ta = a0[:, None, :] + a1[:, None, :] * c + a2[:, None, :] * c ** 2
    ta = np.where(np.isnan(ta), -9999.0, ta)
    # Errors of the antenna temperatures (cold-calibration position 0).
    x = (ta - tc[:, None, :]) / (tbw - tc)[:, None, :]
    tn, tsys = p("terr_nonlin")[:, 0], p("terr_sys")[:, 0]
    err = np.sqrt((x * sig_tw[:, None, :]) ** 2 + ((1.0 - x) * sig_tc[:, None, :]) ** 2 +
                  (4.0 * (x - x * x) * tn) ** 2 + tsys ** 2)
    return dict(ta=ta, ta_err=err, warm=cw, cold=cc, warm_noise=sig_cw, cold_noise=sig_cc, tbw=tbw, tc=tc, a0=a0,
                a1=a1, a2=a2, u=u)


def mw_space_correction(s, inst, lat, position=0):
    """Space-view sidelobe correction of the cold temperature and its error (lines, channels)
    at spacecraft latitudes `lat` for a cold-calibration position."""
    corr, err = s.const(f"{inst}_space_corr")[position], s.const(f"{inst}_space_corr_err")[position]
    n = corr.shape[1]
    lat = np.asarray(lat, float)
    out = np.zeros((lat.size, corr.shape[0]))
    out_err = np.zeros_like(out)
    if n <= 1:
        return out, out_err
    grid = -90.0 + np.arange(n) * 180.0 / (n - 1)
    for i, phi in enumerate(lat):
        j = np.searchsorted(grid, phi, side="right")
        if 1 <= j < n:
            t = (phi - grid[j - 1]) / (grid[j] - grid[j - 1])
            out[i] = corr[:, j - 1] + t * (corr[:, j] - corr[:, j - 1])
            out_err[i] = np.abs(err[:, j - 1] + t * (err[:, j] - err[:, j - 1]))
    return out, out_err


def mw_expected_bt(s, g, inst, ta):
    """Brightness temperatures (lines, footprints, channels) from the antenna temperatures of
    `ta` (the granule's lines; neighbours' lines are not needed when the near-sidelobe
    correction is off, the identity of the default files) through the far- and
    near-sidelobe corrections of the ancillary files."""
    far = (1.0 + s.const(f"{inst}_far_gain").T[None, :, :]) * ta + s.const(f"{inst}_far_offset")[None, None, :]
    if s.value("mw_near_apply", kind=int) == 0:
        return far
    hw = s.value("mw_near_half_width", kind=int)
    m = s.const(f"{inst}_near_weights")   # (channels, footprints, 2hw+1, 2hw+1)
    lines, nf, nc = far.shape
    out = np.full_like(far, -9999.0)
    for line in range(lines):
        for fp in range(nf):
            num = np.zeros(nc)
            den = np.zeros(nc)
            for i in range(-hw, hw + 1):
                for kk in range(-hw, hw + 1):
                    if 0 <= line + i < lines and 0 <= fp + kk < nf:
                        wgt = m[:, fp, i + hw, kk + hw]
                        num += wgt * far[line + i, fp + kk]
                        den += wgt
            ok = np.abs(den) > 0
            out[line, fp, ok] = num[ok] / den[ok]
    return out
