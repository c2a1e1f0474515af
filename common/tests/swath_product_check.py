#!/usr/bin/python3
"""Independent check of a swath product written by our swath writer, read with pyhdf.

Usage: swath_product_check.py <product.hdf> <expectation.json>

The expectation file lists what the product tables define (swath name, dimensions,
geolocation and data fields with their number types and dimension lists, attributes) and,
for each field, the seed of the generator that filled the program records:
    v = seed*1000 + line*37 + footprint*11 + element*3
stored as the field's type (integers wrap, floats v*0.25, characters 'a' + v % 26), with
line 1-based (0 for per-granule values), footprint the 0-based cross-track or calibration
position and element the flattened index over the extra dimensions.

The product is read through the HDF4 interfaces only: the structural metadata text, the
SD interface for fields of rank 2 and more, the VS interface for rank-1 fields and for the
swath attributes, the V interface to find them under the swath's vgroups.
Prints one line per problem and exits 1 when there is any.
"""
import json
import re
import sys

import numpy as np
from pyhdf.HDF import HDF, HC
from pyhdf.SD import SD, SDC
import pyhdf.V  # noqa: F401  (HDF.vgstart needs it loaded)
import pyhdf.VS  # noqa: F401  (HDF.vstart needs it loaded)

NT = {4: "DFNT_CHAR8", 5: "DFNT_FLOAT32", 6: "DFNT_FLOAT64", 20: "DFNT_INT8", 21: "DFNT_UINT8",
      22: "DFNT_INT16", 23: "DFNT_UINT16", 24: "DFNT_INT32", 25: "DFNT_UINT32"}
DTYPE = {4: np.uint8, 5: np.float32, 6: np.float64, 20: np.int8, 21: np.uint8, 22: np.int16,
         23: np.uint16, 24: np.int32, 25: np.uint32}

problems = []


def problem(text):
    problems.append(text)


def generated(seed, shape, type_code, leading):
    """Values of a field of the given shape; `leading` is how many leading dimensions are
    (line, footprint) indexes: 2 for full-swath and calibration fields, 1 along-track, 0
    per granule."""
    shape = tuple(shape)
    idx = np.indices(shape, dtype=np.int64) if shape else np.zeros((0,), dtype=np.int64)
    line = np.zeros(shape, dtype=np.int64)
    foot = np.zeros(shape, dtype=np.int64)
    if leading >= 1:
        line = idx[0] + 1
    if leading >= 2:
        foot = idx[1]
    extra_shape = shape[leading:]
    elem = np.zeros(shape, dtype=np.int64)
    if extra_shape:
        stride = 1
        for axis in range(len(shape) - 1, leading - 1, -1):
            elem = elem + idx[axis] * stride
            stride *= shape[axis]
    v = seed * 1000 + line * 37 + foot * 11 + elem * 3
    if type_code == 4:
        return (ord("a") + v % 26).astype(np.uint8)
    if type_code in (5, 6):
        return (v.astype(np.float64) * 0.25).astype(DTYPE[type_code])
    return v.astype(DTYPE[type_code])


def parse_struct_metadata(text):
    """Dimensions, geolocation fields and data fields of the first swath."""
    def objects(group):
        m = re.search(r"GROUP=%s\n(.*?)\n\t\tEND_GROUP=%s" % (group, group), text, re.S)
        if not m:
            return []
        return re.findall(r"OBJECT=\w+\n(.*?)END_OBJECT", m.group(1), re.S)

    def value(obj, key):
        m = re.search(r"\b%s=(.*)" % key, obj)
        return m.group(1).strip() if m else None

    swath = re.search(r'SwathName="([^"]*)"', text)
    dims = []
    for o in objects("Dimension"):
        dims.append((value(o, "DimensionName").strip('"'), int(value(o, "Size"))))
    fields = {}
    for group in ("GeoField", "DataField"):
        for o in objects(group):
            name = value(o, group + "Name").strip('"')
            dimlist = [d.strip('"') for d in value(o, "DimList").strip("()").split(",")]
            fields[name] = (group, value(o, "DataType"), dimlist)
    return (swath.group(1) if swath else None), dims, fields


def vgroup_members(hdf, name, cls=None):
    """(tag, ref) members of the first vgroup with this name (and class)."""
    v = hdf.vgstart()
    ref = -1
    try:
        while True:
            try:
                ref = v.getid(ref)
            except Exception:
                return None
            vg = v.attach(ref)
            if vg._name == name and (cls is None or vg._class == cls):
                members = vg.tagrefs()
                vg.detach()
                return members
            vg.detach()
    finally:
        v.end()


