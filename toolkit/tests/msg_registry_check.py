#!/usr/bin/env python3
"""Checks that every status code the code uses has an entry in the message registry.

Usage: msg_registry_check.py --root <source tree> [--msggen <tools/msggen.py>]
       msg_registry_check.py --self-test --msggen <tools/msggen.py>

1. The registry (msg/*.msgdef) must pass the generator's own checks (one entry per code,
   valid levels, unique mnemonics per seed, only conversions vesk_msg expands).
2. Status codes are named only in the header the build generates from the registry
   (status_codes.h): a hand-written constant (`constexpr pgs_status NAME = N;` with N not 0,
   in any C++ source, tests included) is a finding.
3. Every integer literal in the program sources that is a status code of one of the
   system's message seeds must have an entry, and in C++ sources it must be written as its
   name instead. Only numbers whose seed (code / 8192) is one of those seeds and whose level
   bits are 1..8 count; comments and string literals are skipped, and so are test sources
   (tests/ folders, *_test.cpp), which use unregistered codes on purpose. A line that holds
   such a number that is not a status code can say so with the comment
   "msg-registry: not a status code".

Exit status 0 when everything is registered, 1 otherwise (each finding is printed).
"""
import argparse
import importlib.util
import os
import re
import sys
import tempfile

SYSTEM_SEEDS = {10001, 10002, 10003, 10004, 11100, 11110, 11111, 12000, 12001, 12100,
                12200, 12201, 12202, 12203, 13001, 13002, 13003, 13004, 13020, 13030,
                13040, 13100, 13500}
SOURCE_EXT = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".py"}
SKIP_DIRS = {".git", "msg", "data", "tests", "__pycache__"}
MARKER = "msg-registry: not a status code"

INT_LITERAL = re.compile(r"(?<![\w.'])(\d+)[uUlL]*(?![\w.'])")
STATUS_CONST = re.compile(r"\b(?:constexpr|const)\s+pgs_status\s+(\w+)\s*=\s*(\d+)\s*;")
C_EXT = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp"}


def load_msggen(path):
    spec = importlib.util.spec_from_file_location("msggen", path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def registry(root, msggen):
    d = os.path.join(root, "msg")
    defs = sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith(".msgdef")) if os.path.isdir(d) else []
    by_seed, errors = msggen.parse(defs)
    codes = {code: mnem for rows in by_seed.values() for (code, _level, mnem, *_rest) in rows}
    return codes, errors


def strip_c(text):
    """Blanks out comments and string/character literals, keeping line breaks."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def strip_py(text):
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "#":
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif c in "\"'":
            q = text[i:i + 3] if text[i:i + 3] in ('"""', "'''") else c
            j = i + len(q)
            while j < n and not text.startswith(q, j) and (len(q) == 3 or text[j] != "\n"):
                j += 2 if text[j] == "\\" else 1
            j = min(j + len(q), n)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def is_system_code(v):
    return (v >> 13) in SYSTEM_SEEDS and 1 <= ((v >> 9) & 0xF) <= 8


def source_files(root):
    for d, dirs, files in os.walk(root):
        dirs[:] = sorted(x for x in dirs if x not in SKIP_DIRS and not x.startswith("build") and not x.startswith("."))
        for f in sorted(files):
            if os.path.splitext(f)[1] in SOURCE_EXT and not f.endswith("_test.cpp"):
                yield os.path.join(d, f)


def all_c_sources(root):
    for d, dirs, files in os.walk(root):
        dirs[:] = sorted(x for x in dirs if x not in {".git", "msg", "data", "__pycache__"}
                         and not x.startswith("build") and not x.startswith("."))
        for f in sorted(files):
            if os.path.splitext(f)[1] in C_EXT:
                yield os.path.join(d, f)


def check(root, msggen_path):
    msggen = load_msggen(msggen_path)
    codes, errors = registry(root, msggen)
    findings = [f"registry: {e}" for e in errors]
    for path in all_c_sources(root):
        with open(path, encoding="utf-8", errors="replace") as fh:
            text = strip_c(fh.read())
        for m in STATUS_CONST.finditer(text):
            v = int(m.group(2))
            if v == 0:
                continue
            line = text.count("\n", 0, m.start()) + 1
            where = f"{os.path.relpath(path, root)}:{line}: hand-written status constant {m.group(1)} = {v}"
            findings.append(f"{where}: use {codes[v]} from status_codes.h" if v in codes
                            else f"{where} has no entry in msg/*.msgdef")
    for path in source_files(root):
        with open(path, encoding="utf-8", errors="replace") as fh:
            raw = fh.read()
        is_py = path.endswith(".py")
        text = strip_py(raw) if is_py else strip_c(raw)
        raw_lines = raw.split("\n")
        for lineno, line in enumerate(text.split("\n"), 1):
            for m in INT_LITERAL.finditer(line):
                v = int(m.group(1))
                if not is_system_code(v) or MARKER in raw_lines[lineno - 1] or STATUS_CONST.search(line):
                    continue
                where = f"{os.path.relpath(path, root)}:{lineno}: status code {v}"
                if v not in codes:
                    findings.append(f"{where} (seed {v >> 13}, level {(v >> 9) & 0xF}) has no entry in msg/*.msgdef")
                elif not is_py:
                    findings.append(f"{where} written as a number: use {codes[v]} from status_codes.h")
    return findings


