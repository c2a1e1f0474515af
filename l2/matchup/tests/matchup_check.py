"""Independent check of a matchup file through pyhdf: swaths, dimensions, field lists, types
and the values the writer computes. Arguments: the file, the product field dump (swath,
name, class, number type per line), the absent-swath mask, the number of golfballs.
Prints one line per failed check and "checked" at the end; exits 1 on any failure."""
import re
import sys

import numpy as np
from pyhdf.HDF import HDF, HC
from pyhdf.SD import SD
from pyhdf.V import V  # noqa: F401 (the vgroup interface of HDF)
from pyhdf.VS import VS  # noqa: F401

path, dump, absent, golfballs = sys.argv[1], sys.argv[2], int(sys.argv[3], 0), int(sys.argv[4])
failures = []


def fail(text):
    failures.append(text)


SKIP = ["num_*", "processing_level", "instrument", "AutomaticQAFlag", "NumTotalData", "NumProcessData",
        "NumMissingData", "NumSpecialData", "NumBadData", "node_type", "start_year", "start_month", "start_day",
        "start_hour", "start_minute", "start_sec", "start_Latitude", "start_Longitude", "start_Time",
        "end_Latitude", "end_Longitude", "end_Time", "nadirTAI", "stat_*", "QA_*", "granules_present",
        "gain_fit_dev", "rad_stats", "rad_scan_stats", "rad_unc_stats", "offset_unc_stats", "offset_stats",
        "limit_offsets", "offset_fit_dev", "input_*", "NeN_stats", "polar_stat", "limit_*", "offset_begin",
        "offset_end", "offset_err", "gain", "offset", "nominal_freq", "spectral_freq_prev", "DCR_*",
        "effective_bb_temp", "nadir_contrast", "spec_*", "gain_*", "bulb_failed", "K21", "K32", "K31",
        "K_factors_applied", "gamma_*", "track_err", "xtrack_err", "align_*", "cal_coef_*", "IF_offset_*",
        "bandwidth", "center_freq", "CalGranSummary", "CalScanSummary", "SpaceViewDelta",
        "spaceview_selection", "NumRefChannels", "RefChannels", "NumLandSurface", "NumOceanSurface",
        "start_orbit_row", "end_orbit_row", "eq_x_longitude", "eq_x_tai", "LonGranuleCen", "LatGranuleCen",
        "LocTimeGranuleCen", "MoonInViewMWCount", "DCRCount", "PopCount", "VISDarkAMSUFOVCount",
        "VISBrightAMSUFOVCount", "primary_bulb", "secondary_bulb", "backup_bulb", "NumVisInvalid",
        "NumMWStratIrRetOnly", "MWHingeSurfFreqGHz"]
assert len(SKIP) == 89


def skipped(name):
    return any(name.startswith(e[:-1]) if e.endswith("*") else name == e for e in SKIP)


ORDER = [("L1B_HSB", 0x4), ("L1B_VESK_Science", 0x1), ("L1B_AMSU", 0x2), ("L1B_VIS_Science", 0x8),
         ("L2_Standard_atmospheric&surface_product", 0x20), ("L2_Support_atmospheric&surface_product", 0x10),
         ("L2_Standard_cloud-cleared_radiance_product", 0x40), ("GCML2", 0x100), ("GCMMatchup", 0x200)]
KEPT = {"L2_Standard_atmospheric&surface_product": 111, "L2_Support_atmospheric&surface_product": 318,
        "L2_Standard_cloud-cleared_radiance_product": 62, "L1B_VESK_Science": 54, "L1B_VIS_Science": 49,
        "L1B_AMSU": 53, "L1B_HSB": 42}
THREE = {"L1B_HSB", "L1B_VESK_Science", "L1B_VIS_Science", "GCML2"}
ADDED = {"start_scan_line_number", "start_footprint_number", "footprint_latitude", "footprint_longitude",
         "footprint_taitime"}
NT = {4: "DFNT_CHAR8", 5: "DFNT_FLOAT32", 6: "DFNT_FLOAT64", 20: "DFNT_INT8", 21: "DFNT_UINT8", 22: "DFNT_INT16",
      23: "DFNT_UINT16", 24: "DFNT_INT32", 25: "DFNT_UINT32"}
