"""Checks the calibration dump of one micraca or humica run (MW_CAL_DUMP) against numpy
recomputations from the radiometric model's truth (tests/l1b_truth.py) and the ancillary
files' contents (the truth's constant arrays, which the pipeline tests show equal to the
files).

    calib_check.py DUMP SERIES_WORK GRANULE INST PREV NEXT CHECK...

PREV and NEXT (0 or 1) say which neighbour granules the run had. CHECKs:
  ta        antenna temperatures, their errors, the smoothed counts, calibration temperatures
            and coefficients equal the recomputation from the written counts (1e-6 K); the
            coefficient errors equal first-order propagation with derivatives taken by
            central differences of the calibration
  scene     the antenna temperatures equal the scene's within what the count rounding and
            the calibration counts' departures from the model's own allow
  sidelobes the space-view, far- and near-sidelobe corrections equal their recomputation
            from the run's own antenna temperatures and latitudes, and are not the identity
  identity  the three corrections leave the antenna temperatures as they are
Prints one "ok <check> ..." line per check; exits 1 at the first failure.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests"))
import l1b_truth as T  # noqa: E402


def read_dump(path):
    with open(path, "rb") as f:
        head = f.readline().decode().split()
        data = np.frombuffer(f.read(), dtype=np.float64)
    assert head[0] == "mwcaldump" and head[1] == "1", head[:2]
    nch, nfp = int(head[3]), int(head[5])
    names = {head[i]: head[i + 1].split(",") for i in (6, 8, 10)}
    nh, nc, nf = len(names["head"]), len(names["channel"]), len(names["footprint"])
    size = nh + nch * nc + nch * nfp * nf
    assert data.size % size == 0, (data.size, size)
    rec = data.reshape(-1, size)
    out = {}
    for i, n in enumerate(names["head"]):
        out[n] = rec[:, i]
    ch = rec[:, nh:nh + nch * nc].reshape(-1, nch, nc)
    for i, n in enumerate(names["channel"]):
        out[n] = ch[:, :, i]
    fp = rec[:, nh + nch * nc:].reshape(-1, nch, nfp, nf).transpose(0, 2, 1, 3)   # (lines, fp, ch, field)
    for i, n in enumerate(names["footprint"]):
        out[n] = fp[:, :, :, i]
    return out


def fail(msg):
    print("FAIL", msg)
    sys.exit(1)


def close(what, got, want, atol, rtol=0.0):
    got, want = np.asarray(got, float), np.asarray(want, float)
    if got.shape != want.shape:
        fail(f"{what}: shape {got.shape} against {want.shape}")
    bad = ~(np.abs(got - want) <= atol + rtol * np.abs(want))
    if bad.any():
        i = np.unravel_index(np.argmax(np.where(bad, np.abs(got - want), -1)), got.shape)
        fail(f"{what}: {bad.sum()} values differ, worst at {i}: {got[i]!r} against {want[i]!r}")
    return float(np.max(np.abs(got - want))) if got.size else 0.0


def calibrate(c, cw, cc, tw, tc, u):
    """The quadratic calibration through (Cc, Tc) and (Cw, Tw) with nonlinearity u."""
    g = (cw - cc) / (tw - tc)
    return tc + (c - cc) / g + u / g ** 2 * (c - cc) * (c - cw)


def coefficients(cw, cc, tw, tc, u):
    g = (cw - cc) / (tw - tc)
    a2 = u / g ** 2
    return np.stack([tw - cw / g + a2 * cw * cc, 1.0 / g - a2 * (cw + cc), a2])


def check_ta(d, s, g, inst, prev, nxt):
    e = T.mw_expected_ta(s, g, inst, prev=prev, next=nxt, sat_lat=d["satLat"])
    n = e["ta"].shape[0]
    if d["ta"].shape[0] != n:
        fail(f"{d['ta'].shape[0]} scans written, {n} expected")
    close("scan index", d["scan"], np.arange(n), 0)
    close("warm count", d["warmSmoothed"], e["warm"], 1e-6)
    close("cold count", d["coldSmoothed"], e["cold"], 1e-6)
    close("warm count noise", d["warmNoise"], e["warm_noise"], 1e-6)
    close("cold count noise", d["coldNoise"], e["cold_noise"], 1e-6)
    # (The ancillary files state the model's constants to ten significant digits.)
    close("warm brightness temperature", d["tbw"], e["tbw"], 1e-7)
    close("cold brightness temperature", d["tc"], e["tc"], 1e-7)
    close("nonlinearity", d["nlCoef"], e["u"], 0.0, 1e-9)
    for k in ("a0", "a1", "a2"):
        close(k, d[k], e[k], 0.0, 1e-8)
    worst = close("antenna temperature", d["ta"], e["ta"], 1e-6)
    close("antenna temperature flags", d["taFailed"], np.zeros_like(e["ta"]), 0)
    close("antenna temperature error", d["taErr"], e["ta_err"], 1e-6)
    # Coefficient errors: first-order propagation of the count noises and temperature errors.
    sig = [d["warmNoise"], d["coldNoise"], d["tbwErr"], d["tcErr"]]
    x = [d["warmSmoothed"], d["coldSmoothed"], d["tbw"], d["tc"]]
    var = np.zeros((3,) + d["tbw"].shape)
    for i in range(4):
        h = 1e-4 * np.maximum(1.0, np.abs(x[i]))
        up, dn = list(x), list(x)
        up[i], dn[i] = x[i] + h, x[i] - h
        var += ((coefficients(*up, d["nlCoef"]) - coefficients(*dn, d["nlCoef"])) / (2 * h) * sig[i]) ** 2
    for j, k in enumerate(("a0Err", "a1Err", "a2Err")):
        close(k, d[k], np.sqrt(var[j]), 0.0, 1e-5)
    print(f"ok ta {inst} granule {g.number}: {n} scans, largest difference {worst:.2e} K")


def check_scene(d, s, g, inst):
    scene = T.mw_scene_ta(s, g, inst)
    c = g[f"{inst}_scene_counts"].astype(float)
    cw, cc, tw, tc, u = (d[k][:, None, :] for k in ("warmSmoothed", "coldSmoothed", "tbw", "tc", "nlCoef"))
    h = 1e-3

    def slope(i):
        args = [c, cw, cc, tw, tc]
        up, dn = list(args), list(args)
        up[i], dn[i] = args[i] + h, args[i] - h
        return np.abs(calibrate(*up, u) - calibrate(*dn, u)) / (2 * h)

    # The scene count is rounded (half a count); the calibration counts are the smoothed
    # averages of rounded views, the model's are exact; the cold temperature may use another
    # latitude than the model's.
    dw = np.abs(cw - g[f"{inst}_warm_count"][:, None, :])
    dc = np.abs(cc - g[f"{inst}_cold_count"][:, None, :])
    dtw = np.abs(tw - g[f"{inst}_tbw"][:, None, :])
    dtc = np.abs(tc - g[f"{inst}_tc"][:, None, :])
    half = 0.5 * slope(0)
    bound = half + slope(1) * dw + slope(2) * dc + slope(3) * dtw + slope(4) * dtc + 1e-6
    diff = np.abs(d["ta"] - scene)
    if not (diff <= bound).all():
        i = np.unravel_index(np.argmax(diff - bound), diff.shape)
        fail(f"scene: {(diff > bound).sum()} antenna temperatures off, worst at {i}: {diff[i]} K, allowed {bound[i]} K")
    within_half = float(np.mean(diff <= half))
    print(f"ok scene {inst} granule {g.number}: largest {diff.max():.4f} K, half a count {half.max():.4f} K at most, "
          f"{100 * within_half:.1f} % within half a count")


def check_sidelobes(d, s, g, inst):
    # Space view: Tc0 plus the table interpolated at the scan's latitude, for the position of
    # each channel's device.
    corr, err = s.const(f"{inst}_space_corr"), s.const(f"{inst}_space_corr_err")
    pos = d["coldCalPos"].astype(int)
    want_tc, want_err = np.empty_like(d["tc"]), np.empty_like(d["tc"])
    for p in range(4):
        c_p, e_p = T.mw_space_correction(s, inst, d["satLat"], position=p)
        sel = pos == p
        want_tc[sel] = (s.const(f"{inst}_cold_tb0")[None, :] + c_p)[sel]
        want_err[sel] = e_p[sel]
    # (The files state the tables to ten significant digits.)
    close("Tc0", d["tc0"], np.broadcast_to(s.const(f"{inst}_cold_tb0"), d["tc0"].shape), 1e-12)
    close("space-view corrected Tc", d["tc"], want_tc, 1e-9)
    close("its error", d["tcErr"], want_err, 1e-9)
    # Far sidelobes, then the deconvolution over the granule's scans (no neighbours loaded).
    far = (1.0 + s.const(f"{inst}_far_gain").T[None, :, :]) * d["ta"] + s.const(f"{inst}_far_offset")[None, None, :]
    close("far-corrected", d["far"], far, 1e-7)
    close("far-corrected error", d["farErr"], d["taErr"], 0)
    near = T.mw_expected_bt(s, g, inst, d["ta"])
    close("near-corrected", d["near"], near, 1e-7)
    close("near-corrected error", d["nearErr"], d["taErr"], 0)
    close("flags", np.stack([d["farFailed"], d["nearFailed"]]), np.zeros((2,) + near.shape), 0)
    moved = [np.abs(d["tc"] - d["tc0"]).max(), np.abs(far - d["ta"]).max(), np.abs(near - far).max()]
    if min(moved) < 1e-3:
        fail(f"sidelobes: a correction is the identity (largest changes {moved})")
    print(f"ok sidelobes {inst} granule {g.number}: largest changes {moved[0]:.3f} (cold), {moved[1]:.3f} (far), "
          f"{moved[2]:.3f} K (near)")


def check_identity(d, inst, number):
    close("cold temperature", d["tc"], d["tc0"], 0)
    close("far-corrected", d["far"], d["ta"], 0)
    close("near-corrected", d["near"], d["ta"], 0)
    print(f"ok identity {inst} granule {number}")


def main(argv):
    dump, work, number, inst, prev, nxt = argv[1], argv[2], int(argv[3]), argv[4], argv[5] == "1", argv[6] == "1"
    d = read_dump(dump)
    s = T.series(work)
    g = s.granule(number)
    for check in argv[7:]:
        if check == "ta":
            check_ta(d, s, g, inst, prev, nxt)
        elif check == "scene":
            check_scene(d, s, g, inst)
        elif check == "sidelobes":
            check_sidelobes(d, s, g, inst)
        elif check == "identity":
            check_identity(d, inst, number)
        else:
            fail(f"unknown check {check}")


if __name__ == "__main__":
    main(sys.argv)
