#!/usr/bin/python3
"""Checks footprint positions against an independent ray-ellipsoid intersection.

Usage: geo_ray_check.py ROWS.tsv [TOLERANCE_M]

Each row: label, spacecraft ECR position x y z (m), unit look vector x y z (Earth-fixed),
latitude and longitude (degrees) of the footprint as the geolocation gave them. The ray from
the spacecraft along the look vector is intersected with the WGS84 ellipsoid here; pyproj
turns the point into geodetic coordinates (EPSG:4978 -> EPSG:4979) and measures the distance
to the given footprint on the ellipsoid. Exit status 0 when every footprint lies within the
tolerance (default 1 m), else 1; the largest distance is printed.
"""
import math
import sys

import numpy as np
from pyproj import Geod, Transformer

A = 6378137.0
F = 1.0 / 298.257223563
B = A * (1.0 - F)


def intersect(p, u):
    """Nearest intersection of the ray p + s u (s > 0) with the ellipsoid, or None."""
    scale = np.array([1.0 / A, 1.0 / A, 1.0 / B])
    ps, us = p * scale, u * scale
    qa = us.dot(us)
    qb = 2.0 * ps.dot(us)
    qc = ps.dot(ps) - 1.0
    disc = qb * qb - 4.0 * qa * qc
    if disc < 0.0:
        return None
    s = (-qb - math.sqrt(disc)) / (2.0 * qa)
    if s <= 0.0:
        return None
    return p + s * u


def main():
    rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip() and not line.startswith("#")]
    tol = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    to_geo = Transformer.from_crs("EPSG:4978", "EPSG:4979", always_xy=True)
    geod = Geod(ellps="WGS84")
    worst, worst_label, bad = 0.0, "", 0
    for r in rows:
        label = r[0]
        p = np.array([float(x) for x in r[1:4]])
        u = np.array([float(x) for x in r[4:7]])
        lat, lon = float(r[7]), float(r[8])
        point = intersect(p, u)
        if point is None:
            print(f"{label}: the ray misses the ellipsoid")
            bad += 1
            continue
        plon, plat, ph = to_geo.transform(point[0], point[1], point[2])
        if abs(ph) > 1e-3:
            print(f"{label}: intersection height {ph} m")
            bad += 1
        _, _, dist = geod.inv(lon, lat, plon, plat)
        if dist > worst:
            worst, worst_label = dist, label
        if dist > tol:
            print(f"{label}: {dist:.3f} m from the ray's point (ours {lat:.9f} {lon:.9f}, ray {plat:.9f} {plon:.9f})")
            bad += 1
    print(f"{len(rows)} footprints, largest distance {worst:.4f} m ({worst_label})")
    return 1 if bad or not rows else 0


if __name__ == "__main__":
    sys.exit(main())
