#!/usr/bin/python3
"""lumica on the middle granule of a series of three level-1A granules, checked with pyhdf and
numpy against what the calibration must give, computed here from the level-1A counts and the
parameter files this script writes.

    lumica_series.py BUILD SERIES OUT

SERIES holds the series of tools/series.sh (work/series.txt and the level-1A products); the
parameter files, the process-control file, the two products and the logs go to OUT.

Checked: the run ends with 0 and writes both products with 135 lines and inventory metadata;
the gain of every channel and detector is the gain model at the first calibration view of the
earliest granule; the offset of every line, channel and detector is the weighted fit of the
blackbody means over the neighbouring scan sets (triangular weights; mean, straight line or
quadratic by the number of samples) evaluated at the line's blackbody view; every radiance is
G (count - O) in single precision, -9999 for an invalid count or a footprint in state 2 or 3;
NeN is sqrt((e_O G)^2 + e_G^2 (m - O)^2); the granule counters and quality flag; the
brightness and inhomogeneity classes of every footprint; the scene analysis (the corners'
order on the orbit; PrelimNDVI against the vegetation map read here at each pixel's
interpolated position projected with PROJ; PrelimCldQA, the cloud map and the fractions
against the pixels that must fail); the QA product carries no radiances.

A second run (OUT/model) takes the series' own process-control file of the middle granule, with
the parameter files made from the radiometric model, and is checked against the model's truth
(tests/l1b_truth.py): the gain is the model's; the offsets are the model's dark levels within
0.1 count (the eight dithered samples of a dark view give the level within 1/16 count, the
smoothing fit carries that over); each radiance is the model's gain x (count - dark level)
within that offset error, the scene radiance within half a count more, and the reflectance
(radiance over the radiance of reflectance 1) the scene's within the same tolerance.

Prints one line per check ("ok ..." or "FAIL ...") and exits 1 when any check failed.
"""
import os
import subprocess
import sys

import numpy as np
from pyhdf.SD import SD, SDC
from pyhdf.HDF import HDF, HC
import pyhdf.V  # noqa: F401 (vgstart)
import pyhdf.VS  # noqa: F401 (vstart)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import l1b_truth as T  # noqa: E402

FILL = -9999.0
VIEW_SLOT = [0, 1, 117, 118, 7, 12]
BB = 4

# Calibration parameters (3009).
G0 = np.array([0.15 + 0.002 * e for e in range(36)]).reshape(4, 9)
FRAC = np.array([0.90, 0.85, 0.80, 0.75])
T0 = np.array([1.0e6, 2.0e6, 3.0e6, 4.0e6])
REF_TAI = 3.29e8
GAIN_ERR = np.array([0.0004 + 0.00001 * e for e in range(36)]).reshape(4, 9)
LOOK_AHEAD = 2
MIN_OFFSET, MAX_OFFSET = 1.0, 4000.0
MIN_GAIN, MAX_GAIN = 0.001, 10.0
SAMPLES_AVE, SAMPLES_LINEAR = 3, 8
LIMIT_CH1 = [60.0, 90.0, 120.0, 150.0]
LIMIT_CH1_STDEV = [1.0, 2.0, 4.0, 8.0]
LIMIT_NDVI_STDEV = [0.005, 0.01, 0.02, 0.04, 0.08, 0.16]
SUNGLINT_KM = 50.0

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def line_of(values):
    return " ".join(repr(float(v)) for v in values)


