#!/usr/bin/env python3
"""Writes the process-control file of a level-2 run of one granule.

Usage: l2pcf.py --base PCF --l1b DIR --out DIR --logs DIR --mcf DIR [--prev DIR] [--next DIR]
                [--inputs DIR ...] [--param LID=VALUE ...] [--file LID=PATH ...] [--drop LID ...]
                [--lines FILE ...] OUTPUT.pcf

PCF is the process-control file of a level-1B run of the same granule (its system section,
its support inputs such as the leap seconds, and its common run parameters 1001-1003, 1015,
1016, 1021, 1023, 10258, 10259 are kept). DIR of --l1b holds the granule's level-1B products (7210
L1B_AMSU.hdf, 7211 L1B_VESK_Science.hdf, 7212 L1B_HSB.hdf, 7213 L1B_VIS_Science.hdf);
--prev and --next the neighbouring granules' ones (AMSU-A 6300 / 6310, HSB 6302 / 6312).
The products 7300-7303 go to --out with their metadata configuration files 17300-17303 from
--mcf, beside the matchup product's configuration file 17350; the status logs to --logs.
Each --inputs DIR adds the start-up and ancillary files found in DIR as support inputs: a
file named NAME_LID.EXT or NAME_LID_vN.EXT (LID 2000-2999, EXT txt, bin, hdf, nml or grb)
is version N (default 1) of LID (universal reference "UR:demo:" and its name), with
NAME_LID[_vN].met beside it as its attribute file, and
modis_emis.hdf stands for 2401-2412 (the tools that write them: l2kit train, l2reg,
l2kitinputs, l2inputsynth); a later DIR's file of the same LID and version takes the place
of an earlier one's. The level-2 run parameters get their defaults (1005 0,
1007 0, 1017 1, 1071 empty, 1040-1048 0, 32005 0, 32007 0) unless --param sets them;
--file LID=PATH puts another product input in place of (or beside) the ones above; --drop LID
leaves out a file or parameter (a test of a missing input). --lines FILE adds the process-control
lines that the level-2 input writers print (rows under "# SUPPORT INPUT FILES" and "# USER
DEFINED RUNTIME PARAMETERS" headers) to those sections.
"""
import argparse
import os
import re
import sys

SECTIONS = ["SYSTEM RUNTIME PARAMETERS", "PRODUCT INPUT FILES", "PRODUCT OUTPUT FILES", "SUPPORT INPUT FILES",
            "SUPPORT OUTPUT FILES", "USER DEFINED RUNTIME PARAMETERS", "INTERMEDIATE INPUT", "INTERMEDIATE OUTPUT",
            "TEMPORARY I/O", "END"]
L1B = [(7210, "L1B_AMSU.hdf"), (7211, "L1B_VESK_Science.hdf"), (7212, "L1B_HSB.hdf"), (7213, "L1B_VIS_Science.hdf")]
NEIGHBOURS = {"prev": [(6300, "L1B_AMSU.hdf"), (6302, "L1B_HSB.hdf")],
              "next": [(6310, "L1B_AMSU.hdf"), (6312, "L1B_HSB.hdf")]}
PRODUCTS = [(7300, "L2_Standard.hdf", "VQZX2RET.mcf"), (7301, "L2_CC.hdf", "VQZX2CCR.mcf"),
            (7302, "L2_Support.hdf", "VQZX2SUP.mcf"), (7303, "L2_QA_Support.hdf", "VQZX2RQA.mcf")]
MATCHUP_MCF = (17350, "VQZX2MAT_7350.mcf")
INPUT_NAME = re.compile(r"^[A-Za-z0-9_]+?_(2\d\d\d)(?:_v(\d+))?\.(txt|bin|hdf|nml|grb)$")
MODIS_FILE = "modis_emis.hdf"
COMMON_PARAMS = {1001, 1002, 1003, 1015, 1016, 1021, 1023, 10258, 10259}
DEFAULTS = [(1005, "0"), (1007, "0"), (1017, "1"), (1071, "")] + [(lid, "0") for lid in range(1040, 1049)] + \
           [(32005, "0"), (32007, "0")]


def read_sections(path, header="?"):
    """Rows of a process-control file by section; header "#": the lines that the level-2
    input writers print, under "# SECTION" headers."""
    sections, current = {}, None
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith(header):
            current = line[1:].strip()
            sections.setdefault(current, [])
        elif current and line and not line.startswith("#") and not line.startswith("!"):
            sections[current].append(line)
    return sections


def file_row(lid, path, ur=""):
    return f"{lid}|{os.path.basename(path)}|{os.path.dirname(os.path.abspath(path))}||{ur}||1"


def found_inputs(folders):
    """The support inputs of the --inputs folders: {(lid, version): row}."""
    rows = {}
    for folder in folders:
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if name == MODIS_FILE:
                for lid in range(2401, 2413):
                    rows[(lid, 1)] = version_row(lid, path, 1, "")
                continue
            m = INPUT_NAME.match(name)
            if not m:
                continue
            met = os.path.splitext(name)[0] + ".met"
            version = int(m.group(2) or 1)
            rows[(int(m.group(1)), version)] = version_row(int(m.group(1)), path, version,
                                                           met if os.path.exists(os.path.join(folder, met)) else "")
    return [rows[k] for k in sorted(rows)]


