#!/usr/bin/env python3
"""Writes the GRIB edition 1 files of the forecast-reader tests into OUTDIR.

Single messages are made with the ecCodes tools (grib_filter on the tools' edition-1
sample, a global 360 x 181 one-degree grid); the test reads them back and compares with
grib_get_data. Files of several messages, and damaged messages, are spliced here from
those bytes. Everything is deterministic.

Usage: grib_fixtures.py OUTDIR
"""
import math
import os
import subprocess
import sys

SAMPLES = "/usr/share/eccodes/samples"
NI, NJ = 360, 181


def smooth(base, amp_lat, amp_lon, i, j):
    return base + amp_lat * math.cos(math.radians(90 - j)) + amp_lon * math.sin(math.radians(2 * i + j))


def values_of(kind, ni=NI, nj=NJ):
    out = []
    for j in range(nj):
        for i in range(ni):
            if kind == "pressure":        # 70,000..100,000 Pa: 12 bits need E = 3
                v = smooth(85000.0, 12000.0, 2900.0, i, j)
            elif kind == "layer":         # K, one decimal
                v = smooth(255.0, 40.0, 6.0, i, j)
            elif kind == "layer_other":   # the 60-30 hPa layer: other values
                v = smooth(240.0, 30.0, 4.0, i, j)
            elif kind == "surface":       # K, two decimals, every eleventh point missing
                v = 9999.0 if (7 * i + 3 * j) % 11 == 0 else smooth(270.0, 35.0, 8.0, i, j)
            elif kind == "height":        # m, tens of metres (D = -1)
                v = smooth(2000.0, 1500.0, 2400.0, i, j)
            elif kind == "constant":
                v = 101325.0
            elif kind == "ramp":
                v = float((i + j) % 16)
            else:
                raise ValueError(kind)
            out.append(v)
    return out


