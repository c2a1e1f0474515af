#!/usr/bin/python3
"""Independent check of the demo granule's level-1A products (pyhdf, numpy, pyproj, PyEphem).

Usage: demo_check.py GRANULE.txt RUNS.txt TABLES.tsv

GRANULE.txt  the granule's description written by granulesynth (times, input and product
             files, level-0 truth folders, terrain model)
RUNS.txt     "run NAME EXIT_STATUS WALL CPU PEAK_KB" per level-1A run (tools/demo.sh)
TABLES.tsv   what the product definition tables say each product holds (demo_tables)

For every run whose level-0 files were present:
  - exit status 0 and no fatal message in the status log;
  - each product exists; its swath structure holds exactly the tables' dimensions (the
    "GeoTrack" dimension = scan sets x lines per scan set), fields (name, number type,
    dimension list) and swath attributes; every field is stored with the shape the
    structure gives;
  - the decoded counts, footprint and calibration-view times and scan angles equal the
    level-0 synthesiser's truth, every item is in the state "process";
  - every per-line engineering, status and mode field that a packet's mnemonic fills (the
    field-to-mnemonic lists below, written from the packet layouts, not from the program)
    equals the truth's value of that mnemonic converted as the field's kind says; no
    mnemonic of the truth goes unchecked; the infrared temperatures that enter the Planck
    function hold kelvin; consecutive HSB lines lie 8/3 s apart;
  - the infrared engineering summary holds every element of every engineering packet as the
    truth says, the packet times, and statistics that count the truth's good and bad values;
  - geolocation follows the synthetic orbit: the sub-satellite track is computed here from
    the ephemeris file alone (cubic Hermite interpolation of the J2000 records, precession
    to the date and sidereal time by PyEphem, the leading nutation terms, geodetic
    coordinates by pyproj); each line's sub-satellite point lies on it; every footprint lies
    within the swath and where the boresight at its scan angle, in the plane across the
    orbit (zero attitude, nominal mounting, as the synthetic files say), meets the
    ellipsoid; the near-nadir footprints lie next to the track;
  - land fraction and topography follow the synthetic coast of the terrain tiles;
  - "coremetadata" holds the granule's range times, a bounding box equal to the extremes of
    the product's own latitudes and longitudes (and around the track), the orbit number and
    the descending equator crossing of the independent track, and the day/night flag of the
    sun's elevation at the granule's ends.
When the HSB and the infrared runs are both present, each HSB line's nadir time agrees with
the infrared one of the same scan to 0.001 s.
For a run whose level-0 files were absent: exit status 1 after message 91017220 and nothing
fatal before it; every line written as the tables say, every item missing, counts fill,
footprint times and positions fill, no inventory metadata.
Prints one line per check ("ok" or "FAIL") and exits with 1 when any check failed.
"""
import datetime
import math
import os
import re
import struct
import sys

import ephem
import numpy as np
import pyproj
from pyhdf.HDF import HDF
from pyhdf.SD import SD
import pyhdf.V  # noqa: F401  (registers the vgroup interface)
import pyhdf.VS  # noqa: F401  (registers the vdata interface)

# The reader of files of several swaths, shared with the engineering summary's own test.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "l1a", "tests"))
from eng_archive_pyhdf import read_swaths, text as text_of  # noqa: E402

FILL = -9999.0
TYPES = {4: "DFNT_CHAR8", 5: "DFNT_FLOAT32", 6: "DFNT_FLOAT64", 20: "DFNT_INT8", 21: "DFNT_UINT8",
         22: "DFNT_INT16", 23: "DFNT_UINT16", 24: "DFNT_INT32", 25: "DFNT_UINT32"}
VDATA_TAG = 1962
NTP_1993 = int((datetime.datetime(1993, 1, 1) - datetime.datetime(1900, 1, 1)).total_seconds())   # UTC, NTP seconds
GEOD = pyproj.Geod(ellps="WGS84")
TO_GEODETIC = pyproj.Transformer.from_crs("EPSG:4978", "EPSG:4979", always_xy=True)

failures = 0
checks = 0


def report(ok, text):
    global failures, checks
    checks += 1
    if not ok:
        failures += 1
    print(("ok    " if ok else "FAIL  ") + text)
    return ok


# ---------------------------------------------------------------------------------------
# Products


class product:
    def __init__(self, path):
        self.path = path
        self.sd = SD(path)
        self.hdf = HDF(path)
        self.vs = self.hdf.vstart()
        self.datasets = self.sd.datasets()
        self.cache = {}

    def structure(self):
        attrs = self.sd.attributes()
        keys = sorted((k for k in attrs if k.startswith("StructMetadata.")), key=lambda k: int(k.split(".")[1]))
        return "".join(attrs[k] for k in keys)

    def has(self, name):
        if name in self.datasets:
            return True
        try:
            self.vs.attach(name).detach()
            return True
        except Exception:
            return False

    def field(self, name):
        if name in self.cache:
            return self.cache[name]
        if name in self.datasets:
            v = np.asarray(self.sd.select(name).get())
        else:
            vd = self.vs.attach(name)
            v = np.asarray(vd.read(vd.inquire()[0]))
            vd.detach()
            if v.ndim == 2 and v.shape[1] == 1:
                v = v[:, 0]
        self.cache[name] = v
        return v

    def vdata_info(self, name):
        vd = self.vs.attach(name)
        n, fi = vd.inquire()[0], vd.fieldinfo()[0]
        vd.detach()
        return n, TYPES.get(fi[1]), fi[2]

    def swath_attrs(self):
        vg_if = self.hdf.vgstart()
        vg = vg_if.attach(vg_if.find("Swath Attributes"))
        out = {}
        for tag, ref in vg.tagrefs():
            if tag != VDATA_TAG:
                continue
            vd = self.vs.attach(ref)
            fi = vd.fieldinfo()[0]
            out[vd._name] = (TYPES.get(fi[1]), vd.read(vd.inquire()[0])[0][0])
            vd.detach()
        vg.detach()
        return out

    def core(self, text_only=False):
        """The inventory metadata: OBJECT name (upper case) -> value text(s); its whole text
        with text_only."""
        text = self.sd.attributes().get("coremetadata")
        if text is None or text_only:
            return text
        values = {}
        # Innermost objects only (containers hold further objects).
        for m in re.finditer(r'\bOBJECT\s*=\s*(\w+)((?:(?!\bOBJECT\s*=).)*?)END_OBJECT\s*=\s*\1', text, re.S):
            v = re.search(r'VALUE\s*=\s*(\(.*?\)|"[^"]*"|\S+)', m.group(2), re.S)
            if v:
                values.setdefault(m.group(1).upper(), v.group(1).strip('"'))
        return values


def parse_structure(text):
    swath = re.search(r'SwathName="([^"]+)"', text).group(1)
    dims = [(n, int(s)) for n, s in re.findall(r'DimensionName="([^"]+)"\s+Size=(-?\d+)', text)]
    fields = {}
    for kind in ("GeoField", "DataField"):
        for m in re.finditer(r'%sName="([^"]+)"\s+DataType=(\w+)\s+DimList=\(([^)]*)\)' % kind, text):
            fields[m.group(1)] = (m.group(2), tuple(d.strip('"') for d in m.group(3).split(",")))
    return swath, dims, fields


def read_tables(path):
    tables = {}
    for line in open(path):
        c = line.rstrip("\n").split("\t")
        lid = int(c[1])
        t = tables.setdefault(lid, {"dims": [], "fields": {}, "attrs": {}})
        if c[0] == "product":
            t.update(name=c[2], lines_per_scanset=int(c[3]), xtrack=int(c[4]), cal_xtrack=int(c[5]),
                     entries=int(c[6]) if len(c) > 6 else None)
        elif c[0] == "dim":
            t["dims"].append((c[2], int(c[3])))
        elif c[0] == "field":
            t["fields"][c[2]] = (c[3], tuple(c[4].split(",")))
        elif c[0] == "attr":
            t["attrs"][c[2]] = c[3]
    return tables


def check_structure(p, t, scansets):
    """Swath structure, stored objects and attributes against the tables; returns the lines."""
    name = os.path.basename(p.path)
    lines = scansets * t["lines_per_scanset"]
    swath, dims, fields = parse_structure(p.structure())
    want_dims = [(n, lines if s == -1 else s) for n, s in t["dims"]]
    problems = []
    if swath != t["name"]:
        problems.append(f"swath {swath!r}")
    if dims != want_dims:
        problems.append(f"dimensions {dims} instead of {want_dims}")
    extra = sorted(set(fields) - set(t["fields"]))
    lacking = sorted(set(t["fields"]) - set(fields))
    differ = sorted(n for n in set(fields) & set(t["fields"]) if fields[n] != t["fields"][n])
    if extra or lacking or differ:
        problems.append(f"fields not in the tables {extra[:5]}, missing {lacking[:5]}, different {differ[:5]}")
    size = dict(dims)
    for fname, (typ, dimlist) in fields.items():
        shape = tuple(size.get(d, -1) for d in dimlist)
        if fname in p.datasets:
            _, sshape, stype, _ = p.datasets[fname]
            sshape = tuple(sshape) if isinstance(sshape, (list, tuple)) else (sshape,)
            if TYPES.get(stype) != typ or sshape != shape:
                problems.append(f"SDS {fname} {TYPES.get(stype)} {sshape}, structure {typ} {shape}")
        else:
            try:
                n, vtype, order = p.vdata_info(fname)
            except Exception:
                problems.append(f"field {fname} stored nowhere")
                continue
            if vtype != typ or n != shape[0] or order != int(np.prod(shape[1:])):
                problems.append(f"Vdata {fname} {vtype} {n}x{order}, structure {typ} {shape}")
    attrs = p.swath_attrs()
    a_extra = sorted(set(attrs) - set(t["attrs"]))
    a_lacking = sorted(set(t["attrs"]) - set(attrs))
    a_differ = sorted(n for n in set(attrs) & set(t["attrs"]) if attrs[n][0] != t["attrs"][n])
    if a_extra or a_lacking or a_differ:
        problems.append(f"attributes not in the tables {a_extra[:5]}, missing {a_lacking[:5]}, type differs {a_differ[:5]}")
    if str(attrs.get("num_scanlines", (0, -1))[1]) != str(lines):
        problems.append(f"num_scanlines {attrs.get('num_scanlines')}")
    report(not problems, f"{name}: {len(dims)} dimensions, {len(fields)} fields, {len(attrs)} attributes as the "
           f"tables say, {lines} lines" + ("" if not problems else ": " + "; ".join(problems)))
    return lines, attrs


