#!/usr/bin/python3
"""Groups a flat perf profile of `profila` by part of the program.

Reads `perf report --no-children --sort dso,sym --stdio` on standard input and prints the
share of the samples in each group, the largest first, and the ten functions with the most
samples. Groups: the infrared and microwave forward model's own functions (set-up,
predictors, optical depths, transmittances, radiance integration, microwave absorption), the
maths library, HDF (HDF4, HDF-EOS, zlib), the C library (copies and fills), the kernel, and
the rest of the program.
"""
import re
import sys

# The forward model's own functions (their libm calls are counted with the maths library).
MODEL = {
    "init_rta", "layer_predictors", "path_predictors", "optran_interp", "comp_alt", "setang_ir", "gscal",
    "init_trace", "get_solar_radiance", "ir_rta", "calt_set", "layer_depths", "calokw", "comp_down", "cldy_rad",
    "veskrad", "veskrad_ir", "veskrad_mw", "meantemp", "lsurface", "get_bigbang", "amsutau", "opac", "oxygen_depth",
    "vlint", "bfield", "mw_diffusivity_secant", "brtemp", "dbdt", "planck_radiance", "gravity",
}
ROW = re.compile(r"^\s*([\d.]+)%\s+(\S+)\s+\[[.k]\]\s+(.+?)\s*$")


def bare(sym):
    """Function name without namespace, arguments or clone suffix."""
    sym = sym.replace("(anonymous namespace)::", "")
    sym = re.sub(r"\(.*$", "", sym)
    sym = sym.split("::")[-1]
    return re.sub(r"\.(constprop|isra|part|cold)\.\d+$", "", sym)


def group(dso, sym):
    name = bare(sym)
    if dso.startswith("[kernel"):
        return "kernel (system calls, page faults, floating-point exception traps)"
    if dso.startswith("libm"):
        return "maths library"
    if dso.startswith(("libdf", "libmfhdf", "libhdfeos", "libz", "libGctp", "libsz", "libjpeg")):
        return "HDF, HDF-EOS and zlib"
    if dso.startswith("libc"):
        return "C library (copies, fills)"
    if name in MODEL:
        return "forward model (own code)"
    return "rest of the program"


def main():
    groups, funcs = {}, []
    for line in sys.stdin:
        m = ROW.match(line)
        if not m:
            continue
        share, dso, sym = float(m.group(1)), m.group(2), m.group(3)
        g = group(dso, sym)
        groups[g] = groups.get(g, 0.0) + share
        funcs.append((share, bare(sym), dso))
    if not groups:
        print("(no samples)")
        return 0
    for g, share in sorted(groups.items(), key=lambda kv: -kv[1]):
        print(f"{share:6.1f} %  {g}")
    print("largest functions: " + ", ".join(f"{f} {s:.1f} %" for s, f, _ in sorted(funcs, reverse=True)[:10]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