def write_params(out):
    header = "".join("header line %d\n" % i for i in range(1, 8))
    items = [
        ("vis gains", G0.ravel()), ("vis frac_response", FRAC), ("vis T0", T0), ("ref_tai", [REF_TAI]),
        ("vis initial gains error", GAIN_ERR.ravel()), ("VIS offset look-ahead", [LOOK_AHEAD]),
        ("VIS Min Counts", [0]), ("VIS Max Counts", [4095]), ("VIS Min Offset", [MIN_OFFSET]),
        ("VIS Max Offset", [MAX_OFFSET]), ("VIS Min Gain", [MIN_GAIN]), ("VIS Max Gain", [MAX_GAIN]),
        ("Num Samples Ave", [SAMPLES_AVE]), ("Num Samples Linear", [SAMPLES_LINEAR]), ("limit_ch1", LIMIT_CH1),
        ("limit_ch1_stdev", LIMIT_CH1_STDEV), ("limit_ndvi_stdev", LIMIT_NDVI_STDEV)]
    with open(os.path.join(out, "vis_cal_param.txt"), "w") as f:
        f.write(header)
        for name, values in items:
            ints = name in ("VIS offset look-ahead", "VIS Min Counts", "VIS Max Counts", "Num Samples Ave",
                            "Num Samples Linear")
            f.write("# %s\n%s\n" % (name, " ".join(str(int(v)) for v in values) if ints else line_of(values)))
    with open(os.path.join(out, "vis_qa_param.txt"), "w") as f:
        f.write(header)
        for name, rows in (("input_scene_counts_limit", [0, 4095]), ("limit_scene_counts_limit", [10, 20, 400, 450]),
                           ("input_bb_counts_limit", [0, 500]), ("input_phot_counts_limit", [0, 500]),
                           ("limit_bb_counts_limit", [10, 20, 400, 450]), ("limit_phot_counts_limit", [10, 20, 400, 450]),
                           ("limit_offsets_limit", [10, 20, 400, 450])):
            f.write("# %s\n" % name)
            for r in rows:
                f.write(line_of([min(r, 500)] * 36) + "\n")
        f.write("# input_vis_det_temp_limit\n0 50\n# limit_vis_det_temp_limit\n0 5 40 50\n")
        f.write("# sunglint_threshold\n%r\n" % SUNGLINT_KM)


def read_granule_txt(folder):
    keys, products = {}, {}
    for line in open(os.path.join(folder, "granule.txt")):
        w = line.split()
        if not w or w[0].startswith("#"):
            continue
        if w[0] == "product":
            products[int(w[2])] = w[3]
        elif w[0] != "run":
            keys[w[0]] = w[1:]
    return keys, products


def map_entries(folder):
    """The vegetation-map entries (2301-2312) of the series' own process-control file of the
    granule's lumica run, and the map's path."""
    lines, path = [], None
    for line in open(os.path.join(folder, "lumica.pcf")):
        w = line.strip().split("|")
        if len(w) == 7 and w[0].isdigit() and 2301 <= int(w[0]) <= 2312:
            lines.append(line if line.endswith("\n") else line + "\n")
            path = os.path.join(w[2], w[1])
    return lines, path


def write_pcf(src, out, granules, middle_keys, maps):
    """The process-control file of the run: the calibration product of the three granules as
    versions 1-3 of 7113, the science product of the middle one as 7123, the monthly
    vegetation maps of the series."""
    def entry(lid, path, version=1, attr=""):
        return "%d|%s|%s||UR:test:%s|%s|%d\n" % (lid, os.path.basename(path), os.path.dirname(path),
                                                 os.path.basename(path), attr, version)
    t = ["?   SYSTEM RUNTIME PARAMETERS\n1\n1\n", "?   PRODUCT INPUT FILES\n!  /tmp\n"]
    for v, (_, products) in enumerate(granules, 1):
        t.append(entry(7113, products[7113], v, os.path.basename(products[7113])))
    t.append(entry(7123, granules[1][1][7123], 1, os.path.basename(granules[1][1][7123])))
    t.append("?   PRODUCT OUTPUT FILES\n!  /tmp\n")
    t.append(entry(7213, os.path.join(out, "L1B_VIS_Science.hdf")))
    t.append(entry(7253, os.path.join(out, "L1B_VIS_QA.hdf")))
    t.append("?   SUPPORT INPUT FILES\n!  /tmp\n")
    t.append(entry(3009, os.path.join(out, "vis_cal_param.txt")))
    t.append(entry(3016, os.path.join(out, "vis_qa_param.txt")))
    t.extend(maps)
    t.append(entry(10301, os.path.join(src, "data", "leap-seconds.list")))
    t.append(entry(17213, os.path.join(src, "data", "mcf", "VQZ1BVIS.mcf")))
    t.append(entry(17253, os.path.join(src, "data", "mcf", "VQZ1BVIQ.mcf")))
    t.append("?   SUPPORT OUTPUT FILES\n!  /tmp\n")
    for lid, name in ((10100, "LogStatus"), (10101, "LogReport"), (10102, "LogUser")):
        t.append(entry(lid, os.path.join(out, name)))
    t.append("?   USER DEFINED RUNTIME PARAMETERS\n")
    params = {1001: "3", 1002: "0", 1003: "0", 1015: middle_keys["granule_number"][0],
              1016: middle_keys["scansets"][0], 1021: "test", 1023: "test",
              10258: middle_keys["start_utc"][0], 10259: middle_keys["stop_utc"][0]}
    for lid, value in params.items():
        t.append("%d|param|%s\n" % (lid, value))
    for s in ("INTERMEDIATE INPUT", "INTERMEDIATE OUTPUT", "TEMPORARY I/O"):
        t.append("?   %s\n!  /tmp\n" % s)
    t.append("?   END\n")
    path = os.path.join(out, "lumica.pcf")
    with open(path, "w") as f:
        f.write("".join(t))
    return path


