#!/usr/bin/env python3
"""Checks an HDF-EOS swath file against an expectation list, reading it with pyhdf.

Usage: unpacka_pyhdf.py FILE EXPECTATIONS.tsv

Expectation lines (tab-separated):
    swath      NAME
    dim        NAME SIZE                 dimensions in definition order (repeats allowed)
    field      NAME TYPE DIM,DIM,...     every geolocation and data field
    attr       NAME TYPE                 every swath attribute (SWATH_TITLE= included)
    value      NAME MIN MAX              all values of the field lie in [MIN, MAX]
    attrvalue  NAME VALUE                the attribute's value (text or number)
TYPE is the HDF name, e.g. DFNT_FLOAT32.

The file is read three ways: the swath structure text (StructMetadata) for the swath's
dimensions, fields, number types and dimension lists; the stored objects themselves (an SDS
for fields of two or more dimensions, a Vdata for fields along track) for their number type
and shape; and the attribute Vdatas of the "Swath Attributes" group. Prints one line per
difference and a summary; exit status 0 when there is none.
"""
import re
import sys

import numpy as np
from pyhdf.HDF import HDF
from pyhdf.SD import SD
import pyhdf.V  # noqa: F401  (registers the vgroup interface)
import pyhdf.VS  # noqa: F401  (registers the vdata interface)

TYPES = {4: "DFNT_CHAR8", 5: "DFNT_FLOAT32", 6: "DFNT_FLOAT64", 20: "DFNT_INT8", 21: "DFNT_UINT8",
         22: "DFNT_INT16", 23: "DFNT_UINT16", 24: "DFNT_INT32", 25: "DFNT_UINT32"}
VDATA_TAG = 1962


def struct_metadata(sd):
    attrs = sd.attributes()
    parts = sorted((k for k in attrs if k.startswith("StructMetadata.")), key=lambda k: int(k.split(".")[1]))
    return "".join(attrs[k] for k in parts)


def parse_structure(text):
    swath = re.search(r'SwathName="([^"]+)"', text).group(1)
    dims = re.findall(r'DimensionName="([^"]+)"\s+Size=(-?\d+)', text)
    fields = {}
    for kind in ("GeoField", "DataField"):
        for m in re.finditer(r'%sName="([^"]+)"\s+DataType=(\w+)\s+DimList=\(([^)]*)\)' % kind, text):
            fields[m.group(1)] = (m.group(2), tuple(d.strip('"') for d in m.group(3).split(",")))
    return swath, [(n, int(s)) for n, s in dims], fields


def main():
    path, expect_path = sys.argv[1], sys.argv[2]
    problems = []
    exp_dims, exp_fields, exp_attrs, exp_values, exp_attr_values = [], {}, {}, [], []
    exp_swath = None
    for line in open(expect_path, encoding="utf-8"):
        c = line.rstrip("\n").split("\t")
        if c[0] == "swath":
            exp_swath = c[1]
        elif c[0] == "dim":
            exp_dims.append((c[1], int(c[2])))
        elif c[0] == "field":
            exp_fields[c[1]] = (c[2], tuple(c[3].split(",")))
        elif c[0] == "attr":
            exp_attrs[c[1]] = c[2]
        elif c[0] == "value":
            exp_values.append((c[1], float(c[2]), float(c[3])))
        elif c[0] == "attrvalue":
            exp_attr_values.append((c[1], c[2]))

    sd = SD(path)
    swath, dims, fields = parse_structure(struct_metadata(sd))
    if swath != exp_swath:
        problems.append(f"swath name {swath!r}, expected {exp_swath!r}")
    if dims != exp_dims:
        problems.append(f"dimensions {dims}, expected {exp_dims}")
    dim_size = dict(dims)
    for name in sorted(set(fields) | set(exp_fields)):
        if name not in fields:
            problems.append(f"field {name} missing from the swath structure")
        elif name not in exp_fields:
            problems.append(f"field {name} in the swath structure but not in the tables")
        elif fields[name] != exp_fields[name]:
            problems.append(f"field {name}: {fields[name]}, expected {exp_fields[name]}")

    # The stored objects.
    hdf = HDF(path)
    vs = hdf.vstart()
    datasets = sd.datasets()
    values = {}
    for name, (typ, dimlist) in fields.items():
        shape = tuple(dim_size.get(d, -1) for d in dimlist)
        if name in datasets:
            sdims, sshape, stype, _ = datasets[name]
            sdims = tuple(d.split(":")[0] for d in sdims)
            if TYPES.get(stype) != typ or sshape != shape or sdims != dimlist:
                problems.append(f"SDS {name}: {TYPES.get(stype)} {sdims} {sshape}, structure says {typ} {dimlist} {shape}")
            values[name] = np.asarray(sd.select(name).get())
        else:
            try:
                vd = vs.attach(name)
            except Exception:
                problems.append(f"field {name}: neither an SDS nor a Vdata")
                continue
            nrec = vd.inquire()[0]
            fi = vd.fieldinfo()[0]
            order = int(np.prod(shape[1:])) if len(shape) > 1 else 1
            if TYPES.get(fi[1]) != typ or nrec != shape[0] or fi[2] != order:
                problems.append(f"Vdata {name}: {TYPES.get(fi[1])} records {nrec} order {fi[2]}, structure says {typ} {shape}")
            values[name] = np.asarray(vd.read(nrec))
            vd.detach()

    # Swath attributes.
    vg_if = hdf.vgstart()
    vg = vg_if.attach(vg_if.find("Swath Attributes"))
    attrs = {}
    for tag, ref in vg.tagrefs():
        if tag != VDATA_TAG:
            continue
        vd = vs.attach(ref)
        fi = vd.fieldinfo()[0]
        attrs[vd._name] = (TYPES.get(fi[1]), vd.read(vd.inquire()[0])[0][0])
        vd.detach()
    for name in sorted(set(attrs) | set(exp_attrs)):
        if name not in attrs:
            problems.append(f"attribute {name} missing")
        elif name not in exp_attrs:
            problems.append(f"attribute {name} not in the tables")
        elif attrs[name][0] != exp_attrs[name]:
            problems.append(f"attribute {name}: {attrs[name][0]}, expected {exp_attrs[name]}")

    for name, lo, hi in exp_values:
        if name not in values:
            problems.append(f"value check: no field {name}")
            continue
        v = values[name].astype(np.float64)
        if v.size == 0 or np.nanmin(v) < lo or np.nanmax(v) > hi or np.isnan(v).any():
            problems.append(f"values of {name} lie in [{np.nanmin(v)}, {np.nanmax(v)}], expected [{lo}, {hi}]")
    for name, want in exp_attr_values:
        if name not in attrs:
            problems.append(f"attribute value check: no attribute {name}")
            continue
        got = attrs[name][1]
        if isinstance(got, str) or attrs[name][0] == "DFNT_CHAR8":
            got_text = got if isinstance(got, str) else ""
            if got_text != want:
                problems.append(f"attribute {name} = {got_text!r}, expected {want!r}")
        elif float(got) != float(want):
            problems.append(f"attribute {name} = {got}, expected {want}")

    for p in problems:
        print(p)
    print(f"{swath}: {len(dims)} dimensions, {len(fields)} fields, {len(attrs)} attributes, "
          f"{len(problems)} differences")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
