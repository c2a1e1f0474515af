#!/usr/bin/python3
"""Checks an engineering summary file (several HDF-EOS swaths) against an expectation list,
reading it with pyhdf and computing the granule statistics with numpy.

Usage: eng_archive_pyhdf.py FILE EXPECTATIONS.tsv

Expectation lines (tab-separated), each after the "swath" line it belongs to:
    swath   NAME                      a swath the file must hold (the file holds no other)
    dim     NAME SIZE                 the swath's dimensions, in definition order
    field   NAME TYPE DIM,DIM,...     every geolocation and data field of the swath
    values  NAME V,V,...              the field's values, flattened in storage order
    attr    NAME VALUE                a swath attribute and its value (text or number)
    list    NAME                      the next entry of the element list: the statistics
                                      swath "Sum_VESK_Eng" must hold, in list order, the
                                      name and the statistics of all values of fields of
                                      that name in the other swaths (a later entry of the
                                      same name gets none)
TYPE is the HDF name, e.g. DFNT_FLOAT32.

The swaths are found through the vgroups of the file (a vgroup of class "SWATH" holds the
"Geolocation Fields", "Data Fields" and "Swath Attributes" vgroups); a field is an SDS or,
along one dimension, a Vdata. Dimensions, number types and dimension lists come from the
swath's block of the structure text (StructMetadata). Prints one line per difference and a
summary; exit status 0 when there is none.
"""
import re
import sys

import numpy as np
from pyhdf.HDF import HDF, HC
from pyhdf.SD import SD
import pyhdf.V  # noqa: F401  (registers the vgroup interface)
import pyhdf.VS  # noqa: F401  (registers the vdata interface)

TYPES = {4: "DFNT_CHAR8", 5: "DFNT_FLOAT32", 6: "DFNT_FLOAT64", 20: "DFNT_INT8", 21: "DFNT_UINT8",
         22: "DFNT_INT16", 23: "DFNT_UINT16", 24: "DFNT_INT32", 25: "DFNT_UINT32"}
FILL = -9999.0
SUMMARY = "Sum_VESK_Eng"


def struct_metadata(sd):
    attrs = sd.attributes()
    parts = sorted((k for k in attrs if k.startswith("StructMetadata.")), key=lambda k: int(k.split(".")[1]))
    return "".join(attrs[k] for k in parts)


def parse_structure(text):
    """{swath: (dims [(name, size)], fields {name: (type, dimlist)})}"""
    out = {}
    for block in re.split(r"\bGROUP=SWATH_\d+", text)[1:]:
        block = re.split(r"\bEND_GROUP=SWATH_\d+", block)[0]
        name = re.search(r'SwathName="([^"]+)"', block).group(1)
        dims = [(n, int(s)) for n, s in re.findall(r'DimensionName="([^"]+)"\s+Size=(-?\d+)', block)]
        fields = {}
        for kind in ("GeoField", "DataField"):
            for m in re.finditer(r'%sName="([^"]+)"\s+DataType=(\w+)\s+DimList=\(([^)]*)\)' % kind, block):
                fields[m.group(1)] = (m.group(2), tuple(d.strip('"') for d in m.group(3).split(",")))
        out[name] = (dims, fields)
    return out


def read_swaths(path):
    """{swath: ({field: (type, shape, array)}, {attribute: (type, value)})} from the objects."""
    hdf = HDF(path, HC.READ)
    sd = SD(path)
    vs = hdf.vstart()
    vg_if = hdf.vgstart()
    swaths = {}
    ref = -1
    groups = {}
    while True:
        try:
            ref = vg_if.getid(ref)
        except Exception:
            break
        vg = vg_if.attach(ref)
        groups[ref] = (vg._name, vg._class, vg.tagrefs())
        vg.detach()
    for ref, (name, cls, members) in groups.items():
        if cls != "SWATH":
            continue
        fields, attrs = {}, {}
        for tag, child in members:
            if tag != HC.DFTAG_VG or child not in groups:
                continue
            gname, _, items = groups[child]
            for itag, iref in items:
                if itag == HC.DFTAG_NDG or itag == 720:
                    sds = sd.select(sd.reftoindex(iref))
                    sname, rank, shape, stype, _ = sds.info()
                    shape = tuple(shape) if isinstance(shape, list) else (shape,)
                    fields[sname] = (TYPES.get(stype), shape, np.asarray(sds.get()))
                    sds.endaccess()
                elif itag == HC.DFTAG_VH:
                    vd = vs.attach(iref)
                    vname = vd._name
                    nrec = vd.inquire()[0]
                    fi = vd.fieldinfo()[0]
                    data = vd.read(nrec) if nrec > 0 else []
                    vd.detach()
                    if gname == "Swath Attributes":
                        attrs[vname] = (TYPES.get(fi[1]), data[0][0] if data else None)
                    else:
                        arr = np.asarray([r[0] if fi[2] == 1 else r for r in data])
                        shape = (nrec,) if fi[2] == 1 else (nrec, fi[2])
                        fields[vname] = (TYPES.get(fi[1]), shape, arr)
        swaths[name] = (fields, attrs)
    vs.end()
    vg_if.end()
    hdf.close()
    sd.end()
    return swaths


def stats(values):
    v = np.asarray(values, dtype=np.float64)
    bad = (v == FILL) | np.isnan(v)
    good = v[~bad]
    n = good.size
    if n == 0:
        return FILL, FILL, FILL, FILL, 0, int(bad.sum())
    mn, mx, mean = good.min(), good.max(), good.mean()
    dev = good.std(ddof=1) if n > 1 and mx != mn else 0.0
    return mn, mx, mean, dev, n, int(bad.sum())