# ---------------------------------------------------------------------------------------
# Time and the independent sub-satellite track


class leap_table:
    def __init__(self, path):
        self.rows = []
        for line in open(path):
            if line.startswith("#") or not line.strip():
                continue
            w = line.split()
            self.rows.append((int(w[0]), int(w[1])))

    def tai_utc(self, ntp_utc):
        d = self.rows[0][1]
        for start, v in self.rows:
            if ntp_utc >= start:
                d = v
        return d

    def ntp_utc(self, tai93):
        """UTC of a TAI93 time in NTP seconds (no leap second inside the granule)."""
        ntp = NTP_1993 + tai93
        for _ in range(2):
            ntp = NTP_1993 + tai93 - (self.tai_utc(ntp) - 27)
        return ntp

    def utc_datetime(self, tai93):
        return datetime.datetime(1900, 1, 1) + datetime.timedelta(seconds=self.ntp_utc(tai93))


def read_ephemeris(path):
    """The records between "begin" and "end" of an ephemeris or attitude file, and the
    ephemeris's first orbit number."""
    rows, orbit0, inside = [], None, False
    for line in open(path):
        line = line.split("#")[0].strip()
        if not line:
            continue
        if line == "begin":
            inside = True
        elif line == "end":
            inside = False
        elif inside:
            rows.append([float(x) for x in line.split()])
        elif line.startswith("orbit_number"):
            orbit0 = int(line.split()[1])
    return np.array(rows), orbit0


def hermite(eph, t):
    """ECI position (m) at TAI93 times t: cubic Hermite of the neighbouring records."""
    t = np.atleast_1d(t)
    i = np.clip(np.searchsorted(eph[:, 0], t) - 1, 0, len(eph) - 2)
    t0, t1 = eph[i, 0], eph[i + 1, 0]
    h = t1 - t0
    s = ((t - t0) / h)[:, None]
    p0, p1, v0, v1 = eph[i, 1:4], eph[i + 1, 1:4], eph[i, 4:7] * h[:, None], eph[i + 1, 4:7] * h[:, None]
    return ((2 * s ** 3 - 3 * s ** 2 + 1) * p0 + (s ** 3 - 2 * s ** 2 + s) * v0 + (-2 * s ** 3 + 3 * s ** 2) * p1
            + (s ** 3 - s ** 2) * v1)


def rot(axis, a):
    """Rotation of the frame by angle a (radians) about axis 0 (x) or 2 (z)."""
    c, s = math.cos(a), math.sin(a)
    if axis == 0:
        return np.array([[1, 0, 0], [0, c, s], [0, -s, c]])
    return np.array([[c, s, 0], [-s, c, 0], [0, 0, 1]])


def nutation(jd_tt):
    """Mean-of-date to true-of-date rotation from the leading terms of the 1980 nutation
    series (Meeus, Astronomical Algorithms, ch. 22: 0.5" in longitude, 0.1" in obliquity)."""
    T = (jd_tt - 2451545.0) / 36525.0
    om = math.radians(125.04452 - 1934.136261 * T)
    L = math.radians(280.4665 + 36000.7698 * T)
    Lm = math.radians(218.3165 + 481267.8813 * T)
    dpsi = -17.20 * math.sin(om) - 1.32 * math.sin(2 * L) - 0.23 * math.sin(2 * Lm) + 0.21 * math.sin(2 * om)
    deps = 9.20 * math.cos(om) + 0.57 * math.cos(2 * L) + 0.10 * math.cos(2 * Lm) - 0.09 * math.cos(2 * om)
    eps0 = (84381.448 - 46.8150 * T) / 3600.0
    arcsec = math.pi / (180.0 * 3600.0)
    return rot(0, -math.radians(eps0) - deps * arcsec) @ rot(2, -dpsi * arcsec) @ rot(0, math.radians(eps0))


class track:
    """Sub-satellite track from the ephemeris file: the rotation from the J2000 frame to the
    Earth-fixed frame every `step` seconds (PyEphem's precession to the mean equator and
    equinox of the date, the nutation above to the true ones, PyEphem's Greenwich apparent
    sidereal time; UT1 = UTC and no polar motion, as the synthetic UT1 file says), and the
    spacecraft's Earth-fixed position."""

    def __init__(self, eph, leaps, t0, t1, step=1.0):
        self.eph = eph
        self.t = np.arange(t0, t1 + step / 2, step)
        self.M = np.empty((len(self.t), 3, 3))
        obs = ephem.Observer()
        obs.lat, obs.lon, obs.elevation, obs.pressure = "0", "0", 0, 0
        for k, tt in enumerate(self.t):
            date = ephem.Date(leaps.utc_datetime(tt))
            jd_tt = float(date) + 2415020.0 + (tt - (leaps.ntp_utc(tt) - NTP_1993) + 27.0 + 32.184) / 86400.0
            obs.date = date
            R = rot(2, float(obs.sidereal_time())) @ nutation(jd_tt)
            # Precession is a rotation: the images of the three axes are its columns.
            P = np.empty((3, 3))
            for axis in range(3):
                u = np.eye(3)[axis]
                ra, dec = math.atan2(u[1], u[0]), math.atan2(u[2], math.hypot(u[0], u[1]))
                mean = ephem.Equatorial(ephem.Equatorial(ra, dec, epoch=ephem.J2000), epoch=date)
                a, d = float(mean.ra), float(mean.dec)
                P[:, axis] = [math.cos(d) * math.cos(a), math.cos(d) * math.sin(a), math.sin(d)]
            self.M[k] = R @ P
        self.ecr = np.einsum("kij,kj->ki", self.M, hermite(eph, self.t))
        lon, lat, h = TO_GEODETIC.transform(self.ecr[:, 0], self.ecr[:, 1], self.ecr[:, 2])
        self.lat, self.lon, self.h = np.asarray(lat), np.asarray(lon), np.asarray(h)

    def matrix(self, t):
        """J2000 to Earth-fixed rotation at times t (linear between the steps)."""
        t = np.asarray(t, dtype=float).ravel()
        return np.stack([np.stack([np.interp(t, self.t, self.M[:, i, j]) for j in range(3)], axis=-1)
                         for i in range(3)], axis=-2)

    def footprints(self, t, scanang, side, height=None):
        """Where a boresight at scan angle `scanang` (degrees) in the spacecraft's y-z plane,
        turned toward +y (side 1) or -y (side -1), meets the ellipsoid (raised by `height`
        metres): the spacecraft axes are the orbital frame's (zero attitude): +z toward the
        Earth's centre, +y opposite the orbit's angular momentum."""
        shape = np.shape(t)
        t = np.asarray(t, dtype=float).ravel()
        th = np.radians(np.asarray(scanang, dtype=float).ravel())
        r = hermite(self.eph, t)
        v = (hermite(self.eph, t + 0.01) - hermite(self.eph, t - 0.01)) / 0.02
        z = -r / np.linalg.norm(r, axis=1)[:, None]
        y = -np.cross(r, v)
        y /= np.linalg.norm(y, axis=1)[:, None]
        look = np.cos(th)[:, None] * z + side * np.sin(th)[:, None] * y
        M = self.matrix(t)
        p = np.einsum("kij,kj->ki", M, r)
        d = np.einsum("kij,kj->ki", M, look)
        h = np.zeros(len(t)) if height is None else np.asarray(height, dtype=float).ravel()
        a, b = 6378137.0 + h, 6356752.314245 + h
        # |(p + k d) / (a, a, b)| = 1, the nearer root.
        w = np.stack([1 / a ** 2, 1 / a ** 2, 1 / b ** 2], axis=1)
        A = (w * d * d).sum(1)
        B = 2 * (w * p * d).sum(1)
        C = (w * p * p).sum(1) - 1
        k = (-B - np.sqrt(np.maximum(B * B - 4 * A * C, 0))) / (2 * A)
        q = p + k[:, None] * d
        lon, lat, _ = TO_GEODETIC.transform(q[:, 0], q[:, 1], q[:, 2])
        return np.asarray(lat).reshape(shape), np.asarray(lon).reshape(shape)

    def at(self, t):
        """Sub-satellite latitude, longitude (degrees), height (m) and radius (m) at times t."""
        t = np.asarray(t, dtype=float)
        x = np.stack([np.interp(t, self.t, self.ecr[:, k]) for k in range(3)], axis=-1)
        lon, lat, h = TO_GEODETIC.transform(x[..., 0], x[..., 1], x[..., 2])
        return np.asarray(lat), np.asarray(lon), np.asarray(h), np.linalg.norm(x, axis=-1)


def equator_crossings(tr):
    """Times and longitudes of the ascending and descending crossings of the track."""
    z = tr.ecr[:, 2]
    out = []
    for k in np.nonzero(np.sign(z[:-1]) != np.sign(z[1:]))[0]:
        f = z[k] / (z[k] - z[k + 1])
        t = tr.t[k] + f * (tr.t[k + 1] - tr.t[k])
        _, lon, _, _ = tr.at(t)
        out.append((t, float(lon), "A" if z[k + 1] > z[k] else "D"))
    return out