def field(sd, name):
    return sd.select(name).get()


def swath_attrs(path):
    """The granule attributes of the file's swath: name -> value."""
    hdf = HDF(path)
    vs, vg_if = hdf.vstart(), hdf.vgstart()
    out = {}
    vg = vg_if.attach(vg_if.find("Swath Attributes"))
    for tag, ref in vg.tagrefs():
        if tag != HC.DFTAG_VH:
            continue
        vd = vs.attach(ref)
        value = vd.read(vd.inquire()[0])[0][0]
        out[vd._name] = value.rstrip("\0") if isinstance(value, str) else value
        vd.detach()
    vg.detach()
    vg_if.end()
    vs.end()
    hdf.close()
    return out


def sd_attribute(path, name):
    sd = SD(path)
    a = sd.attributes()
    sd.end()
    return a.get(name)


def smoothed_offsets(times, means, valid, first_to_cal, last_to_cal):
    """Offsets of every line of the slots first_to_cal..last_to_cal (1-based, all slots of
    the arrays valid) at the lines' blackbody views: times, means (slots, 3, 36), valid."""
    slots = times.shape[0]
    t0 = times[0, 0]
    b = a = LOOK_AHEAD
    raw = {k: ((b + 1 + k) / (b + 1) if k < 0 else (a + 1 - k) / (a + 1)) for k in range(-b, a + 1)}
    total = sum(raw.values())
    w = {k: v / total for k, v in raw.items()}
    out = np.zeros((last_to_cal - first_to_cal + 1, 3, 36))
    err = np.zeros_like(out)
    for i in range(first_to_cal, last_to_cal + 1):
        lo, hi = max(1, i - b), min(slots, i + a)
        for e in range(36):
            xs, zs, ws = [], [], []
            for k in range(lo, hi + 1):
                for s in range(3):
                    if valid[k - 1, s, e]:
                        xs.append(times[k - 1, s] - t0)
                        zs.append(means[k - 1, s, e])
                        ws.append(w[k - i])
            xs, zs, ws = np.array(xs), np.array(zs), np.array(ws)
            n = len(zs)
            if n == 0:
                c = np.zeros(3)
            elif n <= SAMPLES_AVE:
                c = np.array([np.sum(ws * zs) / np.sum(ws), 0, 0])
            else:
                deg = 2 if n > SAMPLES_LINEAR else 1
                A = np.vander(xs, deg + 1, increasing=True) * np.sqrt(ws)[:, None]
                sol = np.linalg.lstsq(A, zs * np.sqrt(ws), rcond=None)[0]
                c = np.concatenate([sol, np.zeros(3 - len(sol))])
            resid = c[0] + c[1] * xs + c[2] * xs * xs - zs
            e_fit = np.sqrt(np.sum(ws * resid * resid) / np.sum(ws)) if n else 0.0
            for s in range(3):
                u = times[i - 1, s] - t0
                out[i - first_to_cal, s, e] = c[0] + c[1] * u + c[2] * u * u
                err[i - first_to_cal, s, e] = e_fit
    return out, err