def main():
    path, expect_path = sys.argv[1], sys.argv[2]
    with open(expect_path) as f:
        exp = json.load(f)
    sd = SD(path, SDC.READ)
    hdf = HDF(path, HC.READ)
    vs = hdf.vstart()

    # Structure: the tables, exactly.
    swath, dims, fields = parse_struct_metadata(sd.attributes()["StructMetadata.0"])
    if swath != exp["swath"]:
        problem("swath name %r, expected %r" % (swath, exp["swath"]))
    want_dims = [(d[0], d[1]) for d in exp["dims"]]
    if sorted(set(dims)) != sorted(set(want_dims)):
        problem("dimensions %s, expected %s" % (dims, want_dims))
    want_fields = {f["name"]: ("GeoField" if f["geo"] else "DataField", NT[f["type"]], f["dims"])
                   for f in exp["fields"]}
    for name in sorted(set(fields) | set(want_fields)):
        if fields.get(name) != want_fields.get(name):
            problem("field %s: file %s, tables %s" % (name, fields.get(name), want_fields.get(name)))

    # Data: every field, through SD (rank >= 2) or VS (rank 1).
    members = []
    for group in ("Geolocation Fields", "Data Fields"):
        members += vgroup_members(hdf, group, "SWATH Vgroup") or []
    found = {}
    for tag, ref in members:
        if tag == HC.DFTAG_NDG:
            sds = sd.select(sd.reftoindex(ref))
            name, rank, shape, type_code, _ = sds.info()
            found[name] = (type_code, np.array(sds.get()))
            sds.endaccess()
        elif tag == HC.DFTAG_VH:
            vd = vs.attach(ref)
            name = vd._name
            info = vd.fieldinfo()
            type_code = info[0][1]
            rows = vd.read(vd._nrecs)
            vd.detach()
            found[name] = (type_code, np.array([r[0] if len(r) == 1 else r for r in rows]))
    for f in exp["fields"]:
        name = f["name"]
        if name not in found:
            problem("field %s not found through SD or VS" % name)
            continue
        type_code, data = found[name]
        if type_code != f["type"]:
            problem("field %s has number type %d, expected %d" % (name, type_code, f["type"]))
        want = generated(f["seed"], f["shape"], f["type"], f["leading"])
        if f["type"] == 4 and data.dtype.kind in "SU":
            data = np.frombuffer(b"".join(x.encode("latin-1") if isinstance(x, str) else bytes(x)
                                          for x in data.ravel()), dtype=np.uint8)
        data = np.asarray(data).reshape(want.shape) if data.size == want.size else data
        if data.shape != want.shape:
            problem("field %s has shape %s, expected %s" % (name, data.shape, want.shape))
        elif not np.array_equal(data.astype(want.dtype), want):
            bad = np.argwhere(data.astype(want.dtype) != want)[0]
            problem("field %s differs first at %s: %r, expected %r"
                    % (name, tuple(bad), data[tuple(bad)], want[tuple(bad)]))
    print("checked %d fields" % len(exp["fields"]))

    # Attributes of the swath: vdatas of class Attr0.0 in its "Swath Attributes" vgroup.
    attrs = {}
    for tag, ref in vgroup_members(hdf, "Swath Attributes", "SWATH Vgroup") or []:
        if tag != HC.DFTAG_VH:
            continue
        vd = vs.attach(ref)
        name = vd._name
        info = vd.fieldinfo()[0]
        type_code, order = info[1], info[2]
        row = vd.read(1)[0][0]
        vd.detach()
        attrs[name] = (type_code, row, order)
    want_attrs = {a["name"]: a for a in exp["attributes"]}
    if sorted(attrs) != sorted(want_attrs):
        problem("attributes %s, expected %s" % (sorted(attrs), sorted(want_attrs)))
    for name, a in want_attrs.items():
        if name not in attrs:
            continue
        type_code, value, order = attrs[name]
        if type_code != a["type"]:
            problem("attribute %s has number type %d, expected %d" % (name, type_code, a["type"]))
        if a["type"] == 4:
            # pyhdf hands the characters over without the terminator; the stored count
            # shows whether it was written.
            text = value if isinstance(value, str) else "".join(map(chr, value))
            if text.rstrip("\0") != a["text"] or order != len(a["text"]) + 1:
                problem("attribute %s is %r (%d characters stored), expected %r and its terminator"
                        % (name, text, order, a["text"]))
            continue
        got = value[0] if isinstance(value, (list, tuple)) else value
        if "value" in a:
            want = np.array(a["value"]).astype(DTYPE[a["type"]])
        else:
            want = generated(a["seed"], (), a["type"], 0)
        if np.asarray(got).astype(DTYPE[a["type"]]) != want:
            problem("attribute %s is %r, expected %r" % (name, got, want))
    print("checked %d attributes" % len(want_attrs))

    vs.end()
    hdf.close()
    sd.end()
    for p in problems:
        print("PROBLEM: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
