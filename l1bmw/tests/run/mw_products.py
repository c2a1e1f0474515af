#!/usr/bin/env python3
"""Reads a microwave level-1B product with pyhdf and prints what the tests check.

Usage: mw_products.py FILE

Prints, one per line:
    swath NAME
    dims N                  dimensions of the swath structure
    entries N               table entries: data fields and swath attributes, the members of a
                            record type counted once, without the geolocation fields
    lines N                 size of GeoTrack
    metadata yes|no         whether the file holds the inventory metadata (coremetadata)
    moon_count yes|no       whether that metadata carries MoonInViewMWCount
    slot1 NAME VALUES       for a product of 5 channels: each float field over "Channel" whose
                            channel-1 values are not all -9999, with the values found
    attr NAME VALUE         the text attributes and a few counters
"""
import re
import sys

import numpy as np
from pyhdf.HDF import HDF
from pyhdf.SD import SD
import pyhdf.V  # noqa: F401
import pyhdf.VS  # noqa: F401

VDATA_TAG = 1962
GEO = {"Latitude", "Longitude", "Time"}


def main():
    path = sys.argv[1]
    sd = SD(path)
    attrs = sd.attributes()
    text = "".join(attrs[k] for k in sorted((k for k in attrs if k.startswith("StructMetadata.")),
                                            key=lambda k: int(k.split(".")[1])))
    swath = re.search(r'SwathName="([^"]+)"', text).group(1)
    dims = dict((n, int(s)) for n, s in re.findall(r'DimensionName="([^"]+)"\s+Size=(-?\d+)', text))
    fields = {}
    for m in re.finditer(r'(?:GeoField|DataField)Name="([^"]+)"\s+DataType=(\w+)\s+DimList=\(([^)]*)\)', text):
        fields[m.group(1)] = (m.group(2), [d.strip('"') for d in m.group(3).split(",")])
    hdf = HDF(path)
    vs = hdf.vstart()
    vg_if = hdf.vgstart()
    vg = vg_if.attach(vg_if.find("Swath Attributes"))
    swath_attrs = {}
    for tag, ref in vg.tagrefs():
        if tag == VDATA_TAG:
            vd = vs.attach(ref)
            swath_attrs[vd._name] = vd.read(vd.inquire()[0])[0][0]
            vd.detach()
    entries = {n.split(".")[0] for n in list(fields) + list(swath_attrs) if n not in GEO and "SWATH" not in n}
    print("swath", swath)
    print("dims", len(dims))
    print("entries", len(entries))
    print("lines", dims.get("GeoTrack"))
    core = "".join(str(attrs[k]) for k in sorted(attrs) if k.startswith("coremetadata"))
    print("metadata", "yes" if core else "no")
    print("moon_count", "yes" if "MoonInViewMWCount" in core else "no")
    datasets = sd.datasets()

    def values(name):
        if name in datasets:
            return np.asarray(sd.select(name).get())
        vd = vs.attach(name)
        v = np.asarray(vd.read(vd.inquire()[0]))
        vd.detach()
        return v

    if dims.get("Channel") == 5:
        for name, (typ, dimlist) in sorted(fields.items()):
            if typ != "DFNT_FLOAT32" or "Channel" not in dimlist or "." in name:
                continue
            v = values(name).reshape([dims[d] if dims[d] > 0 else -1 for d in dimlist])
            first = np.take(v, 0, axis=dimlist.index("Channel"))
            if not np.all(first == -9999.0):
                print("slot1", name, np.unique(first)[:5])
    for name in ("AutomaticQAFlag", "granules_present", "processing_level", "NumTotalData", "NumProcessData",
                 "num_scanlines"):
        if name in swath_attrs:
            print("attr", name, swath_attrs[name])


if __name__ == "__main__":
    main()