def text(chars):
    """A zero-filled character row (bytes, texts or codes) as a text up to its first zero."""
    out = ""
    for c in chars:
        c = c.decode("latin-1") if isinstance(c, bytes) else chr(int(c)) if not isinstance(c, str) else c
        if c in ("", "\0"):
            break
        out += c
    return out


def close(a, b, rtol, atol=0.0):
    return abs(float(a) - float(b)) <= atol + rtol * max(abs(float(a)), abs(float(b)))


def main():
    path, expect_path = sys.argv[1], sys.argv[2]
    problems = []
    expected = {}
    order = []
    current = None
    listed = []
    for line in open(expect_path, encoding="utf-8"):
        c = line.rstrip("\n").split("\t")
        if c[0] == "swath":
            current = c[1]
            order.append(current)
            expected[current] = {"dims": [], "fields": {}, "values": {}, "attrs": {}}
        elif c[0] == "dim":
            expected[current]["dims"].append((c[1], int(c[2])))
        elif c[0] == "field":
            expected[current]["fields"][c[1]] = (c[2], tuple(c[3].split(",")))
        elif c[0] == "values":
            expected[current]["values"][c[1]] = np.array([float(x) for x in c[2].split(",")] if c[2] else [])
        elif c[0] == "attr":
            expected[current]["attrs"][c[1]] = c[2]
        elif c[0] == "list":
            listed.append(c[1])

    sd = SD(path)
    structure = parse_structure(struct_metadata(sd))
    sd.end()
    stored = read_swaths(path)

    if sorted(structure) != sorted(order):
        problems.append(f"swaths {sorted(structure)}, expected {sorted(order)}")
    if sorted(stored) != sorted(structure):
        problems.append(f"swath vgroups {sorted(stored)} differ from the structure {sorted(structure)}")

    for swath in order:
        if swath not in structure or swath not in stored:
            continue
        exp = expected[swath]
        dims, fields = structure[swath]
        objs, attrs = stored[swath]
        if dims != exp["dims"]:
            problems.append(f"{swath}: dimensions {dims}, expected {exp['dims']}")
        dim_size = dict(dims)
        for name in sorted(set(fields) | set(exp["fields"])):
            if name not in fields:
                problems.append(f"{swath}: field {name} missing")
                continue
            if name not in exp["fields"]:
                problems.append(f"{swath}: field {name} not expected")
                continue
            if fields[name] != exp["fields"][name]:
                problems.append(f"{swath}: field {name} is {fields[name]}, expected {exp['fields'][name]}")
            if name not in objs:
                problems.append(f"{swath}: field {name} has no stored object")
                continue
            typ, shape, _ = objs[name]
            want_shape = tuple(dim_size.get(d, -1) for d in fields[name][1])
            if typ != fields[name][0] or shape != want_shape:
                problems.append(f"{swath}: stored {name} is {typ} {shape}, structure says {fields[name][0]} {want_shape}")
        for name, want in exp["values"].items():
            if name not in objs:
                continue
            typ, _, arr = objs[name]
            got = arr.astype(np.float64).ravel()
            if typ == "DFNT_FLOAT32":
                want = want.astype(np.float32).astype(np.float64)
            if got.shape != want.shape or not np.array_equal(got, want):
                bad = np.nonzero(got != want)[0][:3] if got.shape == want.shape else []
                problems.append(f"{swath}: values of {name} differ (sizes {got.size}/{want.size}, first at {list(bad)}: "
                                f"{[got[i] for i in bad]} vs {[want[i] for i in bad]})")
        for name, want in exp["attrs"].items():
            if name not in attrs:
                problems.append(f"{swath}: attribute {name} missing")
                continue
            typ, got = attrs[name]
            if typ == "DFNT_CHAR8":
                got = got.rstrip("\0") if isinstance(got, str) else ""
                if got != want:
                    problems.append(f"{swath}: attribute {name} = {got!r}, expected {want!r}")
            elif float(got) != float(want):
                problems.append(f"{swath}: attribute {name} = {got}, expected {want}")

    # Statistics: every value of each listed name in the format swaths, by numpy.
    if SUMMARY in stored and listed:
        objs = stored[SUMMARY][0]
        names = [text(row) for row in objs["mnemonic"][2].reshape(len(listed), -1)] if "mnemonic" in objs else []
        if names != listed:
            problems.append(f"mnemonic {names}, expected {listed}")
        for k, name in enumerate(listed):
            values = []
            # Values go to the first entry of a name only.
            for swath, (fields, _) in stored.items() if name not in listed[:k] else ():
                if swath != SUMMARY and name in fields:
                    values.extend(fields[name][2].astype(np.float64).ravel().tolist())
            mn, mx, mean, dev, n, nbad = stats(values)
            got = {key: objs[key][2].ravel()[k] for key in ("min", "max", "mean", "dev", "num", "num_bad") if key in objs}
            want = {"min": mn, "max": mx, "mean": mean, "dev": dev, "num": n, "num_bad": nbad}
            for key, w in want.items():
                if key not in got:
                    problems.append(f"statistics field {key} missing")
                    continue
                tol = {"min": 0.0, "max": 0.0, "mean": 2e-7, "dev": 1e-5}.get(key, 0.0)
                if key in ("min", "max") and w != FILL:
                    w = float(np.float32(w))
                if not close(got[key], w, tol, 1e-12 if key == "dev" else 0.0):
                    problems.append(f"{name}: {key} {got[key]!r}, numpy gives {w!r} (from {len(values)} values)")
            print(f"stat\t{name}\t{mn}\t{mx}\t{mean}\t{dev}\t{n}\t{nbad}")

    for p in problems:
        print(p)
    print(f"{len(stored)} swaths, {len(listed)} listed elements, {len(problems)} differences")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