def check_geolocation(name, p, tr, lat, lon, t, scanang, line_t, coast_lat, coast_slope):
    """Footprints against the independent track; returns nothing, reports."""
    good = (lat != FILL) & (lon != FILL) & (t != FILL)
    report(good.all(), f"{name}: every footprint geolocated ({int(good.sum())} of {good.size})")
    # Sub-satellite point of each line (nadir time) on the track.
    if p.has("sat_lat"):
        slat, slon = p.field("sat_lat").astype(float), p.field("sat_lon").astype(float)
        tlat, tlon, _, _ = tr.at(line_t)
        _, _, d = GEOD.inv(slon, slat, tlon, tlat)
        report(np.max(d) < 100.0, f"{name}: line sub-satellite points on the track computed here "
               f"(largest distance {np.max(d):.0f} m, limit 100 m)")
    # Every footprint inside the swath, and where the boresight at its scan angle meets the
    # ellipsoid, turned to one side of the orbit plane for positive angles.
    slat, slon, _, _ = tr.at(t)
    _, _, dist = GEOD.inv(slon, slat, lon, lat)
    report(dist.max() < 1000e3, f"{name}: every footprint within 1000 km of the track (widest {dist.max() / 1e3:.0f} km)")
    misses = {}
    for side in (1, -1):
        plat, plon = tr.footprints(t, scanang, side)
        _, _, miss = GEOD.inv(lon, lat, plon, plat)
        misses[side] = miss.max()
    side = min(misses, key=misses.get)
    report(misses[side] < 100.0, f"{name}: footprints where the boresight at their scan angle (positive angles "
           f"toward {'-' if side == 1 else '+'}(r x v)) meets the ellipsoid, computed here (largest distance "
           f"{misses[side]:.1f} m, limit 100 m)")
    near = np.abs(scanang) <= 2.0
    if report(near.any(axis=1).all(), f"{name}: footprints within 2 degrees of nadir on every line"):
        report(dist[near].max() < 25000.0, f"{name}: near-nadir footprints (scan angles up to "
               f"{np.abs(scanang[near]).max():.2f} deg) within {dist[near].max() / 1000:.1f} km of the track (limit 25 km)")
    # Terrain: the synthetic coast (land north of coast_lat rising coast_slope m per degree).
    if p.has("landFrac") and p.has("topog"):
        lf, topo = p.field("landFrac").astype(float), p.field("topog").astype(float)
        north, south = lat > coast_lat + 2.5, lat < coast_lat - 2.5
        report((lf[north] > 0.99).all() and (lf[south] < 0.01).all(),
               f"{name}: land fraction 1 north of the coast, 0 south of it ({int(north.sum())} and {int(south.sum())} "
               f"footprints)")
        # (A granule of a series may lie wholly on one side of the coast.)
        want = coast_slope * (lat[north] - coast_lat)
        terr = np.abs(topo[north] - want).max(initial=0.0)
        sea = np.abs(topo[south]).max(initial=0.0)
        report(north.any() or south.any(), f"{name}: footprints more than 2.5 degrees from the coast")
        report(terr < 25.0 and sea < 1.0, f"{name}: topography follows the coast's slope (largest difference "
               f"{terr:.1f} m on land, {sea:.1f} m at sea)")


def check_core_range(name, p, desc):
    """The inventory metadata is present and its range is the granule's; returns it or None."""
    core = p.core()
    if not report(core is not None, f"{name}: coremetadata present"):
        return None
    begin = core.get("RANGEBEGINNINGDATE", "") + "T" + core.get("RANGEBEGINNINGTIME", "")
    end = core.get("RANGEENDINGDATE", "") + "T" + core.get("RANGEENDINGTIME", "")
    report(begin == desc["start_utc"] and end == desc["stop_utc"],
           f"{name}: range {begin} to {end}")
    return core


def check_core(name, p, desc, lat, lon, tr, crossings, leaps, start_orbit, day_night):
    core = check_core_range(name, p, desc)
    if core is None:
        return
    box = {k: float(core.get(k + "BOUNDINGCOORDINATE", "nan")) for k in ("NORTH", "SOUTH", "EAST", "WEST")}
    valid = (lat != FILL) & (lon != FILL)
    want = {"NORTH": lat[valid].max(), "SOUTH": lat[valid].min(), "EAST": lon[valid].max(), "WEST": lon[valid].min()}
    diff = max(abs(box[k] - want[k]) for k in box)
    report(diff < 1e-4, f"{name}: bounding box N {box['NORTH']:.4f} S {box['SOUTH']:.4f} E {box['EAST']:.4f} "
           f"W {box['WEST']:.4f} = extremes of its footprints (largest difference {diff:.1e})")
    if "STARTORBITNUMBER" in core:
        report(int(core["STARTORBITNUMBER"]) == start_orbit and int(core["STOPORBITNUMBER"]) == start_orbit,
               f"{name}: orbit {core['STARTORBITNUMBER']}-{core['STOPORBITNUMBER']} (from the ephemeris: {start_orbit})")
    if "EQUATORCROSSINGTIME" in core:
        t_start = float(desc["start_tai"])
        asc = [c for c in crossings if c[2] == "A" and c[0] <= t_start]
        desc_x = [c for c in crossings if c[2] == "D" and asc and c[0] > asc[-1][0]]
        if report(bool(desc_x), f"{name}: the ephemeris holds the orbit's descending crossing"):
            tx, lonx, _ = desc_x[0]
            dt = leaps.utc_datetime(tx)
            got = datetime.datetime.strptime(core["EQUATORCROSSINGDATE"] + "T" + core["EQUATORCROSSINGTIME"][:15],
                                             "%Y-%m-%dT%H:%M:%S.%f")
            dsec = abs((got - dt).total_seconds())
            dlon = abs((float(core["EQUATORCROSSINGLONGITUDE"]) - lonx + 180) % 360 - 180)
            report(dsec < 1.0 and dlon < 0.05, f"{name}: descending equator crossing {got.isoformat()} at "
                   f"{float(core['EQUATORCROSSINGLONGITUDE']):.3f} E (computed here: {dt.isoformat()} at {lonx:.3f} E)")
    if day_night and "DAYNIGHTFLAG" in core:
        report(core["DAYNIGHTFLAG"] == day_night, f"{name}: day/night flag {core['DAYNIGHTFLAG']} "
               f"(from the sun's elevation here: {day_night})")


def sun_flag(leaps, tr, t):
    """"Day" or "Night" at the sub-satellite point (sun's centre above or below 6 degrees
    under the horizon); None when within a degree of the limit."""
    lat, lon, _, _ = tr.at(t)
    obs = ephem.Observer()
    obs.lat, obs.lon = str(float(lat)), str(float(lon))
    obs.pressure, obs.elevation = 0, 0
    obs.date = ephem.Date(leaps.utc_datetime(t))
    alt = math.degrees(float(ephem.Sun(obs).alt))
    if abs(alt + 6.0) < 1.0:
        return None
    return "Day" if alt > -6.0 else "Night"


# ---------------------------------------------------------------------------------------
# Level-0 truth


def read_truth(folder):
    rows = {}
    for line in open(os.path.join(folder, "truth.txt")):
        w = line.split()
        if w and not w[0].startswith("#"):
            rows.setdefault(w[0], []).append(w)
    return rows


def read_truth_counts(folder, lines):
    raw = open(os.path.join(folder, "truth_counts.bin"), "rb").read()
    assert raw[:8] == b"L0SYNTHC"
    truth = {1: np.zeros((lines, 90, 2378), np.uint16), 2: np.zeros((lines, 6, 2378), np.uint16),
             3: np.zeros((lines, 90, 288), np.uint16), 4: np.zeros((lines, 6, 288), np.uint16)}
    pos = 8
    while pos < len(raw):
        kind, ss, scan, idx = struct.unpack_from("<4i", raw, pos)
        pos += 16
        n = 2378 if kind in (1, 2) else 288
        truth[kind][(ss - 1) * 3 + scan - 1, idx] = np.frombuffer(raw, dtype="<u2", count=n, offset=pos)
        pos += 2 * n
    return truth


def max_diff(a, b):
    return float(np.max(np.abs(np.asarray(a, float) - np.asarray(b, float))))


# ---------------------------------------------------------------------------------------
# Engineering fields of the line records
#
# Which packet mnemonic fills which per-line field, written from the packet layouts: the
# product field, the APIDs whose packets write it, the mnemonic (the data-map name; infrared
# names without their seven-character packet-family prefix and without a final "Z") and how
# the value is stored:
#   value    the engineering value as float32
#   int      the value truncated toward zero, its low bits in the field's width and sign
#   raw      the field's own bits (fields of up to 8 bits)
#   serial   the value truncated: after an AMSU-A2 science packet its low 8 bits sign-extended,
#            after the other AMSU-A2 packets its low 16 bits
#   chopper  (side-A mnemonic, side-B mnemonic): the side whose chopper voltage lies in
#            [4.2, 4.7] V when exactly one does, else -9999