def version_row(lid, path, version, met):
    """With a universal reference, as the products' metadata lists their inputs by it."""
    name = os.path.basename(path)
    return f"{lid}|{name}|{os.path.dirname(os.path.abspath(path))}||UR:demo:{name}|{met}|{version}"


def input_row(lid, path):
    """An input with a universal reference (the products' metadata lists their inputs by it)."""
    return file_row(lid, path, "UR:demo:" + os.path.basename(path))


def main():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    a.add_argument("--base", required=True)
    a.add_argument("--l1b", required=True)
    a.add_argument("--out", required=True)
    a.add_argument("--logs", required=True)
    a.add_argument("--mcf", required=True)
    a.add_argument("--prev")
    a.add_argument("--next")
    a.add_argument("--inputs", action="append", default=[])
    a.add_argument("--param", action="append", default=[])
    a.add_argument("--file", action="append", default=[])
    a.add_argument("--drop", action="append", default=[], type=int)
    a.add_argument("--lines", action="append", default=[])
    a.add_argument("output")
    o = a.parse_args()
    base = read_sections(o.base)
    drop = set(o.drop)

    params = {}
    for line in base.get("USER DEFINED RUNTIME PARAMETERS", []):
        lid, _, value = line.split("|", 2)
        if int(lid) in COMMON_PARAMS:
            params[int(lid)] = value
    for lid, value in DEFAULTS:
        params[lid] = value
    extra = {}
    for path in o.lines:
        for section, rows in read_sections(path, "#").items():
            extra.setdefault(section, []).extend(rows)
    for line in extra.get("USER DEFINED RUNTIME PARAMETERS", []):
        lid, _, value = line.split("|", 2)
        params[int(lid)] = value.split("|")[-1]
    for p in o.param:
        lid, _, value = p.partition("=")
        params[int(lid)] = value

    inputs = [input_row(lid, os.path.join(o.l1b, name)) for lid, name in L1B]
    for key, rows in NEIGHBOURS.items():
        folder = getattr(o, key)
        if folder:
            inputs += [input_row(lid, os.path.join(folder, name)) for lid, name in rows]
    for f in o.file:
        lid, _, path = f.partition("=")
        inputs = [r for r in inputs if int(r.split("|")[0]) != int(lid)] + [input_row(int(lid), path)]
    outputs = [file_row(lid, os.path.join(o.out, name)) for lid, name, _ in PRODUCTS]
    support = [line for line in base.get("SUPPORT INPUT FILES", []) if not 17000 <= int(line.split("|")[0]) < 18000]
    support += [file_row(lid + 10000, os.path.join(o.mcf, mcf)) for lid, _, mcf in PRODUCTS]
    support.append(file_row(MATCHUP_MCF[0], os.path.join(o.mcf, MATCHUP_MCF[1])))
    taken = {int(r.split("|")[0]) for r in support}
    support += [r for r in found_inputs(o.inputs) if int(r.split("|")[0]) not in taken]
    support += [r for r in extra.get("SUPPORT INPUT FILES", []) if int(r.split("|")[0]) not in taken]
    logs = [file_row(lid, os.path.join(o.logs, name))
            for lid, name in [(10100, "LogStatus"), (10101, "LogReport"), (10102, "LogUser")]]
    os.makedirs(o.logs, exist_ok=True)
    for name in ("LogStatus", "LogReport", "LogUser"):
        try:
            os.remove(os.path.join(o.logs, name))
        except FileNotFoundError:
            pass

    def keep(rows):
        return [r for r in rows if int(r.split("|")[0]) not in drop]

    body = {"SYSTEM RUNTIME PARAMETERS": base.get("SYSTEM RUNTIME PARAMETERS", ["1", "1"]),
            "PRODUCT INPUT FILES": keep(inputs), "PRODUCT OUTPUT FILES": keep(outputs),
            "SUPPORT INPUT FILES": keep(support), "SUPPORT OUTPUT FILES": logs,
            "USER DEFINED RUNTIME PARAMETERS": [f"{lid}|param|{v}" for lid, v in sorted(params.items())
                                                if lid not in drop]}
    with open(o.output, "w", encoding="utf-8") as f:
        f.write("# process-control file of a level-2 run, written by l2pcf.py\n")
        for s in SECTIONS:
            f.write(f"?   {s}\n")
            if s in ("SYSTEM RUNTIME PARAMETERS", "USER DEFINED RUNTIME PARAMETERS"):
                f.writelines(r + "\n" for r in body[s])
            elif s != "END":
                f.write("!  /tmp\n")
                f.writelines(r + "\n" for r in body.get(s, []))
    return 0


if __name__ == "__main__":
    sys.exit(main())