def classes(rad):
    """bright_index and inhomo_index of footprints with radiances (n, 4, 9, 8)."""
    n = rad.shape[0]
    bright = np.full(n, -1)
    inhomo = np.full(n, -1)
    for i in range(n):
        r1 = rad[i, 0].ravel().astype(np.float64)
        r2 = rad[i, 1].ravel().astype(np.float64)
        r3 = rad[i, 2].ravel().astype(np.float64)
        ok1 = r1 != FILL
        if not ok1.any():
            continue
        mean = r1[ok1].mean()
        bright[i] = next((j + 1 for j, lim in enumerate(LIMIT_CH1) if mean < lim), 5)
        ok = (r2 != FILL) & (r3 != FILL) & ((rad[i, 1].ravel() + rad[i, 2].ravel()) != 0)
        if not ok.any():
            continue
        ndvi = (r3[ok] - r2[ok]) / (r3[ok] + r2[ok])
        sd1 = r1[ok1].std(ddof=1) if ok1.sum() > 1 else 0.0
        sdv = ndvi.std(ddof=1) if len(ndvi) > 1 else 0.0
        a = next((10 * j for j, lim in enumerate(LIMIT_CH1_STDEV) if sd1 < lim), 40)
        b = next((j for j, lim in enumerate(LIMIT_NDVI_STDEV) if sdv < lim), 6)
        inhomo[i] = a + b
    return bright, inhomo


def ecef(lat, lon):
    la, lo = np.radians(lat), np.radians(lon)
    return np.stack([np.cos(la) * np.cos(lo), np.cos(la) * np.sin(lo), np.sin(la)], axis=-1)


def expected_ndvi(clat, clon, map_path):
    """The reference NDVI of every pixel (lines, 90, 9, 8) from channel-1 corners (lines, 90,
    4): the pixel centres interpolated bilinearly between the corners (trailing pair on grid
    row 1, leading pair on row 9, first-scanned side on column 1), projected with PROJ's
    interrupted Goode homolosine, and the map byte of the pixel they fall in. Also a mask of
    the points that lie within 1e-6 pixel of a pixel edge (either pixel is right there)."""
    import pyproj
    c_lat, c_lon = clat.astype(np.float64), clon.astype(np.float64)
    ap, ast, fp, fs = (0, 1, 2, 3)
    fa = (np.arange(9) / 8.0)[:, None]
    fc = (np.arange(8) / 7.0)[None, :]

    def grid(v):
        v = v[..., None, None]
        g = ((1 - fa) * (1 - fc) * v[:, :, ap] + fa * (1 - fc) * v[:, :, fp] + fa * fc * v[:, :, fs] +
             (1 - fa) * fc * v[:, :, ast])
        return g.astype(np.float32).astype(np.float64)
    glat, glon = grid(c_lat), grid(c_lon)
    x, y = pyproj.Proj("+proj=igh +R=6370997")(glon, glat)
    sample = (x + 20015000.0) / 1000.0 + 1.0
    line = (8673000.0 - y) / 1000.0 + 1.0
    edge = (np.abs(sample - np.floor(sample) - 0.5) < 1e-6) | (np.abs(line - np.floor(line) - 0.5) < 1e-6)
    S, L = np.floor(sample + 0.5).astype(np.int64), np.floor(line + 0.5).astype(np.int64)
    inside = (L >= 1) & (L <= 17346) & (S >= 1) & (S <= 40030)
    raster = np.memmap(map_path, dtype=np.uint8, mode="r")
    at = np.where(inside, (L - 1) * 40031 + (S - 1), 0)
    v = np.where(inside, raster[at], 2).astype(np.int64)
    ndvi = np.where((v == 2) | (v == 3), np.float32(-999.9), ((v - 100) * 0.01).astype(np.float32))
    return ndvi.astype(np.float32), edge


