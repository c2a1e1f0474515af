#!/usr/bin/env python3
"""Writes the stand-in geometry and ratio tables of the VIS cloud tests.

Usage: gen_vis_cloud_tables.py OUTPUT.cpp
(the build makes generated/src/vis_cloud_tables.cpp with it, common/CMakeLists.txt)

The tables' real contents are not available to us: these are stand-ins, smooth in the
angles, that reproduce the few values we know exactly and are otherwise built from simple,
documented shapes. They are declared in common/include/vis_cloud_tables.h.

Geometry tables (33 tables of 728 values; satellite zenith slowest, 8 nodes 0 15 25 30 35
45 50 55; relative azimuth 13 nodes 0..180 by 15; solar zenith fastest, 7 nodes 0 15 30 45
60 72 85 degrees):

  Anchors, at nadir view and relative azimuth 0, solar zenith 0, 30, 60, 85:
    water maximum NDVI          -0.691 -0.664 -0.562 -0.268
    vegetation minimum NDVI      0.432  0.42   0.348  0.108
    channel-1 clear max, water   77.9   70.5   50.9   12.9
    channel-1 cloud min, water  151    145     98.9   16.7
    channel-1 thick, water      342    300    167     23.4
  Each anchor row becomes a curve b(sza): the cubic in mu = cos(sza) through its four
  values (exact at 0, 30, 60, 85; it gives 15, 45 and 72).

  Off nadir, with a = 1 / cos(vza) - 1 (path lengthening) and s = sin(vza) sin(sza)
  (-cos(phi)) (forward scattering, largest toward the specular direction at phi = 180):
    radiance of class c, channel k, kind K (clear max, cloud min, thick):
        F[K][k][c] x b_K(sza) x g
        g = 1 + 0.10 a + 0.25 s over water, 1 + 0.06 a + 0.08 s over soil,
            1 + 0.06 a - 0.06 s over vegetation (clear maxima: the surface's own shape);
        g = 1 + 0.05 a + 0.05 s for the cloud minima and thick values (cloud's shape)
    NDVI limits: b(sza) - 0.03 a + 0.02 s (water maximum, vegetation minimum);
        water minimum = max(-1, water maximum - 0.3); soil minimum = water maximum;
        soil maximum = vegetation minimum; vegetation maximum = min(1, vegetation minimum + 0.5).
  At nadir both a and s vanish, so every azimuth gives the anchor values there.
  The class and channel factors F (water, soil, vegetation) relative to the channel-1
  water curve of the same kind:
    clear max   channel 1: 1.00 1.45 1.15   channel 2: 0.62 1.40 0.80   channel 3: 0.40 1.50 1.80
    cloud min   channel 1: 1.00 1.35 1.20   channel 2: 0.85 1.30 1.05   channel 3: 0.62 1.25 1.60
    thick       channel 1: 1.00 1.05 1.00   channel 2: 0.88 1.00 0.88   channel 3: 0.68 0.95 1.20
  so that clear max <= cloud min <= thick at every node (checked here).

Low-cloud ratio tables (12 tables of 672 values; water vapour slowest, 12 nodes 0.5..6.0
by 0.5; satellite zenith 8 nodes 0 15 20 25 30 35 45 50; solar zenith fastest, 7 slots at
0 15 30 45 60 72 85 of which the tests use the first five):
    offset  c0 = o + 0.15 w + 0.4 a + 0.3 (1 - cos(sza))
    slope   c1 = p + 0.05 w
  with (o, p) = high: water (0.5, 1.0), soil (0.8, 1.2), vegetation (1.5, 1.5);
                low:  water (-1.0, 0.8), soil (-0.7, 1.0), vegetation (0.0, 1.2),
  so that the low threshold lies 1.5 below the high one at a scattering cosine of 0.
"""
import math
import sys

SZA = [0, 15, 30, 45, 60, 72, 85]
PHI = [15 * i for i in range(13)]
VZA = [0, 15, 25, 30, 35, 45, 50, 55]
WV = [0.5 * (i + 1) for i in range(12)]
VZA_RATIO = [0, 15, 20, 25, 30, 35, 45, 50]
ANCHOR_SZA = [0, 30, 60, 85]
ANCHORS = {
    "wmx": [-0.691, -0.664, -0.562, -0.268],
    "vmn": [0.432, 0.42, 0.348, 0.108],
    "crmx": [77.9, 70.5, 50.9, 12.9],
    "cdmn": [151.0, 145.0, 98.9, 16.7],
    "cdtk": [342.0, 300.0, 167.0, 23.4],
}
FACTORS = {
    "crmx": [[1.00, 1.45, 1.15], [0.62, 1.40, 0.80], [0.40, 1.50, 1.80]],
    "cdmn": [[1.00, 1.35, 1.20], [0.85, 1.30, 1.05], [0.62, 1.25, 1.60]],
    "cdtk": [[1.00, 1.05, 1.00], [0.88, 1.00, 0.88], [0.68, 0.95, 1.20]],
}
CLASSES = "wsv"
# Names of the radiance tables: r<channel>cr<class>_max, r<channel>cd<class>_min, _thk.
KIND_NAME = {"crmx": ("cr", "max"), "cdmn": ("cd", "min"), "cdtk": ("cd", "thk")}
RATIO_BASE = {("w", "h"): (0.5, 1.0), ("s", "h"): (0.8, 1.2), ("v", "h"): (1.5, 1.5),
              ("w", "l"): (-1.0, 0.8), ("s", "l"): (-0.7, 1.0), ("v", "l"): (0.0, 1.2)}


