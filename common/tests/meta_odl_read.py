#!/usr/bin/python3
"""Reads the inventory metadata of an HDF4 file with pyhdf, independently of our own reader.

usage: meta_odl_read.py FILE BLOCK NAME...
       meta_odl_read.py FILE BLOCK --all

BLOCK is the attribute name ("coremetadata"); the single attribute BLOCK or the parts
BLOCK.0, BLOCK.1, ... are joined. Prints one line per part ("part NAME LENGTH"), then for
each NAME "value NAME COUNT" followed by COUNT lines "= VALUE" ("missing NAME" when absent).
NAME is "Name", "Name.k" (instance k) or the name of a product-specific attribute.
"""
import re
import sys

from pyhdf.SD import SD, SDC

TOKEN = re.compile(r'\s*(?:(/\*.*?\*/)|("(?:\\.|[^"\\])*")|([=(),{}])|([^\s=(),{}"]+))', re.S)


def tokens(text):
    pos = 0
    text = text.rstrip("\0 \n\t")
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            if text[pos:].strip() == "":
                return
            raise ValueError("cannot read ODL at %d: %r" % (pos, text[pos:pos + 40]))
        pos = m.end()
        if m.group(1):
            continue
        if m.group(2):
            yield ("text", re.sub(r'\\(["\\])', r"\1", m.group(2)[1:-1]))
        elif m.group(3):
            yield ("punct", m.group(3))
        else:
            yield ("word", m.group(4))


def parse(text):
    """Nested nodes: {'name', 'params': {KEY: [values]}, 'children': [...]}."""
    root = {"name": "", "params": {}, "children": [], "group": True}
    stack = [root]
    toks = list(tokens(text))
    i = 0

    def value():
        nonlocal i
        kind, v = toks[i]
        if kind == "punct" and v in "({":
            i += 1
            out = []
            while not (toks[i][0] == "punct" and toks[i][1] in ")}"):
                if toks[i][0] == "punct" and toks[i][1] == ",":
                    i += 1
                    continue
                out.append(toks[i][1])
                i += 1
            i += 1
            return out
        i += 1
        return [v]

    while i < len(toks):
        kind, key = toks[i]
        i += 1
        ukey = key.upper()
        if ukey == "END":
            break
        if ukey in ("END_GROUP", "END_OBJECT"):
            if i < len(toks) and toks[i] == ("punct", "="):
                i += 2
            stack.pop()
            continue
        assert toks[i] == ("punct", "="), (key, toks[i])
        i += 1
        if ukey in ("GROUP", "OBJECT"):
            node = {"name": toks[i][1], "params": {}, "children": [], "group": ukey == "GROUP"}
            i += 1
            stack[-1]["children"].append(node)
            stack.append(node)
        else:
            stack[-1]["params"][ukey] = value()
    return root


def cls(node, inherited):
    c = node["params"].get("CLASS")
    return int(c[0]) if c and c[0].isdigit() else inherited


def objects(node, inherited=0, parent=None):
    here = cls(node, inherited)
    for c in node["children"]:
        k = cls(c, here)
        if "VALUE" in c["params"]:
            yield c, k, node
        yield from objects(c, k, node)


def find(root, name):
    base, _, inst = name.rpartition(".")
    if not (base and inst.isdigit()):
        base, inst = name, "0"
    inst = int(inst)
    for obj, k, _ in objects(root):
        if obj["name"].upper() == base.upper() and (inst == 0 or k == inst):
            return obj["params"]["VALUE"]
    for obj, k, parent in objects(root):
        if obj["name"].upper() == "ADDITIONALATTRIBUTENAME" and obj["params"]["VALUE"][0].upper() == name.upper():
            for o2, k2, _ in objects(parent, k):
                if o2["name"].upper() == "PARAMETERVALUE" and k2 == k:
                    return o2["params"]["VALUE"]
    return None


def main():
    path, block = sys.argv[1], sys.argv[2]
    sd = SD(path, SDC.READ)
    attrs = sd.attributes()
    sd.end()
    parts = []
    if block in attrs:
        parts.append(block)
    else:
        k = 0
        while "%s.%d" % (block, k) in attrs:
            parts.append("%s.%d" % (block, k))
            k += 1
    text = ""
    for p in parts:
        v = attrs[p]
        print("part %s %d" % (p, len(v)))
        text += v
    root = parse(text)
    names = sys.argv[3:]
    if names == ["--all"]:
        # Every attribute ("Name" or "Name.k"), then every product-specific attribute by name.
        names = []
        for obj, k, _ in objects(root):
            names.append(obj["name"] + (".%d" % k if k else ""))
        for obj, k, _ in objects(root):
            if obj["name"].upper() == "ADDITIONALATTRIBUTENAME":
                names.append(obj["params"]["VALUE"][0])
    for name in names:
        v = find(root, name)
        if v is None:
            print("missing %s" % name)
            continue
        print("value %s %d" % (name, len(v)))
        for x in v:
            print("= %s" % x)


if __name__ == "__main__":
    main()
