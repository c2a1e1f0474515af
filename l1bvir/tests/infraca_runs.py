"""Runs of infraca on synthetic granules, and readers of its products (pyhdf), shared by the
infraca checks (infraca_series.py, infraca_cases.py).

A run's process-control file is made from the one granulesynth writes for the granule
(work/g<NNN>/infraca.pcf: the calibration products of the granule and its neighbours, the
granule's science product, the level-1B input files): the products and logs go to the run's
own folder, each level-1A input names its file as its attribute (where the inventory
metadata finds the input's metadata), run parameter 1071 carries the run options, and
inputs can be replaced by edited copies.
"""
import os
import re
import subprocess

import numpy as np
from pyhdf.HDF import HDF
from pyhdf.SD import SD
import pyhdf.VS  # noqa: F401 (vstart)

from lumica_series import swath_attrs  # noqa: F401 (re-exported for the checks)

FILL = -9999.0
# The checks that failed, in order.
failures = []


def check(ok, what):
    """Prints one line for a check ("ok ..." or "FAIL ...") and keeps the failures."""
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok

OUTPUT_NAMES = {7211: "L1B_VESK_Science.hdf", 7251: "L1B_VESK_QA.hdf"}
LOG_NAMES = {10100: "LogStatus", 10101: "LogReport", 10102: "LogUser"}


def write_pcf(template, out, options=None, inputs=None, params=None, supports=None):
    """The run's process-control file in `out`. `inputs` maps (lid, version) to the path that
    replaces that input, `supports` a support input's logical identifier to the path of its
    replacement; `params` maps run parameters to their text (replacing or adding)."""
    inputs = inputs or {}
    supports = supports or {}
    params = dict(params or {})
    if options is not None:
        params[1071] = options
    section = None
    lines = []
    for line in open(template):
        line = line.rstrip("\n")
        if line.startswith("?"):
            if section == "USER DEFINED RUNTIME PARAMETERS":
                lines.extend("%d|param|%s" % (k, v) for k, v in sorted(params.items()))
                params = {}
            section = line[1:].strip()
            lines.append(line)
            continue
        w = line.split("|")
        if line.startswith("#") or line.startswith("!") or len(w) < 3:
            lines.append(line)
            continue
        lid = int(w[0])
        if section == "PRODUCT INPUT FILES":
            version = int(w[-1])
            if (lid, version) in inputs:
                path = inputs[(lid, version)]
                w[1], w[2] = os.path.basename(path), os.path.dirname(path)
            w[5] = w[1]
        elif section == "SUPPORT INPUT FILES" and lid in supports:
            w[1], w[2] = os.path.basename(supports[lid]), os.path.dirname(supports[lid])
        elif section == "PRODUCT OUTPUT FILES" and lid in OUTPUT_NAMES:
            w[2] = out
        elif section == "SUPPORT OUTPUT FILES" and lid in LOG_NAMES:
            w[2] = out
        elif section == "USER DEFINED RUNTIME PARAMETERS" and lid in params:
            w[2] = params.pop(lid)
        lines.append("|".join(w))
    path = os.path.join(out, "infraca.pcf")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def run(build, template, out, options=None, inputs=None, params=None, supports=None):
    """Runs infraca into a fresh `out`; returns (exit status, status log text)."""
    os.makedirs(out, exist_ok=True)
    for name in list(OUTPUT_NAMES.values()) + list(LOG_NAMES.values()):
        if os.path.exists(os.path.join(out, name)):
            os.remove(os.path.join(out, name))
    pcf = write_pcf(template, out, options, inputs, params, supports)
    env = dict(os.environ, PGS_PC_INFO_FILE=pcf, PGSMSG=os.path.join(build, "msg"))
    rc = subprocess.run([os.path.join(build, "l1bvir", "infraca")], env=env, stdout=subprocess.DEVNULL).returncode
    log_path = os.path.join(out, "LogStatus")
    return rc, open(log_path).read() if os.path.exists(log_path) else ""


def edited_values(src_path, dst_path, first, count, value):
    """A copy of a positional parameter file (a 7-line header, '#' comments) whose values
    first .. first + count - 1 (0-based, in reading order) become `value`."""
    lines = open(src_path).read().split("\n")
    seen = 0
    for i, line in enumerate(lines):
        if i < 7 or line.lstrip().startswith("#") or not line.strip():
            continue
        words = line.split()
        for k in range(len(words)):
            if first <= seen < first + count:
                words[k] = value
            seen += 1
        lines[i] = " ".join(words)
    with open(dst_path, "w") as f:
        f.write("\n".join(lines))
    return dst_path


def logged(log, mnemonic):
    """Lines of the status log with the message mnemonic."""
    return [line for line in log.splitlines() if " %s " % mnemonic in line]


def sds(path, name):
    sd = SD(path)
    try:
        return sd.select(name).get()
    finally:
        sd.end()


def has_sds(path, name):
    sd = SD(path)
    try:
        return name in sd.datasets()
    finally:
        sd.end()


def vdata(path, name):
    """A field the swath holds as a table (one-dimensional fields, per line or per channel)."""
    hdf = HDF(path)
    vs = hdf.vstart()
    try:
        vd = vs.attach(name)
        try:
            return np.array(vd.read(vd.inquire()[0])).squeeze()
        finally:
            vd.detach()
    finally:
        vs.end()
        hdf.close()


def stats(path, name, members=("min", "max", "mean", "dev", "num_in", "num_lo", "num_hi", "num_bad", "max_track",
                               "max_xtrack", "min_track", "min_xtrack")):
    """The members of a statistics field (a per-granule record field): member -> array."""
    out = {}
    for m in members:
        full = "%s.%s" % (name, m)
        out[m] = sds(path, full) if has_sds(path, full) else vdata(path, full)
    return out


def core_metadata(path):
    sd = SD(path)
    try:
        return sd.attributes().get("coremetadata")
    finally:
        sd.end()


def psa(core, name):
    """The value text of product-specific attribute `name` in the inventory metadata, or None."""
    m = re.search(r'VALUE = "%s"\s*\n\s*END_OBJECT = ADDITIONALATTRIBUTENAME.*?PARAMETERVALUE.*?VALUE = "([^"]*)"'
                  % re.escape(name), core or "", re.S)
    return m.group(1) if m else None