DTYPE = {"DFNT_CHAR8": ("S1", "U1", "uint8", "int8"), "DFNT_FLOAT32": ("float32",), "DFNT_FLOAT64": ("float64",),
         "DFNT_INT8": ("int8",), "DFNT_UINT8": ("uint8",), "DFNT_INT16": ("int16",), "DFNT_UINT16": ("uint16",),
         "DFNT_INT32": ("int32",), "DFNT_UINT32": ("uint32",)}

# ---------------------------------------------------------------------------------------
# Structural metadata.
sd = SD(path)
attributes = sd.attributes()
meta = "".join(attributes["StructMetadata.%d" % i] for i in range(100) if "StructMetadata.%d" % i in attributes)
swaths = {}
names_in_order = []
for block in re.split(r"\n\tGROUP=SWATH_\d+\n", meta)[1:]:
    name = re.search(r'SwathName="([^"]*)"', block).group(1)
    names_in_order.append(name)
    dims = dict((d, int(s)) for d, s in re.findall(r'DimensionName="([^"]*)"\s*\n\s*Size=(-?\d+)', block))
    fields = []
    for kind in ("GeoField", "DataField"):
        for n, t, dl in re.findall(kind + r'Name="([^"]*)"\s*\n\s*DataType=(\w+)\s*\n\s*DimList=\(([^)]*)\)', block):
            fields.append((kind, n, t, [x.strip('"') for x in dl.split(",")]))
    swaths[name] = {"dims": dims, "fields": fields}

expected_order = [n for n, bit in ORDER if not absent & bit] + ["Matchup_Info"]
if names_in_order != expected_order:
    fail("swath order %s, expected %s" % (names_in_order, expected_order))

tables = {}
for line in open(dump):
    s, n, c, t = line.rstrip("\n").split("\t")
    tables.setdefault(s, []).append((n, int(c), int(t)))

for name in expected_order[:-1]:
    sw = swaths[name]
    dims = sw["dims"]
    if "GeoXTrack" in dims:
        fail("%s has GeoXTrack" % name)
    if dims.get("GeoTrack") != 0:
        fail("%s: GeoTrack size %s, not unlimited" % (name, dims.get("GeoTrack")))
    if dims.get("StringLen") != 60:
        fail("%s: StringLen %s" % (name, dims.get("StringLen")))
    if name in THREE:
        if dims.get("SubTrack3x3") != 3 or dims.get("SubXTrack3x3") != 3:
            fail("%s: 3 x 3 dimensions %s" % (name, dims))
    elif "SubTrack3x3" in dims or "SubXTrack3x3" in dims:
        fail("%s has 3 x 3 dimensions" % name)
    geo = [(f[1], f[2], f[3]) for f in sw["fields"] if f[0] == "GeoField"]
    want_geo = ["GeoTrack", "MaxMatch"] if name == "GCMMatchup" else ["GeoTrack"]
    if sorted(g[0] for g in geo) != ["Latitude", "Longitude", "Time"] or any(
            g[1] != "DFNT_FLOAT64" or g[2] != want_geo for g in geo):
        fail("%s: geolocation %s" % (name, geo))
    if name not in KEPT:
        continue
    # Kept fields: the product's fields the skip rule leaves, in table order, then the added ones.
    product = tables.get(name, [])
    kept = [(n, c, t) for n, c, t in product if not skipped(n)]
    if len(kept) != KEPT[name]:
        fail("%s: skip rule keeps %d of %d fields, expected %d" % (name, len(kept), len(product), KEPT[name]))
    data = [f for f in sw["fields"] if f[0] == "DataField"]
    in_file = []
    for f in data:
        base = f[1].split(".")[0]
        if f[1] in ADDED:
            continue
        if not in_file or in_file[-1] != base:
            in_file.append(base)
    if in_file != [k[0] for k in kept]:
        missing = set(k[0] for k in kept) - set(in_file)
        extra = set(in_file) - set(k[0] for k in kept)
        fail("%s: fields in the file differ from the kept list (missing %s, extra %s)" % (name, missing, extra))
    # Dimension lists by class.
    by_name = dict((k[0], k) for k in kept)
    cc = name == "L2_Standard_cloud-cleared_radiance_product"
    for kind, n, t, dl in data:
        base = n.split(".")[0]
        if n in ADDED or base not in by_name:
            continue
        c, nt = by_name[base][1], by_name[base][2]
        if nt in NT and NT[nt] != t:
            fail("%s.%s: type %s, the product's %s" % (name, n, t, NT[nt]))
        lead = {0: ["GeoTrack", "StringLen"] if t == "DFNT_CHAR8" else ["GeoTrack"],
                1: ["GeoTrack", "SubTrack3x3"] if name in THREE else ["GeoTrack"],
                2: ["GeoTrack", "SubTrack3x3", "SubXTrack3x3"] if name in THREE else ["GeoTrack"]}[c]
        if dl[:len(lead)] != lead:
            fail("%s.%s: dimensions %s" % (name, n, dl))
        if "GeoXTrack" in dl:
            fail("%s.%s: GeoXTrack among its dimensions" % (name, n))
    added = [f[1] for f in data if f[1] in ADDED]
    want_added = ["start_scan_line_number", "start_footprint_number"]
    if name in THREE:
        want_added += ["footprint_latitude", "footprint_longitude", "footprint_taitime"]
    if added != want_added:
        fail("%s: added fields %s" % (name, added))

