#!/usr/bin/python3
"""The level-2 truth check (demo_l2_truth.py) on a small made-up granule whose answers are
known: two scan sets whose products lie a chosen number of error estimates from the truth,
and copies of it with one fault each, which the check must report.

Usage: demo_l2_truth_test.py   (exit status 0 when every case behaves)
"""
import contextlib
import io
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_l2_truth as D  # noqa: E402

LINES, FPS = 2, 30
N = LINES * FPS
FILL = -9999.0
PSTD = np.array([1100, 1000, 925, 850, 700, 600, 500, 400, 300, 250, 200, 150, 100, 70, 50, 30, 20, 15, 10, 7,
                 5, 3, 2, 1.5, 1, 0.5, 0.2, 0.1], np.float64)
PSURF = 1050.0
K = np.array([0.5, 1.5, 2.5])[np.arange(N) % 3]      # each footprint's error in units of its estimate


def support_levels():
    """100 ascending support pressures holding every standard level, so that each support
    layer lies inside one standard layer."""
    extra = []
    pstd = np.sort(PSTD)
    n_between = 100 - len(pstd)
    gaps = np.diff(np.log(pstd))
    share = np.floor(gaps / gaps.sum() * n_between).astype(int)
    share[np.argsort(-gaps)[:n_between - share.sum()]] += 1
    for lo, hi, m in zip(pstd[:-1], pstd[1:], share):
        extra += list(np.exp(np.linspace(np.log(lo), np.log(hi), m + 2)[1:-1]))
    return np.sort(np.concatenate([pstd, extra]))


P = support_levels()


def std_index_of_layer():
    """The standard layer (index into PSTD: the layer whose bottom is PSTD[L]) of each support
    layer (bottom P[i])."""
    out = np.empty(P.size, int)
    for i, p in enumerate(P):
        below = np.flatnonzero(PSTD >= p - 1e-9)
        out[i] = below[np.argmin(PSTD[below])]
    return out