A1_FLAGS = {
    "a1_Ant_Full_Scan": "AS1_SS_FULSCNW10B01", "a1_Ant_Warm_Cal": "AS1_SS_WRMCALW10B02",
    "a1_Ant_Cold_Cal": "AS1_SS_CLDCALW10B03", "a1_Ant_Nadir": "AS1_SS_NADIRW10B04",
    "a1_ColdCalPstion": "AS1_SS_CLCALW10B56", "a1_ResetProcessr": "AS1_SS_RSTCDHW10B8",
    "a1_PLO_Redundncy": "AS1_SS_PLORW10B09", "a1_ScannerPwr_1": "AS1_PS_SCN1PW10B11",
    "a1_ScannerPwr_2": "AS1_PS_SCN2PW10B12", "a1_PLO_1_Lock_St": "AS1_SS_PLO1LKW10B13",
    "a1_PLO_2_Lock_St": "AS1_SS_PLO2LKW10B14", "a1_ADC_LatchupFl": "AS1_SS_ADCFLGW10B15",
}
A1_VALUES = {
    "a11_warm_load_1_temp": "AS1_TS_A11WRMLD1", "a11_warm_load_2_temp": "AS1_TS_A11WRMLD2",
    "a11_warm_load_3_temp": "AS1_TS_A11WRMLD3", "a11_warm_load_4_temp": "AS1_TS_A11WRMLD4",
    "a11_warm_load_c_temp": "AS1_TS_A11WRMLDCNTR", "a12_warm_load_1_temp": "AS1_TS_A12WRMLD1",
    "a12_warm_load_2_temp": "AS1_TS_A12WRMLD2", "a12_warm_load_3_temp": "AS1_TS_A12WRMLD3",
    "a12_warm_load_4_temp": "AS1_TS_A12WRMLD4", "a12_warm_load_c_temp": "AS1_TS_A12WRMLDCNTR",
    "a11_rf_mux_temp": "AS1_TS_A11RFMUX", "a12_rf_mux_temp": "AS1_TS_A12RFMUX",
    "a11_rf_shelf_temp": "AS1_TS_A11RFSHELF", "a12_rf_shelf_temp": "AS1_TS_A12RFSHELF",
    "a11_scan_motor_temp": "AS1_TP_A11SCNMTR", "a12_scan_motor_temp": "AS1_TP_A12SCNMTR",
    "a11_feedhorn_temp": "AS1_SS_A11FEEDHORN", "a12_feedhorn_temp": "AS1_SS_A12FEEDHORN",
    "a1_lo_ch3_temp": "AS1_TS_LOCH03", "a1_lo_ch4_temp": "AS1_TS_LOCH04", "a1_lo_ch5_temp": "AS1_TS_LOCH05",
    "a1_lo_ch6_temp": "AS1_TS_LOCH06", "a1_lo_ch7_temp": "AS1_TS_LOCH07", "a1_lo_ch8_temp": "AS1_TS_LOCH08",
    "a1_lo_ch15_temp": "AS1_TS_LOCH15", "a1_plo2_temp": "AS1_TS_PHLKOSC2", "a1_plo1_temp": "AS1_TS_PHLKOSC1",
    "a1_sp_1553_if_temp": "AS1_TS_1553IF", "a1_mxr_if_amp_ch3_temp": "AS1_TS_MXAMPCH3",
    "a1_mxr_if_amp_ch4_temp": "AS1_TS_MXAMPCH4", "a1_mxr_if_amp_ch5_temp": "AS1_TS_MXAMPCH5",
    "a1_mxr_if_amp_ch6_temp": "AS1_TS_MXAMPCH6", "a1_mxr_if_amp_ch7_temp": "AS1_TS_MXAMPCH7",
    "a1_mxr_if_amp_ch8_temp": "AS1_TS_MXAMPCH8", "a1_mxr_if_amp_ch9_14_temp": "AS1_TS_MXAMPCH3914",
    "a1_mxr_if_amp_ch15_temp": "AS1_TS_MXAMPCH15", "a1_if_amp_ch11_14_temp": "AS1_TS_IFAMPCH1114",
    "a1_if_amp_ch10_temp": "AS1_TS_IFAMPCH10", "a1_if_amp_ch11_temp": "AS1_TS_IFAMPCH11",
    "a1_if_amp_ch12_temp": "AS1_TS_IFAMPCH12", "a1_if_amp_ch13_temp": "AS1_TS_IFAMPCH13",
    "a1_if_amp_ch14_temp": "AS1_TS_IFAMPCH14", "a1_dc_dc_conv_temp": "AS1_TX_29DCCONV",
    "a1_prt_ref_v": "AS1_VS_PRTVREF", "a1_sp_p5_v": "AS1_VS_SIGPRP5V", "a1_sp_p15_v": "AS1_VS_SIGPRP15V",
    "a1_sp_m15_v": "AS1_VS_SIGPRN15V", "a1_sd_p5_v": "AS1_VS_SCNDRP5V", "a1_sd_p15_v": "AS1_VS_SCNDRP15V",
    "a1_sd_m15_v": "AS1_VS_SCNDRN15V", "a1_plo_p15_v": "AS1_VS_PLOP15V", "a1_plo_m15_v": "AS1_VS_PLON15V",
    "a1_rcvr_p8_v": "AS1_VS_RCVR8V", "a11_mxr_if_amp_p10_v": "AS1_VS_A11MXAMP10V",
    "a12_mxr_if_amp_p10_v": "AS1_VS_A12MXAMP10V", "a1_lo_ch6_p10_v": "AS1_VS_LOCH0610V",
    "a1_lo_ch7_p10_v": "AS1_VS_LOCH0710V", "a1_lo_ch3_p10_v": "AS1_VS_LOCH0310V",
    "a1_lo_ch4_p10_v": "AS1_VS_LOCH0410V", "a1_lo_ch5_p10_v": "AS1_VS_LOCH0510V",
    "a1_lo_ch8_p10_v": "AS1_VS_LOCH0810V", "a1_lo_ch15_p15_v": "AS1_VS_LOCH1515V",
    "a1_quiet_bus_curr": "AS1_IS_A1QUIETBUS",
    "a11_noisy_pwr_bus_curr": "AS1_IS_A11NSPWRBUS", "a12_noisy_pwr_bus_curr": "AS1_IS_A12NSPWRBUS",
    "a1_if_amp_ch9_temp": "AS1_TS_IFAMPCH09", "a1_det_preamp_temp": "AS1_TS_DETECTOR",
}
A2_FLAGS = {
    "a2_Ant_Full_Scan": "AS2_SS_FULSCNW10B01", "a2_Ant_Warm_Cal": "AS2_SS_WRMCALW10B02",
    "a2_Ant_Cold_Cal": "AS2_SS_CLDCALW10B03", "a2_Ant_Nadir": "AS2_SS_NADIRW10B04",
    "a2_ColdCalPstion": "AS2_SS_CLCALW10B56", "a2_ResetProcessr": "AS2_SS_RSTCDHW10B8",
    "a2_ScannerPwr": "AS2_PS_SCNPW10B11", "a2_ADC_LatchupFl": "AS2_SS_ADCFLGW10B15",
}
A2_VALUES = {
    "a2_scan_motor_temp": "AS2_TS_A11SCANMD", "a2_feedhorn_temp": "AS2_TS_FEEDHORN",
    "a2_rf_diplexer_temp": "AS2_TS_RFDIPLEXER", "a2_mxr_if_amp_ch1_temp": "AS2_TS_MXAMCH1",
    "a2_mxr_if_amp_ch2_temp": "AS2_TS_MXAMCH2", "a2_sp_1553_if_temp": "AS2_TS_1553IF",
    "a2_subr_temp": "AS2_TS_SUBREFL", "a2_dc_dc_conv_temp": "AS2_TS_DCCONV", "a2_rf_shelf_temp": "AS2_TS_RFSHELF",
    "a2_det_preamp_temp": "AS2_TS_DETECTOR", "a2_warm_load_1_temp": "AS2_TS_WRMLD1",
    "a2_warm_load_2_temp": "AS2_TS_WRMLD2", "a2_warm_load_3_temp": "AS2_TS_WRMLD3",
    "a2_warm_load_4_temp": "AS2_TS_WRMLD4", "a2_warm_load_5_temp": "AS2_TS_WRMLD5",
    "a2_warm_load_6_temp": "AS2_TS_WRMLD6", "a2_warm_load_c_temp": "AS2_TS_WRMLDCENTER",
    "a2_prt_ref_v": "AS2_VS_PRTVREF", "a2_sp_p5_v": "AS2_VS_SIGPRP5V", "a2_sp_p15_v": "AS2_VS_SIGPRP15V",
    "a2_sp_m15_v": "AS2_VS_SIGPRN15V", "a2_sd_p5_v": "AS2_VS_SCNDRP5V", "a2_sd_p15_v": "AS2_VS_SCNDRP15V",
    "a2_sd_m15_v": "AS2_VS_SCNDRN15V", "a2_mxr_if_amp_p10_v": "AS2_VS_MXAMP10V",
    "a2_lo_ch1_p10_v": "AS2_VS_LOCH0110V", "a2_lo_ch2_p10_v": "AS2_VS_LOCH0210V",
    "a2_quiet_bus_curr": "AS2_IS_A2QUIETBUS", "a2_noisy_pwr_bus_curr": "AS2_IS_A2NSPWRBUS",
    "a2_lo_ch1_temp": "AS2_TS_LOCH01", "a2_lo_ch2_temp": "AS2_TS_LOCH02",
}
HSB_FLAGS = {
    "ProcessrCkFlg": "HSB_SS_IDFLGW1B12", "ScanCntl_Stat": "HSB_SS_IDFLGW1B11", "PixlDataInvld": "HSB_SS_IDFLGW1B10",
    "ScanSyncFlag": "HSB_SS_IDFLGW1B09", "ModeTransFlag": "HSB_SS_IDFLGW1B08", "Module_ID": "HSB_SS_IDFLGW1B00",
    "RAM_Check": "HSB_SS_DBTLMRAMCK15", "ROM_Check": "HSB_SS_DBTLMROMCK14", "MemChkStatus": "HSB_SS_DBTLMMEMCK13",
    "SpacViewSelct": "HSB_SS_DBTLMSPVS1112", "Chnl_1820Rly5": "HSB_SS_DBTLMR5CH10",
    "Chnl_17Relay4": "HSB_SS_DBTLMR4CH1709", "Stepped_Mode": "HSB_SS_DBTLMSTEPMD07",
    "Investgt_Mode": "HSB_SS_DBTLMINVMD06", "ParkSpac_View": "HSB_SS_DBTLMPKSPCV05",
    "ParkNadr_View": "HSB_SS_DBTLMPKNADV04", "ParkTrgt_View": "HSB_SS_DBTLMPKTGTV03",
    "ScanNorm_Mode": "HSB_SS_DBTLMSCNNRM02", "Srvl_Htr_Rly2": "HSB_SS_DBTLMR2SHTR01",
    "PwrRly_Status": "HSB_SS_DBTLMR1PWR00",
}
HSB_VALUES = {
    "subrefl_temp": "HSB_TS_SUBREFL1", "mixer_17_temp": "HSB_TS_MIXER17", "mixer_181920_temp": "HSB_TS_MIXER181920",
    "fet_amp_17_temp": "HSB_TS_FETAMP17", "fet_amp_18_temp": "HSB_TS_FETAMP18", "fet_amp_19_temp": "HSB_TS_FETAMP19",
    "fet_amp_20_temp": "HSB_TS_FETAMP20", "lom_17_curr": "HSB_IS_LOCOSC17", "lom_181920_temp": "HSB_TS_LOCOSC181920",
    "lom_17_temp": "HSB_TS_LOCOSC17", "lom_181920_curr": "HSB_IS_LOCOSC181920", "prt_bridge_volt": "HSB_VS_PRTBRIDGE",
    "prt_board_temp": "HSB_TS_PRTBOARD",
}
HSB_VALUES.update({"cal_temp_%d" % k: "HSB_TS_CALIBTARG%d" % k for k in range(1, 8)})
IR_ENG1_VALUES = {
    "ScMirrorTemp": "SCMIRRORTEMP", "ScHeadTemp1": "SCHEADTEMP1", "CaBbTemp3": "CABBTEMP3", "CaBbTemp4": "CABBTEMP4",
    "SpEntFiltTmp": "SPENFILTTEMP", "SpOptBnchTmp2": "SPOPTBCHTMP2", "SpOptBnchTmp3": "SPOPTBCHTMP3",
    "FpDetTempVA": "FPDETTEMPVA", "FpDetTempVB": "FPDETTEMPVB", "SpTemperature": "SPTEMP",
    "SpGratngTemp1": "SPGRATNGTMP1", "SpGratngTemp2": "SPGRATNGTMP2", "ViSnsrArrTemp": "VISNSRARRTMP",
    "PhoPowerVolt": "PHOPOWERVOLT", "PhotoCalOn": "PHOTOCALON", "PhoCalLamp1On": "PHOCALLAMP1ON",
    "PhoCalLamp2On": "PHOCALLAMP2ON", "PhoCalLamp3On": "PHOCALLAMP3ON",
}
IR_ENG1_INTS = {"EngDataFormt1": "ENGDATAFORMT1", "OpMode": "OPMODE", "DpCircCount": "DPCIRCCOUNT",
                "DpCircBasThr": "DPCIRCBASTHR"}