def self_test(msggen_path):
    """The checker on a small tree of its own: it must find exactly the planted faults."""
    ok = True
    with tempfile.TemporaryDirectory() as root:
        def write(rel, text):
            p = os.path.join(root, rel)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "w", encoding="utf-8") as f:
                f.write(text)
        write("msg/a.msgdef", "# registry\n81930281 BANNER %s %s %s\n")
        write("toolkit/include/pgs_x.h",
              "inline constexpr pgs_status PGSX_S_OK = 0;\n"
              "inline constexpr pgs_status PGSX_E_MISSING = 44600;\n"
              "inline constexpr pgs_status PGSX_BANNER = 81930281;\n")
        write("common/src/a.cpp",
              '#include "vesk_msg.h"\n'
              'void f() {\n'
              '  vesk_msg(81930281, "f", "a", "b", "c");  // registered\n'
              '  vesk_msg(81932322, "f", 1);               // not registered\n'
              '  // 81932323 in a comment\n'
              '  const char* s = "81932324 in a text";\n'
              '  /* 81932325\n     81932326 */ double x = 81932327.0, y = 0x81932328;\n'
              '  int bytes = 81932329;  // msg-registry: not a status code\n'
              '  int other = 81920000; int big = 99000000;\n'
              '  const char* r = R"x(81932330)x";\n'
              '}\n')
        write("l2/src/b.h", "constexpr int32_t kFatal = 106524689;\n")
        write("tools/t.py", "CODE = 81940605  # 81940606\nTEXT = '81940607'\n")
        write("common/tests/c_test.cpp", "int x = 81932331;\nint y = 81930281;\n"
              "static const pgs_status K = 81930281;  // a copy of the registry's name\n")
        write("tests/d.cpp", "int x = 81932332;\n")
        found = check(root, msggen_path)
        expect = [
            "toolkit/include/pgs_x.h:2: hand-written status constant PGSX_E_MISSING = 44600 has no entry",
            "toolkit/include/pgs_x.h:3: hand-written status constant PGSX_BANNER = 81930281: use BANNER",
            "common/tests/c_test.cpp:3: hand-written status constant K = 81930281: use BANNER",
            "common/src/a.cpp:3: status code 81930281 written as a number: use BANNER",
            "common/src/a.cpp:4: status code 81932322",
            "l2/src/b.h:1: status code 106524689",
            "tools/t.py:1: status code 81940605",
        ]
        if len(found) != len(expect) or any(not any(f.startswith(e) for f in found) for e in expect):
            print("self-test: the checker found", *found, sep="\n  ")
            ok = False
        # The generator refuses duplicate codes, within a file and across files, and bad levels.
        write("msg/b.msgdef", "81930281 OTHER again\n")
        if not any("already defined" in f for f in check(root, msggen_path)):
            print("self-test: a code defined in two registry files was accepted")
            ok = False
        os.remove(os.path.join(root, "msg/b.msgdef"))
        write("msg/a.msgdef", "81930281 BANNER %s\n81930281 BANNER2 %s\n")
        if not any("already defined" in f for f in check(root, msggen_path)):
            print("self-test: a code defined twice in one file was accepted")
            ok = False
        write("msg/a.msgdef", "81928192 LEVEL_ZERO no level\n")
        if not any("no valid level" in f for f in check(root, msggen_path)):
            print("self-test: a code without a valid level was accepted")
            ok = False
        write("msg/a.msgdef", "81930281 BANNER wrote %s%n\n")
        if not any("conversion '%n'" in f for f in check(root, msggen_path)):
            print("self-test: a format with %n was accepted")
            ok = False
    return ok


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root")
    ap.add_argument("--msggen")
    ap.add_argument("--self-test", action="store_true")
    a = ap.parse_args()
    msggen_path = a.msggen or os.path.join(a.root or ".", "tools", "msggen.py")
    if a.self_test:
        return 0 if self_test(msggen_path) else 1
    findings = check(a.root, msggen_path)
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