std = "L2_Standard_atmospheric&surface_product"
if std in swaths:
    dnf = [f for f in swaths[std]["fields"] if f[1] == "DayNightFlag"]
    if not dnf or dnf[0][2] != "DFNT_CHAR8" or dnf[0][3] != ["GeoTrack", "StringLen"]:
        fail("DayNightFlag: %s" % dnf)

# ---------------------------------------------------------------------------------------
# Values, through the vgroups of each swath (field names repeat across swaths).
hdf = HDF(path)
v = hdf.vgstart()
vs = hdf.vstart()


def vgroups():
    ref = -1
    while True:
        try:
            ref = v.getid(ref)
        except Exception:
            return
        yield v.attach(ref)


swath_groups = dict((g._name, g) for g in vgroups() if g._class == "SWATH")


def children(group):
    out = {}
    for tag, ref in group.tagrefs():
        if tag == HC.DFTAG_VG:
            c = v.attach(ref)
            out[c._name] = c
    return out


def read_fields(group):
    out = {}
    for tag, ref in group.tagrefs():
        if tag == HC.DFTAG_NDG:
            sds = sd.select(sd.reftoindex(ref))
            out[sds.info()[0]] = (sds.info()[3], sds.get(), "sds")
        elif tag == HC.DFTAG_VH:
            vd = vs.attach(ref)
            info = vd.fieldinfo()
            rows = vd.read(vd._nrecs) if vd._nrecs > 0 else []
            # A vdata's values come as Python lists: their type is the stored type code.
            out[vd._name] = (info[0][1] if info else 0, np.array(rows).reshape(-1), "vdata")
            vd.detach()
    return out


HDFNT = {HC.CHAR8: "DFNT_CHAR8", HC.FLOAT32: "DFNT_FLOAT32", HC.FLOAT64: "DFNT_FLOAT64", HC.INT8: "DFNT_INT8",
         HC.UINT8: "DFNT_UINT8", HC.INT16: "DFNT_INT16", HC.UINT16: "DFNT_UINT16", HC.INT32: "DFNT_INT32",
         HC.UINT32: "DFNT_UINT32", HC.UCHAR8: "DFNT_CHAR8"}

values = {}
for name in expected_order:
    group = swath_groups.get(name)
    if group is None:
        fail("no vgroup for swath %s" % name)
        continue
    kids = children(group)
    # Swath attributes are vdatas of the attribute vgroup.
    attrs = read_fields(kids["Swath Attributes"]) if "Swath Attributes" in kids else {}
    title = attrs.get("SWATH_TITLE= ")
    text = None
    if title is not None:
        text = "".join(x.decode() if isinstance(x, bytes) else str(x) for x in title[1].reshape(-1))
    if name == "GCMMatchup":
        if title is not None:
            fail("GCMMatchup carries SWATH_TITLE= ")
    elif text is None or text.rstrip("\0") != name:
        fail("%s: SWATH_TITLE= %r" % (name, text))
    fields = {}
    for sub in ("Geolocation Fields", "Data Fields"):
        if sub in kids:
            fields.update(read_fields(kids[sub]))
    values[name] = fields
    declared = dict((f[1], f) for f in swaths[name]["fields"])
    for n, (nt, arr, kind) in fields.items():
        if n not in declared:
            continue
        t = declared[n][2]
        if HDFNT.get(nt) != t:
            fail("%s.%s: stored type %s, declared %s" % (name, n, nt, t))
        if kind == "sds" and golfballs > 0 and arr.dtype.name not in DTYPE[t] and not (t == "DFNT_CHAR8" and arr.dtype.kind in "SU"):
            fail("%s.%s: numpy dtype %s for %s" % (name, n, arr.dtype, t))
        if name in ("GCMMatchup", "Matchup_Info") or declared[n][3][0] != "GeoTrack":
            continue
        shape = [golfballs] + [dict(swaths[name]["dims"], GeoTrack=golfballs)[d] for d in declared[n][3][1:]]
        if int(np.prod(shape)) != arr.size:
            fail("%s.%s: %d values, dimensions %s" % (name, n, arr.size, shape))

