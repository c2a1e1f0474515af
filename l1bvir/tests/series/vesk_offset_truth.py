"""Checks the space-view offsets of one granule of a series against the radiometric model's
truth (tests/l1b_truth.py reads it).

    vesk_offset_truth.py DUMP WORK GRANULE

DUMP holds what the offsets step left (vesk_offset_series_test.cpp writes it): offsets
(lines, 2, 2378) at space views 1 and 4, their times, CalFlag (lines, 2378), the counters
PopCount, DCR_scan and the number of restores, and the space-view signal statistics
(4, 2378, [num_in, num_lo, num_hi, num_bad, min, max, mean, dev]). WORK is the series' work
folder. Prints "offsets checked" and exits 0 when everything holds, else lists what failed
and exits 1.

What must hold:
- the offsets equal the true offsets at the times of space views 1 and 4 within half a
  count (the space views are whole counts; the median and the straight-line fit keep that
  bound while the true offset is near a straight line over the fit's ten lines), and within
  one count where the fit window holds a DC restore (its step is estimated from two fits
  each within half a count); at the line of a pop, whose step falls inside the scene, both
  offsets hold the level before the pop;
- CalFlag is set only where an event was injected: the pop bit at the pop's line in its
  channels, the DC-restore bit at the restore's line in the restore's channels, the moon bit
  in every channel of the two lines whose eight space views include the moon's view;
- PopCount counts the pop's channels, DCR_scan is the line after the restore (1-based);
- the space-view signal statistics hold count - offset interpolated in time, from the
  truth's counts, over every line but the moon's view and view 1 of a DC-restore line in its
  channels, with the fill value at the pop's line in its channels.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests"))
import l1b_truth as T  # noqa: E402

CH = 2378
POP, DCR, MOON = 0x10, 0x08, 0x04
HALF = 0.5 + 0.01    # half a count; the rest is the curvature of the true offset and float32
STEP = 1.0 + 0.01    # within the fit window of a DC restore


def main(dump, work, number):
    s = T.series(work)
    g = s.granule(number)
    load = lambda name: np.load(os.path.join(dump, name + ".npy"))
    off, times, flags, counters, stats = (load(n) for n in
                                          ("offsets", "offset_times", "calflag", "counters", "space_signals"))
    view_off = g["ir_view_offset"].astype(float)
    view_time = g["ir_view_time"]
    counts = g["ir_view_counts"].astype(float)
    lines = view_time.shape[0]
    failures = []

    def expect(ok, text):
        if not ok:
            failures.append(text)

    expect(off.shape == (lines, 2, CH), f"offsets of {off.shape[0]} lines, the truth has {lines}")
    expect(np.array_equal(times[:, 0], view_time[:, 0]) and np.array_equal(times[:, 1], view_time[:, 3]),
           "the offsets' records do not carry the times of space views 1 and 4")

    pop, dcr, moon = (s.event(n) for n in ("pop", "dcr", "moon"))
    pop = pop if pop and pop["granule"] == g.k else None
    dcr = dcr if dcr and dcr["granule"] == g.k else None
    moon = moon if moon and moon["granule"] == g.k else None

    # Offsets against the truth.
    tol = np.full((lines, CH), HALF)
    truth = np.stack([view_off[:, 0, :], view_off[:, 3, :]], axis=1)
    if dcr:
        r = 3 * dcr["restore_ss"] + dcr["restore_scan"]
        tol[max(r - 5, 0):r + 5, dcr["first"]:dcr["last"] + 1] = STEP
    if pop:
        p = 3 * pop["ss"] + pop["scan"]
        # The pop steps inside the line's scene: set 1 keeps the level before it.
        truth[p, 1, pop["first"]:pop["last"] + 1] = view_off[p, 0, pop["first"]:pop["last"] + 1]
    err = np.abs(off - truth)
    bad = np.argwhere(err > tol[:, None, :])
    for line, st, ch in bad[:10]:
        failures.append(f"line {line} set {st} channel {ch}: offset {off[line, st, ch]:.4f}, "
                        f"true {truth[line, st, ch]:.4f}")
    if len(bad) > 10:
        failures.append(f"... {len(bad)} offsets out of tolerance")
    print(f"largest offset error {err.max():.4f} counts; outside the restore's window "
          f"{np.where(tol[:, None, :] == HALF, err, 0).max():.4f}")

    # Flags only at the events.
    want = np.zeros((lines, CH), np.uint8)
    if pop:
        want[3 * pop["ss"] + pop["scan"], pop["first"]:pop["last"] + 1] |= POP
    if dcr:
        want[3 * dcr["restore_ss"] + dcr["restore_scan"], dcr["first"]:dcr["last"] + 1] |= DCR
    moon_line = 3 * moon["ss"] + moon["scan"] if moon else -1
    if moon:
        # A view of 1-2 is also the next-line view of the line before; one of 3-4 the
        # previous-line view of the line after.
        other = moon_line - 1 if moon["view"] < 2 else moon_line + 1
        for line in (moon_line, other):
            if 0 <= line < lines:
                want[line, :] |= MOON
    diff = np.argwhere(flags != want)
    for line, ch in diff[:10]:
        failures.append(f"CalFlag line {line} channel {ch}: {flags[line, ch]:#04x}, expected {want[line, ch]:#04x}")
    if len(diff) > 10:
        failures.append(f"... {len(diff)} CalFlag values differ")
    pop_count = (pop["last"] - pop["first"] + 1) if pop else 0
    dcr_scan = 3 * dcr["restore_ss"] + dcr["restore_scan"] + 1 if dcr else 0
    expect(counters[0] == pop_count, f"PopCount {counters[0]}, expected {pop_count}")
    expect(counters[1] == dcr_scan, f"DCR_scan {counters[1]}, expected {dcr_scan}")
    expect(counters[2] == (1 if dcr else 0), f"{counters[2]} DC restores seen")

    # Space-view signal statistics from the truth's counts and the offsets.
    t1, t4 = view_time[:, 0:1], view_time[:, 3:4]
    w = (view_time[:, :4] - t1) / (t4 - t1)                                # (lines, 4)
    interp = (1.0 - w)[:, :, None] * off[:, 0:1, :] + w[:, :, None] * off[:, 1:2, :]
    signal = counts[:, :4, :] - interp                                     # (lines, 4, CH)
    used = np.ones((lines, 4, CH), bool)
    filled = np.zeros((lines, 4, CH), bool)
    if moon:
        used[moon_line, moon["view"], :] = False
    if dcr:
        used[3 * dcr["restore_ss"] + dcr["restore_scan"], 0, dcr["first"]:dcr["last"] + 1] = False
    if pop:
        filled[3 * pop["ss"] + pop["scan"], :, pop["first"]:pop["last"] + 1] = True
    good = used & ~filled
    for v in range(4):
        n_in, n_lo, n_hi, n_bad, mn, mx, mean = (stats[v, :, i] for i in range(7))
        gv = good[:, v, :]
        sig = np.where(gv, signal[:, v, :], np.nan)
        exp_n = gv.sum(axis=0)
        exp_bad = (used[:, v, :] & filled[:, v, :]).sum(axis=0)
        checks = [("num_in", n_in, exp_n, 0), ("num_lo", n_lo, 0, 0), ("num_hi", n_hi, 0, 0),
                  ("num_bad", n_bad, exp_bad, 0), ("min", mn, np.nanmin(sig, axis=0), 1e-3),
                  ("max", mx, np.nanmax(sig, axis=0), 1e-3), ("mean", mean, np.nanmean(sig, axis=0), 1e-4)]
        for name, got, exp, atol in checks:
            wrong = np.flatnonzero(np.abs(got - exp) > atol)
            if wrong.size:
                c = wrong[0]
                e = exp if np.isscalar(exp) else exp[c]
                failures.append(f"space view {v + 1} {name}: channel {c} {got[c]}, expected {e} "
                                f"({wrong.size} channels)")
        expect(np.all(np.abs(np.nan_to_num(sig)) <= HALF + STEP),
               f"space view {v + 1}: a signal beyond a count and a half")

    if failures:
        print("\n".join(failures))
        return 1
    print("offsets checked")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3])))