def scene_checks(sci, map_path, attrs):
    """The scene-analysis fields of every footprint against what the map, the corners and
    the pixel tests say."""
    state = field(sci, "state")
    clat, clon = field(sci, "cornerlats")[..., 0], field(sci, "cornerlons")[..., 0]
    lat, lon = field(sci, "Latitude"), field(sci, "Longitude")
    nlines = state.shape[0]
    # Corner order: the leading pair lies ahead of the trailing pair along the flight, the
    # last-scanned pair beyond the first-scanned one along the scan.
    p = ecef(clat, clon)
    centre = ecef(lat, lon)
    fly = centre[1:] - centre[:-1]
    ahead = np.einsum("lfk,lfk->lf", (p[:-1, :, 2] + p[:-1, :, 3]) - (p[:-1, :, 0] + p[:-1, :, 1]), fly)
    scan_dir = centre[:, 1:] - centre[:, :-1]
    across = np.einsum("lfk,lfk->lf", (p[:, :-1, 1] + p[:, :-1, 3]) - (p[:, :-1, 0] + p[:, :-1, 2]), scan_dir)
    check((ahead > 0).all(), "leading corners (3, 4) lie ahead of the trailing ones (1, 2) along the flight")
    check((across > 0).all(), "last-scanned corners (2, 4) lie beyond the first-scanned ones (1, 3) along the scan")

    # Blocks of three footprints are analysed only when none is in state 2 or 3.
    block_ok = ~np.isin(state, [2, 3]).reshape(nlines, 30, 3).any(axis=2)
    done = np.repeat(block_ok, 3, axis=1)
    check(done.any(), "footprints analysed: %d of %d" % (done.sum(), done.size))
    ndvi = field(sci, "PrelimNDVI")
    dateline = (clon.min(axis=-1) < -90) & (clon.max(axis=-1) > 90)
    check(not dateline[done].any() and not (np.abs(clat[done]) >= 80).any(),
          "the series lies away from the poles and the date line (direct interpolation)")
    want, edge = expected_ndvi(clat, clon, map_path)
    same = (ndvi == want) | edge
    check(same[done].all(), "PrelimNDVI: the map value at each pixel's interpolated position (%d differ, %d points on "
          "a pixel edge)" % ((~same[done]).sum(), edge[done].sum()))
    valid = (want > -1.0) & (want <= 1.0)
    check(valid[done].any() and (~valid[done]).any(), "the granule sees land with a vegetation index and water without")
    check((ndvi[~done] == FILL).all(), "footprints not analysed keep PrelimNDVI -9999")

    # Pixel tests: a pixel without a usable vegetation index, a radiance out of 0..10000 or a
    # spot outside the geometric limits fails (cloud map 1, PrelimCldQA 1).
    rad = field(sci, "radiances")
    sza, vza = field(sci, "solzen"), field(sci, "satzen")
    rel = np.abs(field(sci, "satazi") - field(sci, "solazi"))
    rel = np.where(rel > 180, rel - 360, rel)
    spot_bad = ~((sza >= 0) & (sza <= 85) & (vza >= 0) & (vza <= 65) & (rel >= -180) & (rel <= 180))
    pix_bad = ((ndvi <= -1) | (ndvi > 1) | ((rad[:, :, :3] < 0) | (rad[:, :, :3] > 10000)).any(axis=2) |
               spot_bad[:, :, None, None])
    qa, cmap = field(sci, "PrelimCldQA"), field(sci, "PrelimCldMapVis")
    check(np.array_equal(qa[done], pix_bad.any(axis=(2, 3))[done].astype(np.int8)),
          "PrelimCldQA 1 exactly where a pixel or the spot failed")
    check(np.isin(cmap[done], [0, 1]).all() and (cmap[done][pix_bad[done]] == 1).all(),
          "PrelimCldMapVis 0 or 1, failed pixels cloudy")
    n_cloudy = (cmap == 1).sum(axis=(2, 3)).astype(np.float32)
    n_clear = (cmap == 0).sum(axis=(2, 3)).astype(np.float32)
    frac = {"PrelimCldFracVis": n_cloudy / np.float32(72), "PrelimClrFracVis": n_clear / np.float32(72),
            "PrelimCldFracVisErr": np.full(state.shape, 0.2, np.float32),
            "PrelimClrFracVisErr": np.full(state.shape, 0.2, np.float32)}
    for name, value in frac.items():
        got = field(sci, name)
        check(np.array_equal(got[done], value[done]) and (got[~done] == FILL).all(),
              "%s of the cloud map (error 0.2: no undecided pixel)" % name)
    check(((qa[~done] == -1).all() and (cmap[~done] == -1).all()), "footprints not analysed keep -1")
    good = done[:, :, None, None] & ~pix_bad
    clear = good & (cmap == 0)
    cloudy = good & (cmap == 1)
    r1 = rad[:, :, 0]
    check(clear.any() and cloudy.any() and r1[clear].mean() < r1[cloudy].mean(),
          "valid pixels are classified both ways, the clear ones darker in channel 1 (%.1f against %.1f)"
          % (r1[clear].mean() if clear.any() else 0, r1[cloudy].mean() if cloudy.any() else 0))
    check(attrs.get("VegMapFileName") == map_path, "VegMapFileName names the map (%r)" % attrs.get("VegMapFileName"))