IR_ENG1_INTS.update({"DpPvDcRstrM%d" % m: "DPPVDCRSTRM%d" % m for m in range(3, 11)})
IR_ENG2_FLAGS = {
    "RTShrdMemFail": "RTSHRDMEMFAIL", "AmaRelayFaild": "AMARELAYFAILD", "MemoryFail": "MEMORYFAIL",
    "ROMCksumError": "ROMCKSUMERROR", "RTMessgeError": "RTMESSGEERROR", "MissingEDTC": "MISSINGEDTC",
    "MissngTimSync": "MISSNGTIMSYNC", "VCXOConstrErr": "VCXOCONSTRERR", "InsClkHldgOvw": "INSCLKHLDGOVW",
    "InstClkAdjust": "INSTCLKADJUST", "ResetCause": "RESETCAUSE", "ICIProtFault": "ICIPROTFAULT",
    "ICIInvalRange": "ICIINVALRANGE", "ICIInvChannel": "ICIINVCHANNEL", "RTBITFail": "RTBITFAIL",
    "AmaStepFailed": "AMASTEPFAILED", "Ama3EndState": "AMA3ENDSTATE", "Ama2EndState": "AMA2ENDSTATE",
    "ScnrOpnFail": "SCNROPNFAIL", "Ama1EndState": "AMA1ENDSTATE", "AmaSwStatus": "AMASWSTATUS",
    "ScannrAtPoint": "SCANNRATPOINT", "AmaInvSwState": "AMAINVSWSTATE", "EngDataFormt2": "ENGDATAFORMT2",
}


def eng_entries(group):
    """(field, APIDs, mnemonic, kind) of the group's per-line fields."""
    out = []
    if group == 0:
        out += [(f, (257, 259, 261), m, "int") for f, m in A1_FLAGS.items()]
        out += [(f, (257, 262) if f == "a1_lo_ch15_p15_v" else (257, 260, 262), m, "value")
                for f, m in A1_VALUES.items()]
        out += [(f, (288, 289, 290), m, "int") for f, m in A2_FLAGS.items()]
        out += [("a2_UnitSerialNum", (288, 289, 290), "AS2_SS_UNITSERIAL", "serial")]
        out += [(f, (288, 289, 290), m, "value") for f, m in A2_VALUES.items()]
    elif group == 2:
        out += [("MDE_Power", (342,), "HSB_SS_IDFLGW1B15", "raw")]
        out += [(f, (342,), m, "int") for f, m in HSB_FLAGS.items()]
        out += [(f, (342,), m, "value") for f, m in HSB_VALUES.items()]
    else:
        out += [(f, (414, 416), m, "value") for f, m in IR_ENG1_VALUES.items()]
        out += [(f, (414, 416), m, "int") for f, m in IR_ENG1_INTS.items()]
        out += [("EdABIndic1", (414,), "EDCBOARD", "value"), ("EdABIndic1", (416,), "EDCBOARD_HR1", "value"),
                ("EdABIndic2", (415,), "EDCBOARD", "value")]
        out += [(f, (416,), m, "int") for f, m in (("ScOpModeCurr", "SCOPMODECURR"),
                                                    ("ScOpModeCmded", "SCOPMODECMDED"))]
        out += [(f, (415, 417), m, "int") for f, m in IR_ENG2_FLAGS.items()]
        out += [(f, (414, 416), m, "chopper") for f, m in (("ChPhaseErr", ("CHPHASEERRVAH", "CHPHASEERRVBH")),
                                                           ("CaBbTempV1", ("CABBTEMPV1A", "CABBTEMPV1B")),
                                                           ("CaBbTempV2", ("CABBTEMPV2A", "CABBTEMPV2B")))]
    return out


def bare_name(name, group):
    """A data-map name as the infrared loader keeps it, without its packet-family prefix."""
    if group == 1 and len(name) > 7 and name[6] == "_" and name.startswith("IR"):
        name = name[7:]
        if name.endswith("Z"):
            name = name[:-1]
    return name


class truth_fields:
    """The truth's "field" lines of one group: for (line, APID, mnemonic) the last packet's
    count and value, in truth order."""

    def __init__(self, truth, group):
        self.at = {}
        self.names = set()
        for k, w in enumerate(truth.get("field", [])):
            ss, scan, apid = int(w[1]), int(w[2]), int(w[3])
            line = ss - 1 if group == 0 else (ss - 1) * 3 + scan - 1
            name = bare_name(w[6], group)
            self.at[(line, apid, name)] = (k, int(w[7]), float(w[8]))
            self.names.add((apid, name))

    def last(self, line, apids, name):
        """(order, APID, count, value) of the last packet among `apids` that carries `name`."""
        best = None
        for a in apids:
            v = self.at.get((line, a, name))
            if v is not None and (best is None or v[0] > best[0]):
                best = (v[0], a, v[1], v[2])
        return best


def same_float32(got, want):
    """Stored float32 values against the truth's decimal values: equal, or one float32 step
    apart (the truth's nine digits may round to the neighbouring float32)."""
    got = np.asarray(got, dtype=np.float64)
    want = np.asarray(want, dtype=np.float32).astype(np.float64)
    return (got == want) | (np.abs(got - want) <= 3e-7 * np.abs(want))


def stored_int(v, dtype):
    """An integer as a field of number type `dtype` holds it (its low bits, two's complement)."""
    return np.array([v], dtype=np.int64).astype(dtype)[0]


def expected_line_value(tf, line, apids, mnemonic, kind, dtype):
    """What the field should hold on a line (None when the truth lacks a mnemonic it needs)
    and the mnemonics it comes from."""
    if kind == "chopper":
        a = tf.last(line, apids, "CHPOWERV0A")
        b = tf.last(line, apids, "CHPOWERV0B")
        if a is None or b is None:
            return None, {"CHPOWERV0A", "CHPOWERV0B"}
        on_a, on_b = 4.2 <= a[3] <= 4.7, 4.2 <= b[3] <= 4.7
        if on_a == on_b:
            return FILL, {"CHPOWERV0A", "CHPOWERV0B"}
        name = mnemonic[0] if on_a else mnemonic[1]
        hit = tf.last(line, apids, name)
        return (None if hit is None else hit[3]), {"CHPOWERV0A", "CHPOWERV0B", name}
    hit = tf.last(line, apids, mnemonic)
    if hit is None:
        return None, {mnemonic}
    _, apid, count, value = hit
    if kind == "value":
        return value, {mnemonic}
    if kind == "raw":
        return (stored_int(count, dtype) if count < 256 else None), {mnemonic}
    whole = int(math.trunc(value))
    if kind == "serial":
        low = stored_int(whole, np.int8) if apid == 290 else whole
        return stored_int(low, np.int16), {mnemonic}
    return stored_int(whole, dtype), {mnemonic}


