#!/usr/bin/env python3
"""Writes the C++ product definition tables from our product row files.

Usage: gen_tables.py PRODUCTS.tsv RECORDS.tsv INCLUDE_DIR OUTPUT.cpp

PRODUCTS.tsv holds the product, dimension, geolocation and field rows (see extract_rows.py);
RECORDS.tsv says, for each record name used in the rows, its C++ type, the base address
expression, how a field name becomes a member path and, for a record array that holds more
than the current line, its indexing rule; rows "include" name the headers the output includes. The member names of the footprint
head and of the common granule head are read from footprint_geo.h and granhdr.h in
INCLUDE_DIR. Every field gets a compile-time check that its member has the field's number
type and element count, so a transcription fault does not compile. A field or geolocation
row that ends with a byte offset also gets a check that its member lies at that offset.
Products that name the same dimension table share one.

An indexing rule is the subscript pattern of the record array, one subscript per rank:
"slot" (scan set + scan-set offset), "scan" (scan within the scan set) or "0" (a position the
tables step over by their record strides), e.g. "[0][scan][slot]". Every field of that record
gets the rule (swath_index_rule) with its counts and strides taken from the array's own
declaration, and the pattern is checked against the array's rank and record type.

The build makes NAME_tables_gen.cpp of every pair NAME_products.tsv, NAME_records.tsv of
common/src/tables (common/CMakeLists.txt); nothing generated is committed.
"""
import os
import re
import sys

NT = {"char8": "NT_CHAR8", "float32": "NT_FLOAT32", "float64": "NT_FLOAT64", "int8": "NT_INT8",
      "uint8": "NT_UINT8", "int16": "NT_INT16", "uint16": "NT_UINT16", "int32": "NT_INT32",
      "uint32": "NT_UINT32"}


def struct_members(path, struct):
    text = open(path, encoding="utf-8").read()
    m = re.search(r"struct %s \{(.*?)\n\};" % struct, text, re.S)
    if not m:
        sys.exit(f"{path}: struct {struct} not found")
    names = []
    for line in m.group(1).split("\n"):
        line = line.split("//")[0].strip()
        if not line.endswith(";"):
            continue
        decl = line[:-1]
        decl = re.sub(r"\[[^\]]*\]", "", decl)
        parts = decl.split(None, 1)
        if len(parts) < 2:
            continue
        for n in parts[1].split(","):
            names.append(n.strip())
    return set(names)


def cstr(s):
    if s is None:
        return "nullptr"
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def type_code(t):
    if t in NT:
        return NT[t]
    code = int(t)
    if code < 8192:
        sys.exit(f"unknown number type {t}")
    return f"NT_CUSTOM_BASE + {code - 8192}"


def index_pattern(rec_name, base, text):
    """The subscripts of an indexing rule ("[0][scan][slot]" -> ["0", "scan", "slot"]), or None."""
    if text == "-":
        return None
    subs = re.findall(r"\[([^\]]*)\]", text)
    if "".join(f"[{x}]" for x in subs) != text or any(x not in ("0", "slot", "scan") for x in subs):
        sys.exit(f"{rec_name}: indexing rule {text} is not a list of [slot], [scan] and [0]")
    if subs.count("slot") != 1 or subs.count("scan") > 1:
        sys.exit(f"{rec_name}: indexing rule {text} needs one [slot] and at most one [scan]")
    if not re.fullmatch(r"[A-Za-z_]\w*", base):
        sys.exit(f"{rec_name}: an indexing rule needs an array name as the base, not {base}")
    return subs