OFFSET_TOLERANCE = 0.1   # counts: the smoothed dark level against the model's


def model_run(build, series, out):
    """lumica on the middle granule with the series' own process-control file (the parameter
    files made from the radiometric model), its products and logs in `out`; returns the
    science product's path, or None when the run failed."""
    os.makedirs(out, exist_ok=True)
    for name in ("L1B_VIS_Science.hdf", "L1B_VIS_QA.hdf", "LogStatus", "LogReport", "LogUser"):
        if os.path.exists(os.path.join(out, name)):
            os.remove(os.path.join(out, name))
    s = T.series(os.path.join(series, "work"))
    g = T.granule(s, 1)
    lines, section = [], None
    for line in open(os.path.join(g.folder, "lumica.pcf")):
        line = line.rstrip("\n")
        w = line.split("|")
        if line.startswith("?"):
            section = line[1:].strip()
        elif not line.startswith(("#", "!")) and len(w) == 7:
            if section == "PRODUCT INPUT FILES":
                w[5] = w[1]   # where the inventory metadata finds the input's metadata
            elif int(w[0]) in (7213, 7253, 10100, 10101, 10102):
                w[2] = out
            line = "|".join(w)
        lines.append(line)
    pcf = os.path.join(out, "lumica.pcf")
    with open(pcf, "w") as f:
        f.write("\n".join(lines) + "\n")
    env = dict(os.environ, PGS_PC_INFO_FILE=pcf, PGSMSG=os.path.join(build, "msg"))
    rc = subprocess.run([os.path.join(build, "l1bvir", "lumica")], env=env, stdout=subprocess.DEVNULL).returncode
    sci = os.path.join(out, "L1B_VIS_Science.hdf")
    ok = rc == 0 and os.path.exists(sci)
    check(ok, "model run: lumica with the model's parameter files ends with 0 (got %d) and writes its science "
          "product" % rc)
    return s, g, sci if ok else None


def model_checks(build, series, out):
    """The second run against the radiometric model's truth."""
    s, g, sci_path = model_run(build, series, out)
    if sci_path is None:
        return
    sci = SD(sci_path)
    rad = field(sci, "radiances").astype(np.float64)
    gain, off = field(sci, "gain"), field(sci, "offset")
    model_gain = T.vis_gain(s)
    check(np.allclose(gain, model_gain, rtol=1e-6, atol=0),
          "model run: the gain is the model's (largest relative difference %.2g)"
          % (np.abs(gain - model_gain) / model_gain).max())
    dark = g["vis_dark"]
    d_off = np.abs(off - dark).max()
    check(d_off <= OFFSET_TOLERANCE, "model run: offsets the model's dark levels within %.2g count (largest %.3f)"
          % (OFFSET_TOLERANCE, d_off))
    g5 = model_gain[None, None, :, :, None]
    valid = rad != FILL
    check(valid.all(), "model run: every radiance calibrated (%d fill)" % (~valid).sum())
    exact = T.vis_expected_radiance(s, g)
    err = np.abs(rad - exact) / g5
    check((err <= OFFSET_TOLERANCE)[valid].all(), "model run: radiance = G (count - O) of the model within the "
          "offset tolerance (largest %.3f count)" % err[valid].max())
    scene = T.vis_radiance(s, g)
    err = np.abs(rad - scene) / g5
    check((err <= 0.5 + OFFSET_TOLERANCE)[valid].all(), "model run: radiance the scene's within half a count and the "
          "offset tolerance (largest %.3f count)" % err[valid].max())
    e = s.const("vis_scale")[None, None, :, None, None]
    rho, rho_scene = rad / e, scene / e
    err = np.abs(rho - rho_scene) / (g5 / e)
    check((err <= 0.5 + OFFSET_TOLERANCE)[valid].all() and rho_scene.min() > 0 and rho_scene.max() < 1,
          "model run: reflectances the scene's (%.2f to %.2f) within the same tolerance (largest %.3f count)"
          % (rho_scene.min(), rho_scene.max(), err[valid].max()))
    sci.end()