def check_eng_fields(label, p, table, tf, group, lines, used):
    """Every per-line field of the product that a mnemonic fills, against the truth."""
    entries = {}
    for field, apids, mnemonic, kind in eng_entries(group):
        entries.setdefault(field, []).append((apids, mnemonic, kind))
    problems, fields, values = [], 0, 0
    for field, options in entries.items():
        if field not in table["fields"] or table["fields"][field][1] != ("GeoTrack",):
            continue
        got = p.field(field)
        compared = 0
        for line in range(lines):
            # Of several writers, the packet handled last stands (truth order).
            hits = [(tf.last(line, apids, mnemonic if kind != "chopper" else "CHPOWERV0A"), apids, mnemonic, kind)
                    for apids, mnemonic, kind in options]
            hits = [h for h in hits if h[0] is not None]
            if not hits:
                continue   # no packet of this line writes the field (a format that lacks it)
            _, apids, mnemonic, kind = max(hits, key=lambda h: h[0][0])
            r = expected_line_value(tf, line, apids, mnemonic, kind, got.dtype)
            if r[0] is None:
                problems.append(f"{field} line {line}: the truth lacks {sorted(r[1])}")
                continue
            want, names = r
            used.update((a, n) for a in apids for n in names)
            compared += 1
            g = got[line]
            if not (same_float32(g, want) if got.dtype.kind == "f" else g == want):
                problems.append(f"{field} line {line}: {g!r}, truth {want!r}")
        fields += compared > 0
        values += compared
    differ = "" if not problems else f"; {len(problems)} differ: " + "; ".join(problems[:4])
    report(not problems and fields > 0, f"{label}: {fields} per-line engineering, status and mode fields equal the "
           f"truth ({values} values){differ}")


def check_kelvin(label, p):
    """The temperatures that the infrared calibration puts into the Planck function hold kelvin."""
    names = [n for n in ("ScMirrorTemp", "ScHeadTemp1", "CaBbTemp3", "CaBbTemp4", "CaBbTempV1", "CaBbTempV2")
             if p.has(n)]
    if not names:
        return
    v = np.concatenate([p.field(n).astype(float).ravel() for n in names])
    report(bool(((v > 150.0) & (v < 400.0)).all()), f"{label}: {', '.join(names)} in kelvin "
           f"({v.min():.2f} to {v.max():.2f})")


# ---------------------------------------------------------------------------------------
# The infrared engineering summary


SIDE_CURVE_TEMPS = ("SCMIRRORTEMP", "SCHEADTEMP1", "CABBTEMP3", "CABBTEMP4", "SPENFILTTEMP", "SPOPTBCHTMP2",
                    "SPOPTBCHTMP3", "SPGRATNGTMP1", "SPGRATNGTMP2")


def check_eng_summary(p, truth, used):
    """Every element of every engineering packet, the packet times and the statistics of the
    listed elements, against the truth."""
    # {swath: {field: values}} (field names repeat from swath to swath)
    swaths = {name: {f: v[2] for f, v in fields.items()} for name, (fields, _) in read_swaths(p.path).items()}
    rows = {}    # (APID, format) -> {name: [(line, count, value)] in truth order}
    for w in truth.get("field", []):
        apid = int(w[3])
        if 414 <= apid <= 417:
            key = (apid, int(w[4]) if apid >= 416 else None)
            line = (int(w[1]) - 1) * 3 + int(w[2]) - 1
            rows.setdefault(key, {}).setdefault(bare_name(w[6], 1), []).append((line, int(w[7]), float(w[8])))
    ptimes = {}
    for w in truth.get("packet", []):
        apid = int(w[2])
        if 414 <= apid <= 417:
            ptimes.setdefault(apid, []).append(float(w[9]))
    problems, elements, values = [], 0, 0
    stored = {}   # element name -> every stored value, over the swaths, for the statistics
    for swath, fields in swaths.items():
        m = re.match(r"APID-(\d+)(?:\.EDF-(\d+))?$", swath)
        if not m or not (414 <= int(m.group(1)) <= 417):
            continue
        apid = int(m.group(1))
        key = (apid, int(m.group(2)) if m.group(2) else None)
        want_rows = rows.get(key, {})
        t = ptimes.get(apid, [])
        if "Time" not in fields or len(fields["Time"]) != len(t) or max_diff(fields["Time"], t) > 1e-5:
            problems.append(f"{swath}: packet times differ from the truth's")
        for name, arr in fields.items():
            if name in ("Latitude", "Longitude", "Time"):
                continue
            if name.startswith(("SH_", "CHECKSUM")):
                continue   # the time-code words (the packet times above) and the checksums
            r = want_rows.get(name)
            if r is None:
                problems.append(f"{swath}: element {name} is no field of the truth")
                continue
            elements += 1
            used.add((apid, name))
            if arr.dtype.kind == "f":
                want = np.array([x[2] for x in r], dtype=np.float32)
            else:
                want = np.array([x[1] for x in r])
                if any(abs(x[2] - x[1] - 0.001) > 1e-6 for x in r):
                    problems.append(f"{swath}: {name} stored as counts, but the truth converts it")
            got = np.asarray(arr).ravel()
            values += got.size
            if got.shape != want.shape or not (same_float32(got, want).all() if arr.dtype.kind == "f"
                                               else np.array_equal(got, want)):
                problems.append(f"{swath}: {name} differs from the truth")
            stored.setdefault(name, []).extend(want.astype(np.float64).tolist())
        for name in want_rows:
            if name not in fields:
                problems.append(f"{swath}: the truth's {name} is not stored")
    report(not problems and elements > 0, f"{os.path.basename(p.path)}: {elements} elements of the engineering "
           f"packets and their times equal the truth ({values} values)" +
           ("" if not problems else f"; {len(problems)} problems: " + "; ".join(problems[:4])))
    # Statistics of the listed elements that the truth holds (a later entry of a name gets none).
    summary = swaths.get("Sum_VESK_Eng", {})
    names = [text_of(r) for r in summary.get("mnemonic", [])]
    problems, counted = [], {}
    for k, name in enumerate(names):
        if name not in stored or name in names[:k]:
            continue
        v = np.asarray(stored[name])
        bad = v == FILL
        good = v[~bad]
        num, num_bad = int(summary["num"][k]), int(summary["num_bad"][k])
        counted[name] = (num, num_bad)
        if num != good.size or num_bad != int(bad.sum()):
            problems.append(f"{name}: {num} good, {num_bad} bad; the truth {good.size} and {int(bad.sum())}")
        elif good.size and (summary["min"][k] != np.float32(good.min()) or summary["max"][k] != np.float32(good.max())
                            or abs(summary["mean"][k] - good.mean()) > 1e-6 * max(1.0, abs(good.mean()))):
            problems.append(f"{name}: min, max or mean differ from the truth's")
    report(not problems and counted, f"Sum_VESK_Eng: statistics of {len(counted)} listed elements count the "
           f"truth's good and bad values" + ("" if not problems else ": " + "; ".join(problems[:4])))
    n = len(ptimes.get(414, [])) + len(ptimes.get(416, []))
    side = [counted.get(name) for name in SIDE_CURVE_TEMPS]
    report(all(c == (n, 0) for c in side), f"Sum_VESK_Eng: the temperatures with side-A and side-B curves have {n} "
           f"good values each ({', '.join(f'{a}:{c}' for a, c in zip(SIDE_CURVE_TEMPS, side))})")


def check_completeness(label, tf, used, group):
    """Every mnemonic of the truth was compared somewhere."""
    left = sorted(f"{a}:{n}" for a, n in tf.names - used if not exempt(a, n, group))
    report(not left, f"{label}: every engineering mnemonic of the truth compared ({len(tf.names)} APID and mnemonic "
           f"pairs)" + ("" if not left else f"; not compared: {', '.join(left[:8])}"))


def exempt(apid, name, group):
    """Truth mnemonics compared through other checks: scan angles, view angles and counts of
    the scan (the footprint and view checks), and the identification words of the infrared
    science packets (the counts and times of each footprint check where the packet went)."""
    if group == 1:
        return (404 <= apid <= 407) or name.startswith("FPSCANANG_")
    if group == 2:
        return name.startswith("HSB_XD_SHFT_PS_")
    return name.startswith(("AS1_VA_", "AS2_VA_"))