def grib1(path, keys, values, before=(), after=(), bitmap=False, grid=None):
    """One edition-1 message by grib_filter: keys set first, then `before`, the values,
    then `after` (settings that repack the values)."""
    lines = ["set centre = 7;", "set table2Version = 2;"]
    if grid:
        lines += [f"set {k} = {v};" for k, v in grid]
    lines += [f"set {k} = {v};" for k, v in keys]
    lines += [f"set {k} = {v};" for k, v in before]
    if bitmap:
        lines += ["set bitmapPresent = 1;", "set missingValue = 9999;"]
    lines.append("set values = {" + ",".join("%.4f" % v for v in values) + "};")
    lines += [f"set {k} = {v};" for k, v in after]
    lines.append(f'write "{path}";')
    rules = path + ".rules"
    with open(rules, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run(["grib_filter", rules, os.path.join(SAMPLES, "GRIB1.tmpl")], check=True)
    os.remove(rules)
    with open(path, "rb") as f:
        return f.read()


def junk(n, seed):
    """n lower-case letters (never "GRIB"), from a linear congruential sequence."""
    out = bytearray(n)
    x = seed
    for k in range(n):
        x = (1103515245 * x + 12345) & 0x7FFFFFFF
        out[k] = ord("a") + (x >> 16) % 26
    return bytes(out)


def be24(b, p):
    return (b[p] << 16) | (b[p + 1] << 8) | b[p + 2]


def bds_offset(msg):
    """Offset of the binary data section of an edition-1 message."""
    p = 8
    flags = msg[p + 7]
    p += be24(msg, p)
    if flags & 0x80:
        p += be24(msg, p)
    if flags & 0x40:
        p += be24(msg, p)
    return p


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def o(name):
        return os.path.join(out, name)

    pres_keys = [("indicatorOfParameter", 1), ("indicatorOfTypeOfLevel", 1), ("level", 0)]
    layer_keys = [("indicatorOfParameter", 11), ("indicatorOfTypeOfLevel", 116), ("topLevel", 30), ("bottomLevel", 0)]
    layer_other_keys = [("indicatorOfParameter", 11), ("indicatorOfTypeOfLevel", 116), ("topLevel", 60),
                        ("bottomLevel", 30)]
    surf_keys = [("indicatorOfParameter", 11), ("indicatorOfTypeOfLevel", 1), ("level", 0)]
    hgt_keys = [("indicatorOfParameter", 7), ("indicatorOfTypeOfLevel", 1), ("level", 0)]
    msl_keys = [("indicatorOfParameter", 2), ("indicatorOfTypeOfLevel", 102), ("level", 0)]

    pres = grib1(o("pressure.grb"), pres_keys, values_of("pressure"), before=[("bitsPerValue", 12)])
    layer = grib1(o("layer.grb"), layer_keys, values_of("layer"), after=[("setDecimalPrecision", 1)])
    layer_other = grib1(o("layer_other.grb"), layer_other_keys, values_of("layer_other"),
                        after=[("setDecimalPrecision", 1)])
    surf = grib1(o("surface.grb"), surf_keys, values_of("surface"), bitmap=True, after=[("setDecimalPrecision", 2)])
    hgt = grib1(o("height.grb"), hgt_keys, values_of("height"), after=[("setDecimalPrecision", -1)])
    grib1(o("constant.grb"), pres_keys, values_of("constant"))
    # 24 bits per value: 195,000 bytes, longer than the reader's message buffer.
    grib1(o("wide_pressure.grb"), pres_keys, values_of("pressure"), before=[("bitsPerValue", 24)])
    wide_msl = grib1(o("wide_msl.grb"), msl_keys, values_of("pressure"), before=[("bitsPerValue", 24)])
    # 28 bits per value on a coarser 120 x 61 grid.
    grib1(o("deep_bits.grb"), pres_keys, values_of("pressure", 120, 61), before=[("bitsPerValue", 28)],
          grid=[("Ni", 120), ("Nj", 61), ("iDirectionIncrementInDegrees", 3), ("jDirectionIncrementInDegrees", 3),
                ("longitudeOfLastGridPointInDegrees", 357)])
    # A 361 x 181 grid: one column more than the forecast grids hold.
    grib1(o("big_grid.grb"), hgt_keys, values_of("ramp", NI + 1, NJ), before=[("bitsPerValue", 4)],
          grid=[("Ni", NI + 1), ("longitudeOfLastGridPointInDegrees", 360)])
    with open(os.path.join(SAMPLES, "GRIB2.tmpl"), "rb") as f:
        edition2 = f.read()

    def write(name, data):
        with open(o(name), "wb") as f:
            f.write(data)

    # Whole forecast files: an edition-2 message first and the layer of another level
    # before the wanted one; then the reverse order.
    write("forecast.grb", edition2 + layer_other + pres + layer + surf + hgt)
    write("forecast_reversed.grb", hgt + surf + layer + layer_other + pres)
    write("no_layer.grb", pres + layer_other + surf + hgt)
    write("large_skipped.grb", wide_msl + pres)
    # The search for a message start.
    write("boundary.grb", junk(1022, 1) + pres)
    write("junk_within.grb", junk(98799, 2) + pres)
    write("junk_beyond.grb", junk(98800, 3) + pres)
    write("zero_length.grb", b"GRIB\x00\x00\x00\x01" + bytes(60) + pres)
    # Damaged messages of the surface pressure.
    bad = bytearray(pres)
    bad[bds_offset(pres) + 3] |= 0x40           # complex packing
    write("complex_packing.grb", bytes(bad))
    bad = bytearray(pres)
    bad[bds_offset(pres) + 3] |= 0x80           # spherical harmonics
    write("harmonics.grb", bytes(bad))
    bad = bytearray(pres)
    bad[8 + 7] &= 0x7F                          # no grid description section
    write("no_grid.grb", bytes(bad))
    write("truncated.grb", pres[: len(pres) // 2])
    bad = bytearray(pres)
    bad[bds_offset(pres) + 10] = 33             # 33 bits per value
    write("bits33.grb", bytes(bad))
    bad = bytearray(pres)
    p = bds_offset(pres)
    n = be24(pres, p) - 1000                    # a binary data section too short for the grid
    bad[p:p + 3] = bytes([n >> 16, (n >> 8) & 0xFF, n & 0xFF])
    write("short_data.grb", bytes(bad))
    bad = bytearray(surf)
    p = 8 + be24(surf, 8)
    p += be24(surf, p)
    bad[p + 5] = 1                              # a predefined bit map
    write("predefined_bitmap.grb", bytes(bad))


if __name__ == "__main__":
    main()
