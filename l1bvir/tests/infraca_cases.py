#!/usr/bin/python3
"""infraca on a short synthetic series of its own (granules 240, 1 and 2 of four scan sets,
infrared only: granulesynth, then unpacka on each), run on the middle granule with edited
copies of its level-1A products, checked with pyhdf and numpy.

    infraca_cases.py BUILD OUT

Cases:
- as made: every footprint processed, "Passed", the radiances those of the scene;
- one footprint in each of the states 1, 2 and 3: counted as special, bad and missing,
  "Suspect"; every radiance of the three -9999; with "AllSpecial" the special footprint keeps
  its calibrated radiances, with "AllBad" the bad one stays -9999;
- every footprint special: no processed data, "Failed" (although the share of processed and
  special data would pass);
- the granule's science product missing from the run (another granule's in its place): the
  run ends with its message and writes no product;
- granules of fill: counts that cannot be read, a nonlinearity of 500 for every channel (its
  radiances beyond any scene's), every blackbody-thermometer weight 0: no footprint without a
  calibrated radiance counts as processed, "Failed", and the one summary line of the granule
  says how many radiances are fill and why;
- the calibration product's header saying 0 scan sets: error 98307615, one scan set (three
  lines) written and calibrated as the scene.

Prints one line per check ("ok ..." or "FAIL ...") and exits 1 when any check failed.
"""
import os
import shutil
import subprocess
import sys

import numpy as np
from pyhdf.HDF import HDF, HC
from pyhdf.SD import SD, SDC
import pyhdf.VS  # noqa: F401 (vstart)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests"))
sys.path.insert(0, HERE)
import l1b_truth as T  # noqa: E402
from infraca_runs import FILL, check, edited_values, failures, logged, run, sds, swath_attrs  # noqa: E402
from lumica_series import read_granule_txt  # noqa: E402