def check_amsu(prods, truth, lines, tables):
    p = prods[7120]
    fp = truth["amsu_fp"]
    counts = np.zeros((lines, 30, 15))
    times = np.zeros((lines, 30))
    for w in fp:
        ss, f = int(w[1]) - 1, int(w[2])
        counts[ss, f] = [int(x) for x in w[11:26]]
        times[ss, f] = 0.5 * (float(w[3]) + float(w[4]))
    cal = np.zeros((lines, 4, 15))
    for w in truth["amsu_cal"]:
        cal[int(w[1]) - 1, int(w[2])] = [int(x) for x in w[5:20]]
    n = int((p.field("counts") != counts).sum())
    report(n == 0, f"L1A_AMSU: scene counts equal the truth ({counts.size} values, {n} differ)")
    n = int((p.field("cal_counts") != cal).sum())
    report(n == 0, f"L1A_AMSU: calibration-view counts equal the truth ({cal.size} values, {n} differ)")
    d = max_diff(p.field("Time"), times)
    report(d < 1e-5, f"L1A_AMSU: footprint times = mean of the AMSU-A1 and A2 times of the truth "
           f"(largest difference {d:.1e} s)")
    s1, s2 = p.field("state1"), p.field("state2")
    report((s1 == 0).all() and (s2 == 0).all(), f"L1A_AMSU: state1 and state2 'process' on all {lines} lines")
    # Antenna readings of the footprints (two per antenna) and of the views (cold space, then
    # the warm load: A1-1, A1-2, A2, two readings each).
    ang = np.zeros((lines, 30, 6))
    for w in fp:
        ang[int(w[1]) - 1, int(w[2])] = [float(x) for x in w[5:11]]
    view = np.zeros((lines, 12))
    for w in truth["amsu_calang"]:
        view[int(w[1]) - 1] = [float(x) for x in w[2:14]]
    d = max(max_diff(p.field(f), ang[:, :, 2 * k:2 * k + 2]) for k, f in enumerate(("scanang_a11", "scanang_a12",
                                                                                     "scanang_a2")))
    dv = max(max_diff(p.field(f), view[:, 2 * k:2 * k + 2]) for k, f in enumerate(
        ("space_scanang_a11", "space_scanang_a12", "space_scanang_a2", "bb_scanang_a11", "bb_scanang_a12",
         "bb_scanang_a2")))
    report(d < 1e-4 and dv < 1e-4, f"L1A_AMSU: footprint and view antenna readings equal the truth (largest "
           f"differences {d:.1e} and {dv:.1e} deg)")
    # The view times of the science packet handled last: the AMSU-A1 or the AMSU-A2 times.
    a1, a2 = np.zeros((lines, 4)), np.zeros((lines, 4))
    for w in truth["amsu_cal"]:
        a1[int(w[1]) - 1, int(w[2])], a2[int(w[1]) - 1, int(w[2])] = float(w[3]), float(w[4])
    ct = p.field("cal_tai")
    ok = (np.abs(ct - a1).max(axis=1) < 1e-5) | (np.abs(ct - a2).max(axis=1) < 1e-5)
    report(ok.all(), f"L1A_AMSU: view times those of the AMSU-A1 or the AMSU-A2 science packet on "
           f"{int(ok.sum())} of {lines} lines")
    tf, used = truth_fields(truth, 0), set()
    check_eng_fields("L1A_AMSU", p, tables[7120], tf, 0, lines, used)
    check_completeness("L1A_AMSU", tf, used, 0)


def check_hsb(prods, truth, lines, tables):
    p = prods[7122]
    counts = np.zeros((lines, 90, 5))
    times = np.zeros((lines, 90))
    angles = np.zeros((lines, 90))
    for w in truth["hsb_fp"]:
        line, f = (int(w[1]) - 1) * 3 + int(w[2]) - 1, int(w[3])
        times[line, f], angles[line, f] = float(w[4]), float(w[5])
        counts[line, f] = [int(x) for x in w[6:11]]
    cal = np.zeros((lines, 8, 5))
    cal_t, cal_a = np.zeros((lines, 8)), np.zeros((lines, 8))
    for w in truth["hsb_cal"]:
        line, v = (int(w[1]) - 1) * 3 + int(w[2]) - 1, int(w[3])
        cal_t[line, v], cal_a[line, v] = float(w[4]), float(w[5])
        cal[line, v] = [int(x) for x in w[6:11]]
    n = int((p.field("counts") != counts).sum())
    report(n == 0, f"L1A_HSB: scene counts equal the truth ({counts.size} values, {n} differ)")
    n = int((p.field("cal_counts") != cal).sum())
    report(n == 0, f"L1A_HSB: calibration-view counts equal the truth ({cal.size} values, {n} differ)")
    d, da = max_diff(p.field("Time"), times), max_diff(p.field("scanang"), angles)
    dc, dca = max_diff(p.field("cal_tai"), cal_t), max_diff(p.field("cal_scanang"), cal_a)
    report(d < 1e-5 and dc < 1e-5 and da < 1e-4 and dca < 1e-4, f"L1A_HSB: footprint and view times and scan angles "
           f"equal the truth (largest differences {d:.1e} s, {dc:.1e} s, {da:.1e} deg, {dca:.1e} deg)")
    report((p.field("state") == 0).all(), f"L1A_HSB: state 'process' on all {lines} lines")
    # Three scans per 8-second scan set: consecutive lines 8/3 s apart.
    step = np.diff(p.field("Time")[:, 0])
    dev = np.abs(step - 8.0 / 3.0).max() if step.size else 0.0
    report(dev < 1e-5, f"L1A_HSB: consecutive lines 8/3 s apart (steps {step.min():.4f} to {step.max():.4f} s)"
           if step.size else "L1A_HSB: one line")
    tf, used = truth_fields(truth, 2), set()
    check_eng_fields("L1A_HSB", p, tables[7122], tf, 2, lines, used)
    check_completeness("L1A_HSB", tf, used, 2)


def check_vesk(prods, truth, counts_truth, lines, tables, side):
    sci, vis, qa = prods[7121], prods[7123], prods[7140]
    cal, viscal = prods[7111], prods[7113]
    fp_t = np.zeros((lines, 90))
    fp_a = np.zeros((lines, 90))
    for w in truth["ir_fp"]:
        line = (int(w[1]) - 1) * 3 + int(w[2]) - 1
        fp_t[line, int(w[3])], fp_a[line, int(w[3])] = float(w[4]), float(w[5])
    cal_t = np.zeros((lines, 6))
    for w in truth["ir_cal"]:
        cal_t[(int(w[1]) - 1) * 3 + int(w[2]) - 1, int(w[3])] = float(w[4])
    # The views' scan angles are the engineering packet's angle entries 1, 2, 118, 119, 9
    # and 16 (the entries, not the view's own footprint slot, give the blackbody and
    # spectral views theirs).
    entry = {"FPSCANANG_%03d" % (d + 1): k for k, d in enumerate((0, 1, 117, 118, 8, 15))}
    cal_a = np.full((lines, 6), np.nan)
    for w in truth["field"]:
        if w[3] == "414" and w[6][7:] in entry:
            cal_a[(int(w[1]) - 1) * 3 + int(w[2]) - 1, entry[w[6][7:]]] = float(w[8])
    for label, got, want in (("L1A_VESK_Science: scene counts", sci.field("counts"), counts_truth[1]),
                             ("L1A_VIS_Science: scene counts", vis.field("counts").reshape(lines, 90, 288),
                              counts_truth[3]),
                             ("L1A_VESK_Calibration: view counts", cal.field("counts"), counts_truth[2]),
                             ("L1A_VIS_Calibration: view counts", viscal.field("counts").reshape(lines, 6, 288),
                              counts_truth[4])):
        n = int((got != want).sum())
        report(n == 0, f"{label} equal the truth ({want.size} values, {n} differ)")
    for label, p in (("L1A_VESK_Science", sci), ("L1A_VIS_Science", vis), ("L1A_VESK_QA_Subset", qa)):
        d = max_diff(p.field("Time"), fp_t)
        if p.has("scanang"):
            da = max_diff(p.field("scanang"), fp_a)
            report(d < 1e-5 and da < 1e-4, f"{label}: footprint times and scan angles equal the truth "
                   f"(largest differences {d:.1e} s, {da:.1e} deg)")
        else:
            report(d < 1e-5, f"{label}: footprint times equal the truth (largest difference {d:.1e} s)")
    for label, p in (("L1A_VESK_Calibration", cal), ("L1A_VIS_Calibration", viscal), ("L1A_VESK_QA_Subset", qa)):
        d = max_diff(p.field("cal_footprint_TAI"), cal_t)
        if p.has("cal_scanang"):
            da = max_diff(p.field("cal_scanang"), cal_a)
            report(d < 1e-5 and da < 1e-4, f"{label}: calibration-view times and scan angles equal the truth "
                   f"(largest differences {d:.1e} s, {da:.1e} deg)")
        else:
            report(d < 1e-5, f"{label}: calibration-view times equal the truth (largest difference {d:.1e} s)")
    for label, p, f, n in (("L1A_VESK_Science", sci, "state", lines * 90), ("L1A_VIS_Science", vis, "state", lines * 90),
                           ("L1A_VESK_QA_Subset", qa, "state", lines * 90),
                           ("L1A_VESK_QA_Subset", qa, "cal_state", lines * 6),
                           ("L1A_VESK_Calibration", cal, "state", lines * 6),
                           ("L1A_VIS_Calibration", viscal, "state", lines * 6)):
        v = p.field(f)
        report(v.size == n and (v == 0).all(), f"{label}: {f} 'process' for all {n} items")
    tf, used = truth_fields(truth, 1), set()
    for lid, label in ((7121, "L1A_VESK_Science"), (7123, "L1A_VIS_Science"), (7140, "L1A_VESK_QA_Subset"),
                       (7111, "L1A_VESK_Calibration"), (7113, "L1A_VIS_Calibration")):
        check_eng_fields(label, prods[lid], tables[lid], tf, 1, lines, used)
    board = cal.field("EdABIndic1")
    report(bool((board == np.float32(side + 0.001)).all()), f"L1A_VESK_Calibration: the electronics board on side "
           f"{'AB'[side - 1]} on every line (EdABIndic1 {side + 0.001})")
    check_kelvin("L1A_VESK_Calibration", cal)
    if 7130 in prods:
        check_eng_summary(prods[7130], truth, used)
    check_completeness("infrared and VIS", tf, used, 1)


def check_absent(name, group, prods, lines, tables):
    """A run without level-0 files: every line, every item missing, fill values."""
    for lid, p in prods.items():
        if lid == 7130:
            continue
        label = os.path.basename(p.path)
        for f in ("state", "state1", "state2", "cal_state"):
            if p.has(f):
                v = p.field(f)
                report((v == 3).all(), f"{label}: {f} 'missing' for all {v.size} items")
        for f in ("counts", "cal_counts"):
            if p.has(f):
                v = p.field(f)
                report((v == 65534).all(), f"{label}: {f} all fill (65534), {v.size} values")
        attrs = p.swath_attrs()
        total, missing = attrs.get("NumTotalData", (0, -1))[1], attrs.get("NumMissingData", (0, -2))[1]
        report(total == missing and total > 0, f"{label}: NumMissingData = NumTotalData = {total}")
        # Without footprint times nothing can be located; a granule with nothing in it gets
        # no inventory metadata.
        geo = [f for f in ("Latitude", "Longitude", "Time") if p.has(f)]
        report(all((p.field(f) == FILL).all() for f in geo), f"{label}: {', '.join(geo)} all fill")
        report(p.core() is None, f"{label}: no coremetadata for a granule without data")