def rad(d):
    return d * math.pi / 180.0


def curve(values):
    """The cubic in cos(sza) through the four anchors, as a function of sza (degrees)."""
    mus = [math.cos(rad(a)) for a in ANCHOR_SZA]

    def f(sza):
        mu = math.cos(rad(sza))
        total = 0.0
        for i, (mi, vi) in enumerate(zip(mus, values)):
            w = 1.0
            for j, mj in enumerate(mus):
                if j != i:
                    w *= (mu - mj) / (mi - mj)
            total += w * vi
        return total
    return f


def terms(vza, phi, sza):
    a = 1.0 / math.cos(rad(vza)) - 1.0
    s = math.sin(rad(vza)) * math.sin(rad(sza)) * -math.cos(rad(phi))
    return a, s


def shape(kind, cls, a, s):
    if kind != "crmx":
        return 1.0 + 0.05 * a + 0.05 * s
    return {"w": 1.0 + 0.10 * a + 0.25 * s, "s": 1.0 + 0.06 * a + 0.08 * s, "v": 1.0 + 0.06 * a - 0.06 * s}[cls]


def geometry(fn):
    out = []
    for vza in VZA:
        for phi in PHI:
            for sza in SZA:
                out.append(fn(vza, phi, sza))
    return out


def tables():
    base = {k: curve(v) for k, v in ANCHORS.items()}
    t = {}

    def ndvi(which):
        def fn(vza, phi, sza):
            a, s = terms(vza, phi, sza)
            return base[which](sza) - 0.03 * a + 0.02 * s
        return fn
    wmx, vmn = geometry(ndvi("wmx")), geometry(ndvi("vmn"))
    t["andwmx"] = wmx
    t["andsmx"] = list(vmn)
    t["andvmx"] = [min(1.0, v + 0.5) for v in vmn]
    t["andwmn"] = [max(-1.0, w - 0.3) for w in wmx]
    t["andsmn"] = list(wmx)
    t["andvmn"] = vmn
    for ch in range(3):
        for kind in ("crmx", "cdmn", "cdtk"):
            for ci, cls in enumerate(CLASSES):
                a_, b_ = KIND_NAME[kind]
                name = "r%d%s%s_%s" % (ch + 1, a_, cls, b_)

                def fn(vza, phi, sza, kind=kind, cls=cls, f=FACTORS[kind][ch][ci]):
                    a, s = terms(vza, phi, sza)
                    return f * base[kind](sza) * shape(kind, cls, a, s)
                t[name] = geometry(fn)
    for cls in CLASSES:
        for hl in "hl":
            o, p = RATIO_BASE[(cls, hl)]
            c0, c1 = [], []
            for w in WV:
                for vza in VZA_RATIO:
                    a = 1.0 / math.cos(rad(vza)) - 1.0
                    for sza in SZA:
                        c0.append(o + 0.15 * w + 0.4 * a + 0.3 * (1.0 - math.cos(rad(sza))))
                        c1.append(p + 0.05 * w)
            t["c0%s%s" % (cls, hl)] = c0
            t["c1%s%s" % (cls, hl)] = c1
    return t


def check(t):
    for ch in range(1, 4):
        for cls in CLASSES:
            cr, cd, tk = (t["r%dcr%s_max" % (ch, cls)], t["r%dcd%s_min" % (ch, cls)], t["r%dcd%s_thk" % (ch, cls)])
            for i in range(len(cr)):
                if not (0 < cr[i] <= cd[i] <= tk[i]):
                    sys.exit("ordering fails in channel %d class %s at element %d" % (ch, cls, i))
    for i in range(len(t["andwmx"])):
        if not (-1 <= t["andwmn"][i] <= t["andwmx"][i] < t["andvmn"][i] <= t["andvmx"][i] <= 1):
            sys.exit("NDVI limits out of order at element %d" % i)


def fmt(v):
    s = "%.7g" % v
    if "e" not in s and "." not in s:
        s += ".0"
    return s + "f"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    t = tables()
    check(t)
    geometry_names = ["andwmx", "andsmx", "andvmx", "andwmn", "andsmn", "andvmn"]
    for ch in range(1, 4):
        for kind in ("crmx", "cdmn", "cdtk"):
            for cls in CLASSES:
                a_, b_ = KIND_NAME[kind]
                geometry_names.append("r%d%s%s_%s" % (ch, a_, cls, b_))
    ratio_names = ["c%d%s%s" % (k, cls, hl) for cls in CLASSES for hl in "hl" for k in (0, 1)]
    lines = ["// Generated by tools/gen_tables/gen_vis_cloud_tables.py: stand-in geometry and ratio",
             "// tables of the VIS cloud tests (the generator documents how they are made). Do not edit.",
             '#include "vis_cloud_tables.h"', ""]
    for name in geometry_names + ratio_names:
        values = t[name]
        size = "VIS_GEOM_TABLE" if name in geometry_names else "VIS_RATIO_TABLE"
        lines.append("const float %s[%s] = {" % (name, size))
        for i in range(0, len(values), 8):
            lines.append("    " + ", ".join(fmt(v) for v in values[i:i + 8]) + ",")
        lines.append("};")
        lines.append("")
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