def main():
    build, series, out = sys.argv[1], sys.argv[2], sys.argv[3]
    src = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    os.makedirs(out, exist_ok=True)
    for name in ("L1B_VIS_Science.hdf", "L1B_VIS_QA.hdf", "LogStatus", "LogReport", "LogUser"):
        if os.path.exists(os.path.join(out, name)):
            os.remove(os.path.join(out, name))
    rows = [l.split() for l in open(os.path.join(series, "work", "series.txt")) if l.startswith("granule ")]
    if len(rows) != 3:
        print("FAIL the series holds %d granules, not 3" % len(rows))
        return 1
    granules = [read_granule_txt(r[4]) for r in rows]
    write_params(out)
    maps, map_path = map_entries(rows[1][4])
    check(len(maps) == 12 and map_path is not None, "the series lists the twelve monthly vegetation maps")
    pcf = write_pcf(src, out, granules, granules[1][0], maps)
    env = dict(os.environ, PGS_PC_INFO_FILE=pcf, PGSMSG=os.path.join(build, "msg"))
    rc = subprocess.run([os.path.join(build, "l1bvir", "lumica")], env=env, stdout=subprocess.DEVNULL).returncode
    check(rc == 0, "lumica ends with status 0 (got %d)" % rc)
    sci_path, qa_path = os.path.join(out, "L1B_VIS_Science.hdf"), os.path.join(out, "L1B_VIS_QA.hdf")
    check(os.path.exists(sci_path) and os.path.exists(qa_path), "both products written")
    if failures:
        return 1

    # Level-1A inputs: the calibration views of the three granules in slot order, the scenes.
    cal = [SD(g[1][7113]) for g in granules]
    bb_counts = np.concatenate([field(c, "counts")[:, BB] for c in cal])           # (lines, 4, 9, 8)
    bb_state = np.concatenate([field(c, "state")[:, BB] for c in cal])
    view_time = np.concatenate([field(c, "cal_footprint_TAI") for c in cal])       # (lines, 6)
    first_time = view_time[0, 0]
    lines_per = [field(c, "counts").shape[0] for c in cal]
    slots = sum(lines_per) // 3
    first_to_cal = lines_per[0] // 3 + 1
    last_to_cal = first_to_cal + lines_per[1] // 3 - 1
    sci1a = SD(granules[1][1][7123])
    counts = field(sci1a, "counts").astype(np.int64)                                # (135, 90, 4, 9, 8)
    state = field(sci1a, "state")
    nlines = counts.shape[0]

    sci, qa = SD(sci_path), SD(qa_path)
    rad = field(sci, "radiances")
    check(rad.shape == (nlines, 90, 4, 9, 8), "radiances of %d lines, 90 footprints, 4 x 9 x 8" % nlines)
    check("radiances" not in qa.datasets() and "offset" not in qa.datasets(), "the QA product has no radiances and no offsets")
    check(field(qa, "state").shape == (nlines, 90), "the QA product carries the footprint states")

    # Gains.
    gain_model = G0 / (FRAC[:, None] + (1 - FRAC[:, None]) * np.exp(-(first_time - REF_TAI) / T0[:, None]))
    gain = field(sci, "gain")
    check(np.allclose(gain, gain_model.astype(np.float32), rtol=1e-6, atol=0),
          "gain = g0 / (f + (1 - f) exp(-(t - ref) / T0)) at the first view of the earliest granule")
    check(np.allclose(field(sci, "gain_err"), GAIN_ERR.astype(np.float32)), "gain_err from the parameter file")

    # Offsets: the fit of the blackbody means.
    bbc = bb_counts.reshape(slots, 3, 36, 8)
    valid = ((bbc != 0) & (bbc != 65534) & (bbc != 65535)).all(axis=3) & np.isin(bb_state.reshape(slots, 3), [0, 1])[:, :, None]
    means = np.where(valid, bbc.mean(axis=3), 0.0)
    offsets, offset_err = smoothed_offsets(view_time[:, BB].reshape(slots, 3), means, valid, first_to_cal, last_to_cal)
    offsets = offsets.reshape(nlines, 4, 9)
    offset_err = offset_err.reshape(nlines, 4, 9)
    off_p = field(sci, "offset")
    check(np.allclose(off_p, offsets, rtol=0, atol=1e-3 + 1e-6 * np.abs(offsets)),
          "offsets: weighted fit of the blackbody means at each line's blackbody view (largest difference %.2g)"
          % np.abs(off_p - offsets).max())
    check(np.allclose(field(sci, "offset_err"), offset_err, rtol=0, atol=1e-3), "offset_err: weighted rms of the fit")

    # Radiances.
    good_state = np.isin(state, [0, 1])[:, :, None, None, None]
    good_count = (counts != 0) & (counts != 65534) & (counts != 65535)
    usable = good_state & good_count
    g32 = gain.astype(np.float32)[None, None, :, :, None]
    o32 = off_p.astype(np.float32)[:, None, :, :, None]
    expect = np.where(usable, g32 * (counts.astype(np.float32) - o32), np.float32(FILL))
    check(np.array_equal(rad, expect.astype(np.float32)) or np.allclose(rad, expect, rtol=2e-7, atol=0),
          "radiance = G (count - O) in single precision, -9999 for invalid counts and footprints in state 2 or 3")
    exact = np.where(usable, gain_model[None, None, :, :, None] * (counts - offsets[:, None, :, :, None]), FILL)
    check(np.allclose(rad, exact, rtol=1e-5, atol=1e-3),
          "radiance = G (count - O) with G and O computed here (largest difference %.2g)" % np.abs(rad - exact).max())

    # NeN of every line, channel and detector.
    n = usable.sum(axis=(1, 4))
    m = np.where(n > 0, (counts * usable).sum(axis=(1, 4)) / np.maximum(n, 1), 0.0)
    e_o = field(sci, "offset_err").astype(np.float64)
    u = (e_o * gain) ** 2 + (GAIN_ERR.astype(np.float32).astype(np.float64) ** 2) * (m - off_p) ** 2
    nen = np.where(n > 0, np.sqrt(u), FILL)
    check(np.allclose(field(sci, "NeN"), nen, rtol=1e-5, atol=1e-6), "NeN = sqrt((e_O G)^2 + e_G^2 (m - O)^2)")

    # Counters and the quality flag.
    per_fp = 288
    n_bad_counts = int((good_state & ~good_count).sum())
    want = {
        "NumProcessData": int(((state == 0)[:, :, None, None, None] & good_count).sum()),
        "NumSpecialData": int(((state == 1)[:, :, None, None, None] & good_count).sum()),
        "NumBadData": int((state == 2).sum()) * per_fp + n_bad_counts,
        "NumMissingData": int((state == 3).sum()) * per_fp,
    }
    attrs = swath_attrs(sci_path)
    for name, value in want.items():
        got = attrs.get(name)
        check(got == value, "%s = %d (product %s)" % (name, value, got))
    check(attrs.get("NumTotalData") == nlines * 90 * per_fp, "NumTotalData = every sample")
    check(attrs.get("AutomaticQAFlag") == "Passed", "AutomaticQAFlag Passed (got %r)" % attrs.get("AutomaticQAFlag"))
    check(attrs.get("processing_level") == "level1B", "processing_level level1B")
    check(attrs.get("granules_present") == "All", "granules_present All")
    qa_attrs = swath_attrs(qa_path)
    check(all(qa_attrs.get(k) == attrs.get(k) for k in want), "the QA product carries the same counters")

    # Brightness and inhomogeneity classes of every footprint.
    bright, inhomo = classes(rad.reshape(-1, 4, 9, 8))
    check(np.array_equal(field(sci, "bright_index").ravel(), bright), "bright_index: classes of the channel-1 mean")
    check(np.array_equal(field(sci, "inhomo_index").ravel(), inhomo),
          "inhomo_index: classes of the channel-1 and vegetation-index deviations")
    check(len(set(bright.tolist())) > 1 and len(set(inhomo.tolist())) > 1, "the classes vary over the granule")

    # Scene analysis.
    scene_checks(sci, map_path, attrs)

    # Geolocation and inventory metadata.
    check(np.array_equal(field(sci, "Latitude"), field(sci1a, "Latitude")), "footprint latitudes of level 1A")
    for path in (sci_path, qa_path):
        core = sd_attribute(path, "coremetadata") or ""
        check("VISDarkAMSUFOVCount" in core and "VISBrightAMSUFOVCount" in core,
              "%s: inventory metadata with the dark and bright footprint counts" % os.path.basename(path))
    log = open(os.path.join(out, "LogStatus")).read()
    check("FATAL" not in log and "L1B_MAIN_COEF_STATUS" not in log, "no fatal message and no coefficient warning")

    model_checks(build, series, os.path.join(out, "model"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
