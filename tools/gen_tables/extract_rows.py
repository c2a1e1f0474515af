#!/usr/bin/env python3
"""Turns the product-definition text (markdown tables) into our product row file.

Usage: extract_rows.py DEFINITION.md PRODUCT_NAME... > rows.tsv

The definition text holds one summary table of swath descriptors (a row per descriptor:
descriptor, name, level, LID, metadata LID, footprints, calibration footprints, lines per
scan set, footprint stride, calibration stride, geometry class, dimension count, field count,
granule header) and, per product, a section that starts with a line
    Product "NAME" (`descriptor`), ...
followed by three tables introduced by "Dimensions (`table`", "Geolocation (`table`" and
"Fields (`table`". A field whose meaning reads 'as in "OTHER"' takes the meaning of the
field of the same name in product OTHER.

The output is tab-separated, one row per line:
    product  descriptor name level lid mcf_lid xtrack cal_xtrack lines fp_stride cal_stride
             geo_class n_dims n_fields granule_header dim_table geo_table field_table
    dim      name size(-1 = lines of the granule) description
    geo      name record description
    field    name class extra_dims(- or "Name size, Name size") type record description
"""
import re
import sys


def cells(line):
    parts = line.strip().split("|")
    return [p.strip() for p in parts[1:-1]]


def unquote(s):
    return s.strip().strip("`").strip('"')


def number(s):
    return int(s.replace(",", ""))


def table_after(lines, i):
    """Rows of the markdown table that begins at or after line i (header and rule skipped)."""
    while i < len(lines) and not lines[i].startswith("|"):
        i += 1
    rows = []
    i += 2  # header and rule
    while i < len(lines) and lines[i].startswith("|"):
        rows.append(cells(lines[i]))
        i += 1
    return rows, i


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
    wanted = sys.argv[2:]

    descriptors = {}
    for ln in lines:
        c = cells(ln) if ln.startswith("| `sw") else None
        if c and len(c) == 14:
            descriptors[unquote(c[1])] = c

    products = {}
    order = []
    prod_re = re.compile(r'^Product "([^"]+)" \(`([^`]+)`\)')
    i = 0
    while i < len(lines):
        m = prod_re.match(lines[i])
        if not m:
            i += 1
            continue
        name, desc = m.group(1), m.group(2)
        p = {"name": name, "descriptor": desc, "dims": [], "geo": [], "fields": []}
        j = i + 1
        for key, title in (("dims", "Dimensions ("), ("geo", "Geolocation ("), ("fields", "Fields (")):
            while not lines[j].startswith(title):
                j += 1
            p[key + "_table"] = re.search(r"\(`([^`]+)`", lines[j]).group(1)
            rows, j = table_after(lines, j + 1)
            p[key] = rows
        products[name] = p
        order.append(name)
        i = j

    def meaning(prod, fname, text, depth=0):
        m = re.fullmatch(r'as in "([^"]+)"', text)
        if not m:
            return text
        other = products[m.group(1)]
        for r in other["fields"]:
            if r[1] == fname:
                return meaning(other, fname, r[6], depth + 1)
        sys.exit(f"{prod['name']}: {fname} refers to {m.group(1)}, which lacks it")

    out = sys.stdout
    out.write("# Product definition rows: one product row, then its dim, geo and field rows (columns in\n"
              "# tools/gen_tables/extract_rows.py). tools/gen_tables/gen_tables.py turns them into C++.\n")
    for name in wanted:
        p = products[name]
        d = descriptors[name]
        if unquote(d[0]) != p["descriptor"]:
            sys.exit(f"{name}: descriptor {d[0]} differs from {p['descriptor']}")
        vals = [p["descriptor"], name, d[2], d[3], d[4], d[5], d[6], d[7],
                str(number(d[8])), str(number(d[9])), d[10], d[11], d[12], unquote(d[13]),
                p["dims_table"], p["geo_table"], p["fields_table"]]
        out.write("product\t" + "\t".join(vals) + "\n")
        for r in p["dims"]:
            size = "-1" if r[1] == "lines of the granule" else str(number(r[1]))
            out.write(f"dim\t{r[0]}\t{size}\t{r[2]}\n")
        for r in p["geo"]:
            out.write(f"geo\t{r[0]}\t{unquote(r[1])}\t{r[2]}\n")
        for n, r in enumerate(p["fields"], 1):
            if int(r[0]) != n:
                sys.exit(f"{name}: row {n} is numbered {r[0]}")
            typ = r[4]
            m = re.search(r"\((\d+)\)$", typ)
            if m:
                typ = m.group(1)
            rec = re.sub(r"`", "", r[5])
            out.write(f"field\t{r[1]}\t{r[2]}\t{r[3]}\t{typ}\t{rec}\t{meaning(p, r[1], r[6])}\n")


if __name__ == "__main__":
    main()