# Values the test wrote: line numbers 100 + golfball, forecast surface pressure 1000 + g + i / 2.
g = np.arange(golfballs)
for name in expected_order[:-3]:
    if "start_scan_line_number" in values.get(name, {}):
        got = values[name]["start_scan_line_number"][1].reshape(-1)
        if not np.array_equal(got, 100 + g):
            fail("%s: start_scan_line_number %s" % (name, got[:5]))
if "GCML2" in values and golfballs:
    got = values["GCML2"]["P_surf"][1].reshape(golfballs, 9)
    want = (1000 + g[:, None] + 0.5 * np.arange(9)[None, :]).astype(np.float32)
    if not np.array_equal(got, want):
        fail("GCML2 P_surf %s" % got[0])
    loc = values["GCML2"]["Latitude"][1].reshape(-1)
    if not np.array_equal(loc, values["GCML2"]["footprint_latitude"][1].reshape(golfballs, 9)[:, 4]):
        fail("GCML2 Latitude is not the centre footprint's")

# delta_sec and dist_amsu computed again from the golfball and truth positions.
recomputed = 0
if "L1B_AMSU" in values and golfballs:
    info = values["Matchup_Info"]
    glat = values["L1B_AMSU"]["Latitude"][1].reshape(-1)[:, None]
    glon = values["L1B_AMSU"]["Longitude"][1].reshape(-1)[:, None]
    gtime = values["L1B_AMSU"]["Time"][1].reshape(-1)[:, None]
    tlat = info["Latitude"][1].reshape(golfballs, 5)
    tlon = info["Longitude"][1].reshape(golfballs, 5)
    ttime = info["Time"][1].reshape(golfballs, 5)
    empty = info["Profile_Index"][1].reshape(golfballs, 5) == -9999
    if not np.array_equal(empty, tlat == -9999.0):
        fail("empty slots differ between Profile_Index and Latitude")
    dt = np.where(empty | (gtime < 0.5) | (ttime < 0.5), -999999999, np.trunc(gtime - ttime)).astype(np.int64)
    if not np.array_equal(dt, info["delta_sec"][1].reshape(golfballs, 5)):
        fail("delta_sec %s, recomputed %s" % (info["delta_sec"][1].reshape(golfballs, 5)[0], dt[0]))
    r = 6366.7070194932885
    p1, p2 = np.radians(glat), np.radians(tlat)
    a = np.sin((p2 - p1) / 2) ** 2 + np.cos(p1) * np.cos(p2) * np.sin(np.radians(tlon - glon) / 2) ** 2
    dist = np.where(empty, -9999.0, 2 * r * np.arctan2(np.sqrt(a), np.sqrt(1 - a)))
    got = info["dist_amsu"][1].reshape(golfballs, 5)
    if not np.allclose(got, dist, rtol=1e-6, atol=1e-4):
        fail("dist_amsu %s, recomputed %s" % (got[0], dist[0]))
    recomputed = int(np.count_nonzero(~empty))
    names = info["Truth_Type"][1].reshape(golfballs, 5, 80)
    if np.any(names[empty] != b"") and np.any(names[empty] != 0):
        fail("Truth_Type of an empty slot is not all NUL")

for f in failures:
    print(f)
# What was looked at, so that the caller sees the checks ran.
print("swaths=%d kept=%s valued=%d recomputed=%d" % (
    len(names_in_order), ",".join(str(len([1 for n, c, t in tables.get(s, []) if not skipped(n)])) for s in KEPT),
    sum(len(f) for f in values.values()), recomputed))
print("checked")
sys.exit(1 if failures else 0)
