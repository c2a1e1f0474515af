#!/usr/bin/env python3
"""Fits the stand-in channel networks of the precipitation estimate to the level-2 data kit.

Usage: fit_precip_nets.py BUILD ROWS.tsv [WORKDIR]

Runs the kit of BUILD (tools/l2kit, tools/l2sim): trains it on one infrared channel (the
microwave files are trained whatever the channels), draws clear scene sets of one granule
(45 scan sets, 1350 fields of regard) starting at the latitudes LATS with seed SEED, simulates
the microwave sounders with noise, and fits with scipy least squares three tanh nodes
of each network jointly over its input slots, the output offset y0 kept at the value the
network is defined with:

  ch7_est: AMSU-A channel 7 without noise at the field's view angle, from the noisy channels
           4, 5, 6, 8, 9, 10, 11, 12 and the secant of the zenith angle;
  ch4_sac .. ch8_sac: the nadir brightness temperature of the same truth (amsu_nadir.npy),
           from the noisy channel k and the higher ones up to 12 (channel 7 as ch7_est
           gives it), a land flag (land fraction above 0.5) for channels 4 and 5, and the
           cosine of the footprint's nominal scan angle (f - 14.5) x 10/3 degrees.

Writes the rows that tools/gen_tables/gen_precip_nets.py compiles (format in its header),
and prints the RMS of each fit. Deterministic: the kit runs from fixed seeds and the fit
starts from the linear least-squares solution.
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.optimize import least_squares

LATS = [-75, -50, -25, 0, 25, 50, 70]
SEED = 11
Y0 = {"ch7_est": 214.676746333202, "ch4_sac": 242.782994522179, "ch5_sac": 103.632296625014,
      "ch6_sac": 231.779837916744, "ch7_sac": 225.09279319294, "ch8_sac": 221.040856332091}
NODES = 3


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def kit_scenes(build, work):
    tools = os.path.join(build, "tools")
    kit = os.path.join(work, "kit")
    if not os.path.exists(os.path.join(kit, "amsu_trcoef_2002.txt")):
        run([f"{tools}/l2kit", "train", "--dir", kit, "--channels", "900", "--workers", "3"])
    parts = []
    for lat in LATS:
        truth, sim = os.path.join(work, f"truth{lat}"), os.path.join(work, f"sim{lat}")
        if not os.path.exists(os.path.join(sim, "amsu_nadir.npy")):
            run([f"{tools}/l2kit", "truth", "--coef", kit, "--out", truth, "--granules", "1", "--scansets", "45",
                 "--lat0", str(lat), "--clear", "1", "--seed", str(SEED)])
            run([f"{tools}/l2sim", "--coef", kit, "--truth", truth, "--out", sim, "--workers", "3"])
        parts.append({k: np.load(os.path.join(sim, k + ".npy")).astype(np.float64)
                      for k in ("amsu", "amsu_clean", "amsu_nadir", "mw_geometry")})
    data = {k: np.concatenate([p[k] for p in parts]) for k in parts[0]}
    ok = np.all(data["amsu"] > -9000, axis=1) & np.all(data["amsu_nadir"] > -9000, axis=1)
    data = {k: v[ok] for k, v in data.items()}
    data["fov"] = (np.concatenate([np.arange(len(p["amsu"])) % 30 for p in parts]))[ok]
    return data


def fit(x, y, y0):
    """Three tanh nodes: y = y0 + sum v tanh(b + W x). Returns W (3, nin), b, v."""
    mu, sd = x.mean(axis=0), x.std(axis=0)
    sd[sd == 0] = 1.0
    z = (x - mu) / sd
    nin = x.shape[1]
    a = np.hstack([np.ones((len(z), 1)), z])
    coef = np.linalg.lstsq(a, y - y0, rcond=None)[0]
    lin = a @ coef
    eps = 0.3 / max(np.abs(lin).max(), 1e-6)
    rng = np.random.default_rng(5)
    w0 = np.zeros((NODES, nin))
    b0 = np.zeros(NODES)
    v0 = np.zeros(NODES)
    w0[0], b0[0], v0[0] = eps * coef[1:], eps * coef[0], 1.0 / eps
    for i in range(1, NODES):
        w0[i] = rng.normal(0, 0.05, nin)
        v0[i] = 0.05
    p0 = np.concatenate([w0.ravel(), b0, v0])

    def unpack(p):
        return p[:NODES * nin].reshape(NODES, nin), p[NODES * nin:NODES * nin + NODES], p[NODES * nin + NODES:]

    def resid(p):
        w, b, v = unpack(p)
        return y0 + np.tanh(z @ w.T + b) @ v - y

    sol = least_squares(resid, p0, method="trf", x_scale="jac", max_nfev=4000)
    w, b, v = unpack(sol.x)
    # Back to the raw inputs: W z + b = (W / sd) x + b - W mu / sd.
    wr = w / sd
    br = b - (w * (mu / sd)).sum(axis=1)
    rms = math.sqrt(np.mean(resid(sol.x) ** 2))
    return wr, br, v, rms


def evaluate(w, b, v, y0, x):
    return y0 + np.tanh(x @ w.T + b) @ v


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    build, rows_path = sys.argv[1], sys.argv[2]
    work = sys.argv[3] if len(sys.argv) == 4 else tempfile.mkdtemp(prefix="precip_fit.")
    os.makedirs(work, exist_ok=True)
    d = kit_scenes(build, work)
    tb, clean, nadir, geo, fov = d["amsu"], d["amsu_clean"], d["amsu_nadir"], d["mw_geometry"], d["fov"]
    ch = lambda k: tb[:, k - 1]
    nets = {}
    sec = 1.0 / np.cos(geo[:, 1] * 3.141592653 / 180.0)
    x7 = np.column_stack([ch(4), ch(5), ch(6), ch(8), ch(9), ch(10), ch(11), ch(12), sec])
    nets["ch7_est"] = fit(x7, clean[:, 6], Y0["ch7_est"])
    tb7 = evaluate(*nets["ch7_est"][:3], Y0["ch7_est"], x7)
    land = (geo[:, 2] > 0.5).astype(np.float64)
    cosang = np.cos((fov - 14.5) * 10.0 / 3.0 * 3.14159 / 180.0)
    for k in range(4, 9):
        first = k if k <= 5 else 6
        cols = [tb7 if c == 7 else ch(c) for c in range(first, 13)]
        if k <= 5:
            cols.append(land)
        cols.append(cosang)
        nets[f"ch{k}_sac"] = fit(np.column_stack(cols), nadir[:, k - 1], Y0[f"ch{k}_sac"])
    out = ["# Stand-in weights of the precipitation estimate's channel networks, fitted by",
           "# tools/l2kit/fit_precip_nets.py to the level-2 data kit (clear scenes of seed "
           f"{SEED} from latitudes {', '.join(str(x) for x in LATS)}).",
           "# NETWORK QUANTITY NODE VALUES (W: 15 slot weights; b: node offset; v: output weight)"]
    for name, (w, b, v, rms) in nets.items():
        print(f"{name}: RMS {rms:.3f} K over {len(tb)} fields")
        out.append(f"# {name}: RMS of the fit {rms:.3f} K")
        for i in range(NODES):
            slots = list(w[i]) + [0.0] * (15 - len(w[i]))
            out.append(f"{name} W {i + 1} " + " ".join(f"{s:.12g}" for s in slots))
            out.append(f"{name} b {i + 1} {b[i]:.12g}")
            out.append(f"{name} v {i + 1} {v[i]:.12g}")
    with open(rows_path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
