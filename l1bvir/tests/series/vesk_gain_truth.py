"""Checks the gains of one granule of a series, and the calibration of the blackbody view's
own counts, against the radiometric model's truth (tests/l1b_truth.py reads it).

    vesk_gain_truth.py DUMP WORK GRANULE

DUMP holds (vesk_gain_series_test.cpp writes it): the radiance of every line's blackbody
view calibrated as a footprint with the granule gain and with the line's own gain
(lines, 2378), the line gains (lines, 2378) and the granule gains (2378,). Prints
"blackbody identity checked" and exits 0 when everything holds, else lists what failed
and exits 1.

What must hold, with Lbb = Eobc (B(Tbb) + Ecav B(Th)) the radiance the blackbody view sees
(B the calibration's Planck function at the channel-properties wavenumber, Tbb the module's
weighted thermometers plus the channel's bias, Th the scanner-head temperature of the line):
- with the line's own gain the blackbody's counts give Lbb to single precision (the gain
  and radiance equations invert each other, nonlinearity and polarization included);
- the line gain equals the model's gain within what a count and a half of the blackbody
  signal allow (its count is whole, its offset fitted through whole counts), and is -9999
  exactly where a pop flags the line (at the pop's line in its channels);
- with the granule gain the blackbody's counts give Lbb within the truth's tolerance, and
  the granule gain is within one count of the blackbody signal of the model's.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests"))
import l1b_truth as T  # noqa: E402

FILL = -9999.0


def main(dump, work, number):
    s = T.series(work)
    g = s.granule(number)
    load = lambda name: np.load(os.path.join(dump, name + ".npy")).astype(np.float64)
    r_granule, r_line, line_gain, granule_gain = (load(n) for n in ("bb_radiance_granule_gain",
                                                                    "bb_radiance_line_gain", "line_gain",
                                                                    "granule_gain"))
    failures = []

    # The blackbody radiance of every line and channel, from the truth alone.
    eng = g["ir_eng"].astype(np.float64)                   # (lines, 6)
    weights = s.const("ir_bb_weights")[s.const("ir_module")]   # (ch, 4)
    tbb = eng[:, :4] @ weights.T + s.const("ir_temp_bias")[None, :]
    nu = s.const("ir_freq_cal")
    lbb = s.const("ir_eobc") * (T.planck_cal(s, nu, tbb) + s.const("ir_ecav") * T.planck_cal(s, nu, eng[:, 5:6]))

    pop = s.event("pop")
    popped = np.zeros_like(lbb, bool)
    if pop and pop["granule"] == g.k:
        popped[3 * pop["ss"] + pop["scan"], pop["first"]:pop["last"] + 1] = True

    ok = ~popped
    err = np.abs(r_line - lbb) / lbb
    if not (np.array_equal(r_line == FILL, popped) and err[ok].max() <= 2e-6):
        failures.append("line gain: blackbody radiance off by up to %.3g (relative), %d fill values where a pop "
                        "flags %d" % (err[ok].max(), (r_line == FILL).sum(), popped.sum()))
    print("blackbody radiance with the line's own gain: largest relative error %.3g" % err[ok].max())

    signal = np.abs(T.ir_blackbody_signal(s, g))
    g_true = s.const("ir_gain")
    rel = np.abs(line_gain - g_true) / np.abs(g_true)
    if not (np.array_equal(line_gain == FILL, popped) and (rel[ok] <= (1.5 / signal)[ok]).all()):
        failures.append("line gains: largest relative error %.3g (allowed %.3g), %d fill values" %
                        (rel[ok].max(), (1.5 / signal).min(), (line_gain == FILL).sum()))

    tol = T.ir_tolerance(s, g)
    diff = np.abs(r_granule - lbb)
    if not (np.array_equal(r_granule == FILL, np.zeros_like(popped)) and (diff <= tol[None, :]).all()):
        failures.append("granule gain: blackbody radiance off by up to %.3g of the tolerance" % (diff / tol).max())
    rel = np.abs(granule_gain - g_true) / np.abs(g_true)
    if not (rel <= 1.0 / signal.min(axis=0)).all():
        failures.append("granule gains: largest relative error %.3g" % rel.max())
    print("blackbody radiance with the granule gain: largest error %.2f of the tolerance" % (diff / tol).max())

    if failures:
        print("\n".join(failures))
        return 1
    print("blackbody identity checked")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3])))