def index_rule(rec_name, r):
    """Name and definition of the swath_index_rule constant of a record with an indexing rule."""
    subs, arr = r["index"], r["base"]
    ident = "index_" + re.sub(r"\W", "_", rec_name)

    def extent(k):
        return f"static_cast<int32_t>(std::extent_v<decltype({arr}), {k}>)"

    def stride(k):
        return f"static_cast<int64_t>(sizeof({arr}{'[0]' * (k + 1)}))"

    slot = subs.index("slot")
    kind, scans, scan_stride = "SWATH_INDEX_SLOT", "1", "0"
    if "scan" in subs:
        scan = subs.index("scan")
        kind, scans, scan_stride = "SWATH_INDEX_SLOT_SCAN", extent(scan), stride(scan)
    lines = [
        f"// Indexing rule of {rec_name}: {''.join(f'[{x}]' for x in subs)}",
        f"static_assert(std::rank_v<decltype({arr})> == {len(subs)}, \"{arr} has not {len(subs)} subscripts\");",
        f"static_assert(std::is_same_v<std::remove_all_extents_t<decltype({arr})>, {r['type']}>, "
        f"\"{arr} does not hold {r['type']} records\");",
        f"constexpr swath_index_rule {ident} = {{{kind}, {extent(slot)}, {scans},",
        f"                                     {stride(slot)}, {scan_stride}}};",
    ]
    return ident, lines


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    products_tsv, records_tsv, include_dir, out_cpp = sys.argv[1:5]
    headers = []
    head_fp = struct_members(f"{include_dir}/footprint_geo.h", "footprint_geo")
    head_gh = struct_members(f"{include_dir}/granhdr.h", "granhdr_common")

    records, renames = {}, {}
    for line in open(records_tsv, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        c = line.split("\t")
        if c[0] == "rename":
            renames[(c[1], c[2])] = c[3]
            continue
        if c[0] == "include":
            headers.append(c[1])
            continue
        records[c[0]] = {"type": c[1], "base": c[2], "rule": c[3],
                         "offset": None if c[4] == "-" else c[4],
                         "index": index_pattern(c[0], c[2], c[5] if len(c) > 5 else "-")}

    products = []
    for line in open(products_tsv, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        c = line.split("\t")
        if c[0] == "product":
            keys = ["descriptor", "name", "level", "lid", "mcf_lid", "xtrack", "cal_xtrack",
                    "lines", "fp_stride", "cal_stride", "geo_class", "n_dims", "n_fields",
                    "granhdr", "dim_table", "geo_table", "field_table"]
            p = dict(zip(keys, c[1:]))
            p.update(dims=[], geo=[], fields=[])
            products.append(p)
        elif c[0] == "dim":
            products[-1]["dims"].append(c[1:])
        elif c[0] == "geo":
            products[-1]["geo"].append(c[1:])
        elif c[0] == "field":
            products[-1]["fields"].append(c[1:])
        else:
            sys.exit(f"unknown row kind {c[0]}")

    def member(rec_name, field, geo=False):
        r = records[rec_name]
        if r["offset"]:
            return None
        name = renames.get((rec_name, field), field)
        if r["rule"] == "footprint" and name in head_fp:
            return "geo." + name
        if r["rule"] == "granhdr" and name in head_gh:
            return "head." + name
        if r["rule"] == "line" and geo:
            return {"Latitude": "sat_lat", "Longitude": "sat_lon", "Time": "nadirTAI"}[name]
        return name

    def offset_expr(rec_name, field, geo=False):
        r = records[rec_name]
        if r["offset"]:
            return r["offset"]
        return f"offsetof({r['type']}, {member(rec_name, field, geo)})"

    for p in products:
        if len(p["dims"]) != int(p["n_dims"]) or len(p["fields"]) != int(p["n_fields"]):
            sys.exit(f"{p['name']}: {len(p['dims'])} dimensions and {len(p['fields'])} fields, "
                     f"the product row says {p['n_dims']} and {p['n_fields']}")
    level = products[0]["level"].replace("level", "level-")
    o = []
    w = o.append
    w(f"// Product definition tables of the {level} products. Generated by")
    w(f"// tools/gen_tables/gen_tables.py from common/src/tables/{os.path.basename(products_tsv)} and")
    w(f"// {os.path.basename(records_tsv)} at build time; edit those, not this file.")
    w("// Members left out of the initialisers (the writer's and reader's run-time state) are zero.")
    w('#pragma GCC diagnostic ignored "-Wmissing-field-initializers"')
    w("")
    w("#include <cstddef>")
    w("#include <cstdint>")
    w("#include <type_traits>")
    w("#include <utility>")
    w("")
    for h in headers:
        w(f'#include "{h}"')
    w("")
    w("#define SWATH_MEMBER_CHECK(T, M, NT, N)                                          \\")
    w("  static_assert(swath_member_matches<decltype(std::declval<T&>().M)>(NT, N), \\")
    w('                #T "::" #M " does not hold its field")')
    w("")
    def offset_check(rec_name, field, at, geo=False):
        r = records[rec_name]
        return (f"static_assert({offset_expr(rec_name, field, geo)} == {int(at)}, "
                f"\"{r['type']}: {field} is not at byte {int(at)}\");")

    used = {rec for p in products for f in p["fields"] for rec in [f[4]]}
    index_names = {}
    for rec_name, r in records.items():
        if r["index"] and rec_name in used:
            index_names[rec_name], lines = index_rule(rec_name, r)
            for line in lines:
                w(line)
            w("")
    for p in products:
        for name, rec, desc, *at in p["geo"]:
            if records[rec]["index"]:
                sys.exit(f"{p['name']}: geolocation {name} reads {rec}, which has an indexing rule")

    dims_done, geo_done = set(), set()
    for p in products:
        w(f"// {p['name']}")
        if p["dim_table"] not in dims_done:
            dims_done.add(p["dim_table"])
            w(f"swath_dim_entry {p['dim_table']}[] = {{")
            for name, size, desc in p["dims"]:
                w(f"    {{{cstr(name)}, {size}, {cstr(desc)}}},")
            w("    {nullptr, 0, nullptr},")
            w("};")
            w("")
        if p["geo_table"] not in geo_done:
            geo_done.add(p["geo_table"])
            w(f"swath_geo_entry {p['geo_table']}[] = {{")
            for name, rec, desc, *at in p["geo"]:
                r = records[rec]
                w(f"    {{{cstr(name)}, NT_FLOAT64, {r['base']}, {offset_expr(rec, name, True)},")
                w(f"     {cstr(desc)}}},")
            w("    {nullptr, 0, nullptr, 0, nullptr},")
            w("};")
            for name, rec, desc, *at in p["geo"]:
                if not records[rec]["offset"]:
                    w(f"SWATH_MEMBER_CHECK({records[rec]['type']}, {member(rec, name, True)}, NT_FLOAT64, 1);")
                if at:
                    w(offset_check(rec, name, at[0], True))
            w("")
        w(f"swath_field_entry {p['field_table']}[] = {{")
        checks = []
        for name, cls, extra, typ, rec, desc, *at in p["fields"]:
            r = records[rec]
            dims = []
            count = 1
            if extra != "-":
                for d in extra.split(", "):
                    dn, ds = d.rsplit(" ", 1)
                    dims.append(f"{{{cstr(dn)}, {int(ds)}, 0}}")
                    count *= int(ds)
            dims_txt = "{" + ", ".join(dims) + "}"
            tc = type_code(typ)
            w(f"    {{.name = {cstr(name)}, .field_class = {cls}, .extra_dims = {dims_txt}, .type = {tc},")
            w(f"     .base = {r['base']}, .offset = {offset_expr(rec, name)},")
            text_size = ""
            if typ == "char8" and cls == "0" and extra == "-" and not r["offset"]:
                text_size = f", .text_size = sizeof(std::declval<{r['type']}&>().{member(rec, name)})"
            index = f", .index = {index_names[rec]}" if rec in index_names else ""
            w(f"     .description = {cstr(desc)}{text_size}{index}}},")
            if not r["offset"]:
                checks.append(f"SWATH_MEMBER_CHECK({r['type']}, {member(rec, name)}, {tc}, {count});")
            if at:
                checks.append(offset_check(rec, name, at[0]))
        w("    {.name = nullptr},")
        w("};")
        w("\n".join(sorted(set(checks), key=checks.index)))
        w("")
        w(f"swath_descriptor {p['descriptor']} = {{")
        w(f"    .name = {cstr(p['name'])},")
        w(f"    .level = {cstr(p['level'])},")
        w(f"    .xtrack = {p['xtrack']},")
        w(f"    .cal_xtrack = {p['cal_xtrack']},")
        w(f"    .lines_per_scanset = {p['lines']},")
        w(f"    .mcf_lid = {p['mcf_lid']},")
        w(f"    .footprint_stride = {p['fp_stride']},")
        w(f"    .cal_stride = {p['cal_stride']},")
        w(f"    .dims = {p['dim_table']},")
        w(f"    .geo_class = {p['geo_class']},")
        w(f"    .geo = {p['geo_table']},")
        w(f"    .fields = {p['field_table']},")
        w(f"    .granule_header = &{p['granhdr']},")
        w("    .read_file_id = -1,")
        w("    .read_swath_id = -1,")
        w("    .write_file_id = -1,")
        w("    .write_swath_id = -1,")
        w("};")
        w("")
    open(out_cpp, "w", encoding="utf-8").write("\n".join(o))


if __name__ == "__main__":
    main()