def make_series(build, src, out):
    """The short series; returns the work folder."""
    work = os.path.join(out, "work")
    shutil.rmtree(out, ignore_errors=True)
    subprocess.run([os.path.join(build, "tools", "granulesynth"), "--work", work, "--products", out, "--data",
                    os.path.join(src, "data"), "--granules", "3", "--scansets", "4", "--groups", "1", "--start",
                    "2003-06-15T23:59:34Z", "--granule", "240"], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, PGSMSG=os.path.join(build, "msg"))
    for g in ("g240", "g001", "g002"):
        env["PGS_PC_INFO_FILE"] = os.path.join(work, g, "vesk.pcf")
        subprocess.run([os.path.join(build, "l1a", "unpacka")], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return work


def edited_states(src_path, dst_path, edit):
    """A copy of a level-1A science product whose footprint states `edit` changes."""
    shutil.copyfile(src_path, dst_path)
    sd = SD(dst_path, SDC.WRITE)
    sds_state = sd.select("state")
    state = sds_state.get()
    edit(state)
    sds_state[:] = state
    sds_state.endaccess()
    sd.end()
    return dst_path


def edited_counts(src_path, dst_path, value):
    """A copy of a level-1A science product whose every count is `value`."""
    shutil.copyfile(src_path, dst_path)
    sd = SD(dst_path, SDC.WRITE)
    counts = sd.select("counts")
    data = counts.get()
    data[...] = value
    counts[:] = data
    counts.endaccess()
    sd.end()
    return dst_path


def with_scansets(src_path, dst_path, value):
    """A copy of a level-1A product whose granule attribute num_scansets says `value`."""
    shutil.copyfile(src_path, dst_path)
    hdf = HDF(dst_path, HC.WRITE)
    vs = hdf.vstart()
    vd = vs.attach("num_scansets", 1)
    vd.seek(0)
    vd.write([[value]])
    vd.detach()
    vs.end()
    hdf.close()
    return dst_path


def main():
    build, out = sys.argv[1], sys.argv[2]
    src = os.path.dirname(os.path.dirname(HERE))
    work = make_series(build, src, os.path.join(out, "series"))
    s = T.series(work)
    g = T.granule(s, 1)
    keys, products = read_granule_txt(g.folder)
    template = os.path.join(g.folder, "infraca.pcf")
    # The middle granule's products are version 2 of their identifiers.
    sci_key, cal_key = (7121, 2), (7111, 2)
    truth = T.ir_radiance(s, g)
    tol = T.ir_tolerance(s, g)

    def within_truth(rad, lines, footprints):
        return (np.abs(rad[lines][:, footprints] - truth[lines][:, footprints]) <= tol).all()

    def case(name, options=None, inputs=None, supports=None):
        d = os.path.join(out, name)
        rc, log = run(build, template, d, options, inputs, supports=supports)
        sci = os.path.join(d, "L1B_VESK_Science.hdf")
        ok = check(rc == 0 and os.path.exists(sci) and os.path.exists(os.path.join(d, "L1B_VESK_QA.hdf")),
                   "%s: status 0 and both products" % name)
        return (sds(sci, "radiances"), sds(sci, "state"), swath_attrs(sci), log) if ok else (None, None, {}, log)

    # As made.
    rad, state, a, _ = case("as-made")
    if rad is not None:
        check(a.get("NumProcessData") == 1080 and a.get("AutomaticQAFlag") == "Passed", "as made: \"Passed\"")
        check(within_truth(rad, slice(None), slice(None)), "as made: every radiance that of the scene")

    # One footprint in each of the states 1, 2 and 3.
    special, bad, missing = (2, 10), (5, 20), (7, 30)

    def three_states(st):
        st[special], st[bad], st[missing] = 1, 2, 3

    states = {sci_key: edited_states(products[7121], os.path.join(out, "sci_states.hdf"), three_states)}
    for options in (None, "AllSpecial", "AllBad"):
        label = "states 1, 2, 3%s" % (" with \"%s\"" % options if options else "")
        rad, state, a, _ = case("states-%s" % (options or "default"), options, states)
        if rad is None:
            continue
        check(state[special] == 1 and state[bad] == 2 and state[missing] == 3, "%s: the states as level 1A" % label)
        check(a.get("NumSpecialData") == 1 and a.get("NumBadData") == 1 and a.get("NumMissingData") == 1 and
              a.get("NumProcessData") == 1077 and a.get("AutomaticQAFlag") == "Suspect", "%s: counted, \"Suspect\"" % label)
        check((rad[bad] == FILL).all() and (rad[missing] == FILL).all(), "%s: bad and missing footprints -9999" % label)
        if options == "AllSpecial":
            check(within_truth(rad, [special[0]], [special[1]]), "%s: the special footprint keeps its radiances" % label)
        else:
            check((rad[special] == FILL).all(), "%s: the special footprint -9999" % label)
        others = np.ones(state.shape, bool)
        for fp in (special, bad, missing):
            others[fp] = False
        check((np.abs(rad - truth) <= tol)[others].all(), "%s: every other footprint calibrated" % label)

    # Every footprint special.
    def all_special(st):
        st[...] = 1

    inputs = {sci_key: edited_states(products[7121], os.path.join(out, "sci_special.hdf"), all_special)}
    rad, state, a, _ = case("all-special", None, inputs)
    if rad is not None:
        check(a.get("NumProcessData") == 0 and a.get("NumSpecialData") == 1080 and a.get("AutomaticQAFlag") == "Failed",
              "every footprint special: \"Failed\"")
        check((rad == FILL).all(), "every footprint special: no radiance")

    # The science product of another granule in place of the granule's own: nothing of the
    # granule can be calibrated.
    inputs = {sci_key: products[7121].replace("g001", "g002")}
    d = os.path.join(out, "science-missing")
    rc, log = run(build, template, d, "FullPrecision", inputs)
    check(rc == 1 and len(logged(log, "L1B_MAIN_NO_SCIENCE")) == 1 and
          not os.path.exists(os.path.join(d, "L1B_VESK_Science.hdf")),
          "science product of another granule: the run ends with its message, no product")

    # Granules of fill: never "Passed", and the summary line says why.
    level1b = os.path.join(work, "level1b")
    fill_cases = [
        ("counts-unreadable", {sci_key: edited_counts(products[7121], os.path.join(out, "sci_counts.hdf"), 65534)},
         None, "of invalid counts"),
        ("nonlinearity-500", None,
         {3011: edited_values(os.path.join(level1b, "ir_nonlinearity_3011.txt"), os.path.join(out, "a2_500.txt"),
                              0, 2378, "500")}, "beyond the radiance of a 1000 K black body"),
        ("bb-weights-0", None,
         {3005: edited_values(os.path.join(level1b, "ir_calibration_3005.txt"), os.path.join(out, "weights_0.txt"),
                              2378, 4 * 17, "0")}, "without offset or gain"),
    ]
    for name, inputs, supports, reason in fill_cases:
        rad, state, a, log = case(name, "FullPrecision", inputs, supports)
        if rad is None:
            continue
        calibrated = (rad != FILL) & (state[..., None] <= 1)
        summary = logged(log, "QS_FILL_SUMMARY")
        print("     %s: %s, %d of %d radiances calibrated; %s" % (name, a.get("AutomaticQAFlag"), calibrated.sum(),
                                                                  rad.size, summary[0] if summary else "no summary"))
        check(a.get("AutomaticQAFlag") == "Failed", "%s: \"Failed\"" % name)
        check(len(summary) == 1 and "Granule 1 " in summary[0] and "of 2568240 radiances are fill" in summary[0],
              "%s: one summary line of the fill radiances" % name)
        check(len(summary) == 1 and reason in summary[0], "%s: the summary names the reason (%s)" % (name, reason))
        if (rad == FILL).all():
            check(a.get("NumProcessData") == 0 and a.get("NumBadData") == 1080 and
                  "2568240 of 2568240 radiances are fill (2568240 %s" % reason in summary[0],
                  "%s: every footprint bad, every radiance fill %s" % (name, reason))

    # The calibration product's header says 0 scan sets.
    inputs = {cal_key: with_scansets(products[7111], os.path.join(out, "cal_zero.hdf"), 0)}
    rad, state, a, log = case("granule-size-0", "FullPrecision", inputs)
    if rad is not None:
        check(len(logged(log, "L1B_MAIN_GRANULE_SIZE")) == 1 and len(logged(log, "L1BVIR_CAL_NO_SCANSETS")) == 1,
              "granule size 0: reported (98307615)")
        check("98307615" in "".join(logged(log, "L1B_MAIN_GRANULE_SIZE")), "granule size 0: code 98307615")
        check(rad.shape[0] == 3 and a.get("num_scansets") == 1 and a.get("NumTotalData") == 270,
              "granule size 0: one scan set written")
        check(within_truth(rad, slice(0, 3), slice(None)), "granule size 0: its three lines calibrated as the scene")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