# ---------------------------------------------------------------------------------------


def granule_geometry(desc):
    """What the inventory metadata of a granule's products is checked against, computed here
    from the synthetic orbit: (leap seconds, the sub-satellite track around the granule, the
    equator crossings of the whole ephemeris, the granule's orbit number, its day/night flag
    or None near the limit)."""
    leaps = leap_table(desc["leap_seconds"])
    eph, orbit0 = read_ephemeris(desc["ephemeris"])
    t_start, t_stop = float(desc["start_tai"]), float(desc["stop_tai"])
    tr = track(eph, leaps, t_start - 30.0, t_stop + 30.0)
    # The whole file's track at 10 s for the orbit numbers and equator crossings.
    wide = track(eph, leaps, eph[0, 0], eph[-1, 0], 10.0)
    crossings = equator_crossings(wide)
    start_orbit = orbit0 + sum(1 for c in crossings if c[2] == "A" and c[0] <= t_start)
    flags = {sun_flag(leaps, tr, t_start), sun_flag(leaps, tr, t_stop)}
    day_night = None if None in flags else ("Day" if flags == {"Day"} else "Night" if flags == {"Night"} else "Both")
    return leaps, tr, crossings, start_orbit, day_night


def read_granule(path):
    """A granule's description (granule.txt): (key -> value or values, level-1A runs by name,
    products by run and logical identifier)."""
    desc, runs, products = {}, {}, {}
    for line in open(path):
        w = line.split()
        if not w or w[0].startswith("#"):
            continue
        if w[0] == "run":
            runs[w[1]] = {"group": int(w[2]), "logs": w[4], "l0": w[5], "present": w[6] == "present"}
        elif w[0] == "product":
            products.setdefault(w[1], {})[int(w[2])] = w[3]
        elif w[0] in ("l1brun", "l1bproduct"):
            continue
        else:
            desc[w[0]] = w[1] if len(w) == 2 else w[1:]
    return desc, runs, products


def check_truth_mw_geolocation(p, truth_dir, inst, lines):
    """Microwave truth scenes: the view and zenith angles the truth's brightness temperatures
    were computed at are the level-1A product's, value for value."""
    footprints = 90 if inst == "hsb" else 30
    differ = []
    for field, name in (("scanang", "fp_view_angle"), ("satzen", "fp_satzen")):
        want = np.load(os.path.join(truth_dir, f"{inst}_{name}.npy"))
        got = p.field(field)
        if got.shape != want.shape or got.shape != (lines, footprints) or \
                not np.array_equal(got.astype(want.dtype), want):
            differ.append(field)
    report(not differ, f"{os.path.basename(p.path)}: the truth scenes' view and zenith angles equal the product's for "
           f"all {lines * footprints} footprints" + (f"; differ: {', '.join(differ)}" if differ else ""))


def check_truth_geolocation(p, truth_dir, lines):
    """Truth scenes (granulesynth --ir-scene truth): the infrared geolocation the truth was
    made at (tools/model/truth_scene.h) is the science product's, value for value; the times
    within a microsecond (the level-1A program's footprint times may differ in their last
    bit from one run to the next)."""
    pairs = (("Latitude", "ir_fp_lat"), ("Longitude", "ir_fp_lon"), ("landFrac", "ir_fp_land_frac"),
             ("scanang", "ir_fp_view_angle"), ("topog", "ir_fp_topog"), ("satzen", "ir_fp_satzen"),
             ("solzen", "ir_fp_solzen"), ("Time", "ir_fp_time"))
    differ, dt = [], 0.0
    for field, name in pairs:
        want = np.load(os.path.join(truth_dir, name + ".npy"))
        got = p.field(field)
        if got.shape != want.shape or got.shape != (lines, 90):
            differ.append(field)
        elif field == "Time":
            dt = float(np.abs(got - want).max())
            if not dt <= 1e-6:
                differ.append(field)
        elif not np.array_equal(got.astype(want.dtype), want):
            differ.append(field)
    report(not differ, f"{os.path.basename(p.path)}: the truth scenes' geolocation (latitude, longitude, land "
           f"fraction, view angle, terrain, zenith angles) equals the product's for all {lines * 90} footprints, "
           f"the times within {dt:.1e} s" + (f"; differ: {', '.join(differ)}" if differ else ""))


def main():
    granule_path, runs_path, tables_path = sys.argv[1:4]
    desc, runs, products = read_granule(granule_path)
    for line in open(runs_path):
        w = line.split()
        if w and w[0] == "run":
            runs[w[1]]["status"] = int(w[2])
    tables = read_tables(tables_path)
    scansets = int(desc["scansets"])
    # The footprint check below models a spacecraft at zero attitude.
    att, _ = read_ephemeris(desc["attitude"])
    report(len(att) > 0 and np.abs(att[:, 1:4]).max() == 0.0, "attitude file: zero yaw, roll and pitch throughout")
    t_start = float(desc["start_tai"])
    leaps, tr, crossings, start_orbit, day_night = granule_geometry(desc)
    coast_lat, coast_slope = float(desc["coast_lat"]), float(desc["coast_slope"])
    modes = desc.get("modes", [])
    modes = [modes] if isinstance(modes, str) else modes
    if modes:
        print(f"-- level-0 settings: {' '.join(modes)}")
    present = {}   # instrument group -> its products, for the runs with level-0 files

    for run, r in runs.items():
        print(f"-- {run}: level-0 files {'present' if r['present'] else 'absent'}")
        log_path = os.path.join(r["logs"], "LogStatus")
        log = open(log_path).read() if os.path.exists(log_path) else ""
        if r["present"]:
            fatal = [l for l in log.splitlines() if " FATAL " in l]
            report(r.get("status") == 0 and not fatal,
                   f"{run}: exit status {r.get('status')}, {len(fatal)} fatal messages" +
                   (": " + fatal[0][:160] if fatal else ""))
        else:
            at = log.find("FATAL 91017220")
            report(r.get("status") == 1 and at >= 0 and " FATAL " not in log[:at],
                   f"{run}: exit status {r.get('status')} after message 91017220, nothing fatal before it")
        prods = {}
        for lid, path in products[run].items():
            if report(os.path.exists(path), f"{os.path.basename(path)} written"):
                prods[lid] = product(path)
        if len(prods) != len(products[run]):
            continue
        line_count = {}
        for lid, p in prods.items():
            if lid in tables:
                line_count[lid], _ = check_structure(p, tables[lid], scansets)
        lines = max(line_count.values())
        if not r["present"]:
            check_absent(run, r["group"], prods, lines, tables)
            continue
        present[r["group"]] = prods
        if r["group"] == 0:
            check_amsu(prods, read_truth(r["l0"]), lines, tables)
        elif r["group"] == 2:
            check_hsb(prods, read_truth(r["l0"]), lines, tables)
        else:
            check_vesk(prods, read_truth(r["l0"]), read_truth_counts(r["l0"], lines), lines, tables,
                       2 if "ir-side-b" in modes else 1)
            if desc.get("ir_scene") == "truth":
                check_truth_geolocation(prods[7121], desc["truth"], lines)
        if r["group"] in (0, 2) and desc.get("mw_scene") == "truth":
            check_truth_mw_geolocation(prods[7120 if r["group"] == 0 else 7122], desc["truth"],
                                       "amsu" if r["group"] == 0 else "hsb", lines)
        # Scan angles of the group (the QA subset carries none: the science product's hold).
        scan_ref = next((p.field("scanang").astype(float) for lid, p in sorted(prods.items())
                         if lid in tables and p.has("scanang") and p.field("scanang").ndim == 2), None)
        for lid, p in prods.items():
            label = os.path.basename(p.path)
            if lid in tables and p.has("Latitude"):
                lat, lon, t = p.field("Latitude"), p.field("Longitude"), p.field("Time")
                if lat.ndim == 2:
                    scanang = p.field("scanang").astype(float) if p.has("scanang") else scan_ref
                    check_geolocation(label, p, tr, lat, lon, t, scanang,
                                      p.field("nadirTAI") if p.has("nadirTAI") else None, coast_lat, coast_slope)
                else:
                    # Calibration products: the line's sub-satellite point.
                    good = (lat != FILL) & (t != FILL)
                    tlat, tlon, _, _ = tr.at(np.where(good, t, t_start))
                    _, _, d = GEOD.inv(lon[good], lat[good], tlon[good], tlat[good])
                    report(good.all() and d.max() < 100.0, f"{label}: each line's position on the track computed "
                           f"here (largest distance {d.max():.0f} m)")
                check_core(label, p, desc, lat, lon, tr, crossings, leaps, start_orbit, day_night)
            else:
                check_core_range(label, p, desc)

    # The HSB and infrared scans of a scan set start together: each HSB line's nadir time is
    # the infrared one of the same scan.
    if 1 in present and 2 in present:
        th, tv = present[2][7122].field("nadirTAI"), present[1][7121].field("nadirTAI")
        d = max_diff(th, tv) if th.shape == tv.shape else float("inf")
        report(d < 0.001, f"L1A_HSB and L1A_VESK_Science: nadir times of every line agree (largest difference "
               f"{d * 1000:.2f} ms, limit 1 ms)")

    print(f"demo check: {checks} checks, {failures} failed" if failures else f"demo check: {checks} checks, all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
