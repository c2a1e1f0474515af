#!/usr/bin/env python3
"""Independent computation of the hydrostatic heights and layer air masses of a dry column
and of its water and ozone columns, for the tests of the level-2 standard products.

Usage: std_oracle.py INPUT.json

The input holds lat, lon (degrees), topog (m), psurf (hPa), tsurf_air (K), n (the support
level of the surface), p, t, h2o, o3 (the 100 support pressures, temperatures and layer
amounts in molecules/cm2, level 1 at the top) and "heights" (false: the columns only, the
height and mass lines then empty).

Heights: scipy's solve_ivp integrates dh/dz = R T / (M g(h)) and dm/dz = p / g(h) in z =
ln(1100 / p) for dry air (M = 0.028964 kg/mol), layer by layer, T linear in z within a layer,
from the surface (a partial layer up to level n unless psurf is within 0.1 hPa of it) up to
level 1 and 5 further units of z at the temperature of level 1; g is the normal gravity of
the formula below at the parcel's height. Prints the heights of levels 1..n, then the air
masses of layers 1..n (kg/m2), then the water column (kg/m2) and the ozone column (Dobson
units) down to the surface with numpy: the layer amounts of layers 1..n-1, and of layer n
the share (psurf - p(n-1)) / (p(n) - p(n-1)).
"""
import json
import math
import sys

import numpy as np

R_GAS = 8.314472
M_AIR = 0.028964
OMEGA = 7.2722054e-5


def gravity(z, lat, lon):
    phi = math.radians(lat)
    s2 = math.sin(phi) ** 2
    c2 = math.cos(phi) ** 2
    g_sur = 9.780455 * (1.0 + 0.00530157 * s2 - 5.85e-6 * math.sin(2 * phi) ** 2
                        + 6.4e-6 * c2 * math.cos(math.radians(2 * (lon + 18.0))))
    r_sur = math.sqrt(4.0410311e13 / (1.0 - 0.006724285 * c2))
    c_sur = OMEGA ** 2 * r_sur * c2
    r = r_sur + z
    v = r * 2 * math.pi * math.cos(phi) / 86400.0
    return g_sur + c_sur - v * v / r - (g_sur + c_sur) * (1.0 - r_sur ** 2 / r ** 2)


def layer(h0, z0, z1, t0, t1, lat, lon):
    from scipy.integrate import solve_ivp

    def f(z, y):
        g = gravity(y[0], lat, lon)
        s = (z - z0) / (z1 - z0)
        return [((1 - s) * t0 + s * t1) * R_GAS / (M_AIR * g), 1100.0 * 100.0 * math.exp(-z) / g]

    sol = solve_ivp(f, (z0, z1), [h0, 0.0], method="DOP853", rtol=1e-10, atol=1e-7)
    return sol.y[0][-1], sol.y[1][-1]


def main():
    with open(sys.argv[1]) as f:
        d = json.load(f)
    p, t, n = d["p"], d["t"], d["n"]
    lat, lon, psurf = d["lat"], d["lon"], d["psurf"]
    z = [math.log(1100.0 / x) for x in p]
    alt = [0.0] * n
    mass = [0.0] * n
    if not d.get("heights", True):
        alt, mass = [], []
    elif abs(psurf - p[n - 1]) < 0.1:
        alt[n - 1] = d["topog"]
    else:
        alt[n - 1], _ = layer(d["topog"], math.log(1100.0 / psurf), z[n - 1], d["tsurf_air"], t[n - 1], lat, lon)
    if alt:
        for k in range(n, 1, -1):
            alt[k - 2], mass[k - 1] = layer(alt[k - 1], z[k - 1], z[k - 2], t[k - 1], t[k - 2], lat, lon)
        _, mass[0] = layer(alt[0], z[0], z[0] + 5.0, t[0], t[0], lat, lon)
    share = (psurf - p[n - 2]) / (p[n - 1] - p[n - 2])
    h2o = np.array(d["h2o"][:n])
    o3 = np.array(d["o3"][:n])
    water = (np.sum(h2o[:n - 1]) + share * h2o[n - 1]) * 0.0180152 / 6.022142e23 * 1e4
    ozone = (np.sum(o3[:n - 1]) + share * o3[n - 1]) * 3.721931e-17
    print("heights " + " ".join(repr(float(v)) for v in alt))
    print("masses " + " ".join(repr(float(v)) for v in mass))
    print("columns", repr(float(water)), repr(float(ozone)))


if __name__ == "__main__":
    main()
