#!/usr/bin/env python3
"""Generates the message files, one per seed, from the message registry.

Registry lines (files msg/*.msgdef): "<code> <MNEMONIC> <format>"; '#' starts a comment
line; blank lines are skipped. The level comes from the code itself
(code = seed*8192 + level*512 + number). A code may be defined only once in the whole
registry, and a mnemonic only once per seed. A format holds at most 480 characters and
only conversions that vesk_msg expands (no %n, no positional "%1$d", no wide "%ls").

Message file lines ("<seed>.msg"): "code|level|mnemonic|format".

With --header, also writes one C++ header of named constants, one per registry line
("inline constexpr pgs_status <MNEMONIC> = <code>;"), so that code names a status only by
its registry mnemonic. A mnemonic may then appear only once in the whole registry.
"""
import argparse
import os
import re
import sys

LEVELS = {1: "S", 2: "A", 3: "M", 4: "U", 5: "N", 6: "W", 7: "E", 8: "F"}
MAX_FORMAT = 480
# The conversions vesk_msg expands: flags, width and precision (digits or '*'), a length
# modifier, and one of the conversion letters it knows; "%%" is a percent sign.
CONVERSION = re.compile(r"%(?:%|[-+ #0]*(?:\*|[1-9]\d{0,3})?(?:\.(?:\*|\d{0,4}))?"
                        r"(?:hh|h|ll|l|L|j|z|t|q)?([diouxXcsfFeEgGaAp]))")


def bad_conversion(fmt):
    """The first conversion of fmt that vesk_msg would refuse, or None."""
    pos = 0
    while True:
        i = fmt.find("%", pos)
        if i < 0:
            return None
        m = CONVERSION.match(fmt, i)
        if not m:
            return fmt[i:i + 8]
        spec = m.group(0)
        if m.group(1) == "s" and "l" in spec:
            return spec
        pos = m.end()


def parse(paths):
    entries = {}
    errors = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for lineno, raw in enumerate(f, 1):
                line = raw.rstrip("\n")
                if not line.strip() or line.lstrip().startswith("#"):
                    continue
                m = re.match(r"^\s*(\d+)\s+([A-Za-z0-9_]+)\s?(.*)$", line)
                if not m:
                    errors.append(f"{path}:{lineno}: not '<code> <MNEMONIC> <format>'")
                    continue
                code, mnem, fmt = int(m.group(1)), m.group(2), m.group(3)
                level = (code >> 9) & 0xF
                if level not in LEVELS:
                    errors.append(f"{path}:{lineno}: code {code} has no valid level ({level})")
                if "|" in mnem or len(mnem) > 63:
                    errors.append(f"{path}:{lineno}: bad mnemonic {mnem}")
                if len(fmt) > MAX_FORMAT:
                    errors.append(f"{path}:{lineno}: format longer than {MAX_FORMAT} characters")
                bad = bad_conversion(fmt)
                if bad is not None:
                    errors.append(f"{path}:{lineno}: conversion {bad!r} is not one vesk_msg expands "
                                  "(%n, positional and wide conversions are never allowed)")
                if code in entries:
                    errors.append(f"{path}:{lineno}: code {code} already defined at {entries[code][3]}")
                    continue
                entries[code] = (mnem, fmt, level, f"{path}:{lineno}")
    by_seed = {}
    for code, (mnem, fmt, level, where) in entries.items():
        by_seed.setdefault(code >> 13, []).append((code, level, mnem, fmt, where))
    for seed, rows in by_seed.items():
        seen = {}
        for code, level, mnem, fmt, where in rows:
            if mnem in seen:
                errors.append(f"{where}: mnemonic {mnem} of seed {seed} already used by {seen[mnem]}")
            seen[mnem] = code
    return by_seed, errors


def write_header(path, by_seed):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("// Named status codes, generated from the message registry (msg/*.msgdef); do not edit.\n")
        f.write("#pragma once\n#include \"pgs_types.h\"\n")
        for seed, rows in sorted(by_seed.items()):
            f.write(f"\n// seed {seed}\n")
            for code, level, mnem, fmt, _ in sorted(rows):
                f.write(f"inline constexpr pgs_status {mnem} = {code};\n")
    # Leave an unchanged header untouched so that nothing recompiles for a comment edit.
    if os.path.exists(path) and open(path, encoding="utf-8").read() == open(tmp, encoding="utf-8").read():
        os.remove(tmp)
    else:
        os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--check", action="store_true", help="only check the registry")
    ap.add_argument("--header", help="also write the header of named status constants here")
    ap.add_argument("defs", nargs="*")
    args = ap.parse_args()
    by_seed, errors = parse(args.defs)
    if errors:
        for e in errors:
            print(e, file=sys.stderr)
        return 1
    if args.check:
        return 0
    if args.header:
        names = {}
        for seed, rows in by_seed.items():
            for code, level, mnem, fmt, where in rows:
                if mnem in names:
                    print(f"{where}: mnemonic {mnem} already used by code {names[mnem]}", file=sys.stderr)
                    return 1
                names[mnem] = code
        write_header(args.header, by_seed)
    os.makedirs(args.out, exist_ok=True)
    for seed, rows in sorted(by_seed.items()):
        tmp = os.path.join(args.out, f"{seed}.msg.tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(f"# seed {seed}: generated from the message registry; do not edit\n")
            for code, level, mnem, fmt, _ in sorted(rows):
                f.write(f"{code}|{LEVELS[level]}|{mnem}|{fmt}\n")
        os.replace(tmp, os.path.join(args.out, f"{seed}.msg"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