def make_truth(folder):
    lat = np.repeat(np.linspace(10.0, 11.0, LINES), FPS)
    lon = np.tile(np.linspace(20.0, 30.0, FPS), LINES)
    loc = np.column_stack([lat, lon, np.where(np.arange(N) < N // 2, 1.0, 0.0), np.zeros(N)])
    temp = np.tile(200.0 + 90.0 * (P / 1100.0) ** 0.3, (N, 1))
    water = np.zeros((N, 4, P.size))
    water[:, 0, :] = 1e21 * (P / 1100.0) ** 3 + 1e17
    water[:, 1, :] = 1e16
    surface = np.column_stack([np.full(N, PSURF), np.full(N, 290.0), np.zeros(N), np.full(N, 370.0)])
    clouds = np.full((N, 2, 3), FILL)
    fractions = np.zeros((N, 2, 9))
    for f in range(N):   # clear, broken, overcast in turn
        if f % 3:
            clouds[f, 0] = (500.0, 250.0, 0.5 if f % 3 == 1 else 1.0)
            fractions[f, 0] = clouds[f, 0, 2]
    for name, a in (("for_location", loc), ("for_temperature", temp), ("for_absorbers", water),
                    ("for_surface", surface), ("for_clouds", clouds), ("spot_fractions", fractions),
                    ("channel_nedn", np.ones(4))):
        np.save(os.path.join(folder, name + ".npy"), a.astype(np.float64 if name == "for_location" else np.float32))
    return temp, water


def make_products(temp, water):
    """The fields of a run in which every stage passed everywhere; the final result lies K
    error estimates from the truth at every standard level."""
    shape = (LINES, FPS)

    def per_fp(v, dtype=np.float32, extra=()):
        a = np.asarray(v, dtype)
        if a.ndim and a.shape[0] == N:
            a = a.reshape((N,) + extra)
        return np.broadcast_to(a, (N,) + extra).reshape(shape + extra).copy()
    # Estimates that alternate from level to level by a factor of six: a level matched to
    # its neighbour's estimate moves the shares.
    sigma_t = np.where(np.arange(PSTD.size) % 2, 3.0, 0.5)
    sigma_w = np.where(np.arange(PSTD.size) % 2, 0.3, 0.05)
    t_std = np.stack([np.interp(PSTD[::-1], P, row)[::-1] for row in temp])
    t_std = np.where(PSTD[None, :] < PSURF, t_std + K[:, None] * sigma_t[None, :], FILL)
    layer = std_index_of_layer()
    above = P[None, :] < PSURF
    wcd = np.where(above, water[:, 0, :] * (1.0 + K[:, None] * sigma_w[layer][None, :]), FILL)
    tsup = np.where(above, temp, FILL)
    std = {
        "RetQAFlag": per_fp(0, np.uint16), "retrieval_type": per_fp(0, np.int8), "pressStd": PSTD,
        "latVESK": np.repeat(per_fp(np.load(TRUTH + "/for_location.npy")[:, 0], np.float64)[..., None], 9, axis=2),
        "lonVESK": np.repeat(per_fp(np.load(TRUTH + "/for_location.npy")[:, 1], np.float64)[..., None], 9, axis=2),
        "TAirStd": per_fp(t_std, extra=(PSTD.size,)), "TAirStdErr": per_fp(np.tile(sigma_t, (N, 1)), extra=(PSTD.size,)),
        "H2OMMRStd": per_fp(np.ones((N, PSTD.size)), extra=(PSTD.size,)),
        "H2OMMRStdErr": per_fp(np.tile(sigma_w, (N, 1)), extra=(PSTD.size,)),
        "TAirMWOnlyStd": per_fp(t_std, extra=(PSTD.size,)),
        "TSurfStd": per_fp(290.0 + K), "TSurfStdErr": per_fp(1.0), "TSurfAir": per_fp(FILL),
        "totH2OStd": per_fp(FILL), "totH2OStdErr": per_fp(FILL), "totO3Std": per_fp(FILL), "totO3StdErr": per_fp(FILL),
        "totH2OMWOnlyStd": per_fp(FILL), "olr": per_fp(FILL), "clrolr": per_fp(FILL),
        "PCldTopStd": per_fp(FILL, extra=(2,)), "CldFrcStd": per_fp(FILL, extra=(3, 3, 2)),
    }
    for q in ("Qual_O3", "Qual_H2O", "Qual_Temp_Profile_Top", "Qual_Temp_Profile_Mid", "Qual_Temp_Profile_Bot",
              "Qual_Surf", "Qual_Cloud_OLR", "Qual_MW_Only_Temp_Strat", "Qual_MW_Only_Temp_Tropo", "Qual_MW_Only_H2O"):
        std[q] = per_fp(0, np.uint16)
    sup = {"pressSupp": P.astype(np.float32)}
    for flag in ("no_mw", "no_initial", "no_final", "bad_1st", "bad_1st_regres", "bad_1st_phys", "bad_final",
                 "MW_ret_used"):
        sup[flag] = per_fp(0, np.int8)
    for name, v in (("TAirSup", tsup), ("TAirMWOnly", tsup), ("TAir1Ret", tsup), ("H2OCDSup", wcd),
                    ("H2OCDMWOnly", wcd), ("H2OCD1Ret", wcd), ("O3CDInit", np.full((N, P.size), FILL))):
        sup[name] = per_fp(v, extra=(P.size,))
    for name in ("TAirMWOnlyErr", "H2OCDMWOnlyErr"):
        sup[name] = per_fp(FILL, extra=(28,))
    for name in ("TSurf1Ret", "TSurfAir1Ret"):
        sup[name] = per_fp(FILL)
    for name in ("mw_ret_code", "CC1_RCode", "CC2_RCode", "Phys_RCode"):
        sup[name] = per_fp(0, np.int32)
    cc = {"radiances": per_fp(1.0, extra=(4,)), "radiance_err": per_fp(1.0, extra=(4,))}
    attrs = {"NumTotalData": N, "NumProcessData": N, "NumBadData": 0, "NumMissingData": 0, "NumSpecialData": 0,
             "AutomaticQAFlag": "Passed", "NumMWStratIrRetOnly": 0}
    return {"L2_Standard.hdf": std, "L2_Support.hdf": sup, "L2_CC.hdf": cc}, attrs


class fake_product:
    """A product of the made-up granule (the same interface as demo_l2_truth.product)."""
    files = {}
    attrs = {}

    def __init__(self, path):
        self.fields = fake_product.files[os.path.basename(path)]

    def field(self, name):
        return self.fields[name]

    def swath_attrs(self):
        return {k: (None, v) for k, v in fake_product.attrs.items()}


def run(args):
    """The check's exit status and printed text on the made-up products."""
    D.demo_check.failures = 0
    D.verdicts.clear()
    out = io.StringIO()
    argv = sys.argv
    sys.argv = ["demo_l2_truth.py"] + args + [PRODUCTS, TRUTH]
    try:
        with contextlib.redirect_stdout(out):
            status = D.main()
    finally:
        sys.argv = argv
    return status, out.getvalue()


def line_with(text, start):
    return next((ln for ln in text.splitlines() if start in ln), "")


def main():
    global TRUTH, PRODUCTS
    failed = 0

    def expect(ok, what, text=""):
        nonlocal failed
        print(("ok    " if ok else "FAIL  ") + what)
        if not ok:
            failed += 1
            print(text)

    with tempfile.TemporaryDirectory() as tmp:
        TRUTH, PRODUCTS = os.path.join(tmp, "truth"), os.path.join(tmp, "products")
        os.makedirs(TRUTH)
        os.makedirs(PRODUCTS)
        for name in ("L2_Standard.hdf", "L2_Support.hdf", "L2_CC.hdf"):
            open(os.path.join(PRODUCTS, name), "w").close()
        temp, water = make_truth(TRUTH)
        files, attrs = make_products(temp, water)
        D.product = fake_product
        fake_product.files, fake_product.attrs = files, attrs

        # A consistent run: every structural check passes; a third of the footprints lie 0.5,
        # 1.5 and 2.5 error estimates from the truth at every standard level.
        status, text = run([])
        expect(status == 0 and "FAIL" not in text, "consistent made-up run: exit status 0, no check fails", text)
        t_line = line_with(text, "temperature 100-900 hPa (TAirStd against TAirStdErr)")
        w_line = line_with(text, "water 300-900 hPa (layer columns")
        expect("within 1x 33.3 %, within 2x 66.7 %" in t_line, f"temperature shares 1/3 and 2/3: {t_line.strip()}")
        expect("within 1x 33.3 %, within 2x 66.7 %" in w_line, f"water shares by standard layer 1/3 and 2/3: "
                                                              f"{w_line.strip()}", text)
        expect("not met  final temperature" in text and "met      final retrieval accepts" not in text,
               "verdicts: coverage not met; overcast fields all accepted, so that verdict is not met either")
        status, _ = run(["--require-accuracy"])
        expect(status == 1, "--require-accuracy: a verdict not met fails the run")

        # One fault at a time; each must be reported.
        def qual_mid(f):
            f["L2_Standard.hdf"]["Qual_Temp_Profile_Mid"][0, 3] = 2

        def final_not_run(f):
            f["L2_Support.hdf"]["no_final"][1, 4] = 1

        def mw_values(f):
            f["L2_Support.hdf"]["no_mw"][0, 0] = 1
            f["L2_Standard.hdf"]["RetQAFlag"][0, 0] = 1

        def cc_not_fill(f):
            f["L2_Standard.hdf"]["retrieval_type"][0, 5] = 100
            f["L2_Standard.hdf"]["RetQAFlag"][0, 5] = 0x15

        cases = [
            ("a quality word without its RetQAFlag bit", qual_mid, None, "RetQAFlag bits 9-14"),
            ("the final bit clear where the stage did not run", final_not_run, None, "stage bits of RetQAFlag"),
            ("microwave values where the stage did not run", mw_values, None, "microwave-only: TAirMWOnly"),
            ("a footprint without retrieval keeping radiances", cc_not_fill, None, "cloud-cleared radiances all fill"),
            ("NumProcessData one short", None, {"NumProcessData": N - 1, "NumBadData": 1}, "counters: NumTotalData"),
        ]
        for label, edit, attr_edit, check in cases:
            f = {k: {n: np.array(v) for n, v in d.items()} for k, d in files.items()}
            if edit:
                edit(f)
            fake_product.files = f
            fake_product.attrs = dict(attrs, **(attr_edit or {}))
            status, text = run([])
            expect(status == 1 and line_with(text, check).startswith("FAIL"),
                   f"{label}: reported ({line_with(text, check)[:90].strip()})", text)
        fake_product.files, fake_product.attrs = files, attrs
    print(f"demo_l2_truth_test: {'all cases behave' if failed == 0 else f'{failed} failed'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
