#!/usr/bin/env python3
"""Writes core/unicode/tables_<Unicode version>.cc from the running interpreter.

The regex engine reads `str` patterns the way Python's `re` does, so its
character tables are taken from the interpreter itself rather than from the
Unicode data files:

* `\\d`, `\\w`, `\\s`: the code points that `re.fullmatch` accepts for each
  class (checked for every code point);
* simple lowercase mapping and "cased" flag: `_sre.unicode_tolower` and
  `_sre.unicode_iscased`, the functions `re` uses for IGNORECASE;
* simple uppercase mapping: the single-character (or first-character) result
  of `str.upper`, used by `re` only for class ranges beyond the BMP;
* the extra case equivalences `re` adds on top of lowercase comparison
  (`re._casefix`), cross-checked against `re` behaviour;
* the characters that may start and continue an identifier (`str.isidentifier`),
  which `re` requires of group names.

Each interpreter carries its own Unicode database, so run this once with
every supported interpreter whose version is new (3.11: 14.0.0, 3.12:
15.0.0, 3.13: 15.1.0, 3.14: 16.0.0, 3.15: 17.0.0; for those two,
`scripts/run-in --no-build 3.15 python scripts/gen_unicode_tables.py`); the
build compiles the table of the interpreter it builds for.

Usage: python3 scripts/gen_unicode_tables.py [output path]
"""
import os
import re
import sys
import unicodedata

import _sre

MAX_CP = 0x110000


def ranges_of(pred):
    out = []
    start = None
    for c in range(MAX_CP):
        if pred(c):
            if start is None:
                start = c
        elif start is not None:
            out.append((start, c - 1))
            start = None
    if start is not None:
        out.append((start, MAX_CP - 1))
    return out


def class_ranges(cls):
    rx = re.compile(cls)
    return ranges_of(lambda c: rx.fullmatch(chr(c)) is not None)


def mapping_runs(mapping):
    """Encodes {c: m(c)} (only changed code points) as runs (lo, hi, delta, stride)."""
    keys = sorted(mapping)
    runs = []
    i = 0
    while i < len(keys):
        lo = keys[i]
        delta = mapping[lo] - lo
        stride = 1
        if i + 1 < len(keys) and mapping[keys[i + 1]] - keys[i + 1] == delta:
            stride = keys[i + 1] - lo
            if stride not in (1, 2):
                stride = 1
        hi = lo
        j = i + 1
        while j < len(keys) and keys[j] == hi + stride and mapping[keys[j]] - keys[j] == delta:
            hi = keys[j]
            j += 1
        runs.append((lo, hi, delta, stride if hi > lo else 1))
        i = j
    return runs


def simple_upper(c):
    u = chr(c).upper()
    return ord(u[0])


def extra_cases():
    try:
        import re._casefix as casefix  # Python 3.11+
        table = casefix._EXTRA_CASES
    except ImportError:  # pragma: no cover - older interpreters
        table = {}
    pairs = sorted((k, v) for k, vs in table.items() for v in vs)
    # Cross-check: each pair must match case-insensitively in both directions.
    for k, v in pairs:
        assert re.fullmatch(re.escape(chr(k)), chr(v), re.I), (k, v)
        assert re.fullmatch(re.escape(chr(v)), chr(k), re.I), (k, v)
    return pairs


def check_literal_model(lower, iscased, fixes):
    """Literal p under IGNORECASE matches c iff (p uncased and c == p) or
    lower(c) is lower(p) or one of its extra cases. Check every cased p
    against every c that shares a lowercase or an extra case with it."""
    by_lower = {}
    for c in range(MAX_CP):
        by_lower.setdefault(lower(c), []).append(c)
    fix_map = {}
    for k, v in fixes:
        fix_map.setdefault(k, set()).add(v)
    bad = 0
    for p in range(MAX_CP):
        if not iscased(p) or 0xD800 <= p <= 0xDFFF:
            continue
        lo = lower(p)
        expected = set(by_lower.get(lo, ()))
        for f in fix_map.get(lo, ()):
            expected.update(by_lower.get(f, ()))
        candidates = set(expected)
        candidates.add(p)
        rx = re.compile(re.escape(chr(p)), re.I)
        for c in candidates:
            if (rx.fullmatch(chr(c)) is not None) != (c in expected):
                bad += 1
    if bad:
        raise SystemExit(f"IGNORECASE literal model disagrees with re in {bad} cases")


def emit_array(type_name, name, items, per_row):
    """A C++ array definition of pre-formatted items, and its size constant."""
    lines = [f"const {type_name} {name}[] = {{"]
    for start in range(0, len(items), per_row):
        lines.append("    " + ", ".join(items[start:start + per_row]) + ",")
    lines.append("};")
    lines.append(f"const size_t {name}Size = sizeof({name}) / sizeof({name}[0]);")
    return "\n".join(lines)


def emit_ranges(name, ranges):
    return emit_array("CodeRange", name, [f"{{0x{lo:X}, 0x{hi:X}}}" for lo, hi in ranges], 6)


def emit_runs(name, runs):
    items = [f"{{0x{lo:X}, 0x{hi:X}, {delta}, {stride}}}" for lo, hi, delta, stride in runs]
    return emit_array("CaseRun", name, items, 4)


def emit_pairs(name, pairs):
    return emit_array("CasePair", name, [f"{{0x{a:X}, 0x{b:X}}}" for a, b in pairs], 6)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        root, "core", "unicode", f"tables_{unicodedata.unidata_version}.cc")

    lower = _sre.unicode_tolower
    iscased = _sre.unicode_iscased

    digit = class_ranges(r"\d")
    word = class_ranges(r"\w")
    space = class_ranges(r"\s")
    cased = ranges_of(iscased)
    id_start = ranges_of(lambda c: chr(c).isidentifier())
    id_continue = ranges_of(lambda c: ("a" + chr(c)).isidentifier())
    lower_runs = mapping_runs({c: lower(c) for c in range(MAX_CP) if lower(c) != c})
    upper_map = {}
    for c in range(MAX_CP):
        if 0xD800 <= c <= 0xDFFF:
            continue
        u = simple_upper(c)
        if u != c:
            upper_map[c] = u
    upper_runs = mapping_runs(upper_map)
    fixes = extra_cases()
    check_literal_model(lower, iscased, fixes)

    version = unicodedata.unidata_version
    parts = [
        f"// Generated by scripts/gen_unicode_tables.py from Unicode {version}. DO NOT EDIT.",
        f"// Interpreter: Python {sys.version.split()[0]}.",
        "//",
        "// Character classes and case mappings as Python's `re` applies them to",
        "// `str` patterns; see regex/unicode_tables.h for their meaning.",
        "",
        '#include "regex/unicode_tables.h"',
        "",
        "namespace kestrune::regex::tables {",
        "",
        f'const char kUnicodeVersion[] = "{version}";',
        "",
        emit_ranges("kDigit", digit),
        "",
        emit_ranges("kWord", word),
        "",
        emit_ranges("kSpace", space),
        "",
        emit_ranges("kCased", cased),
        "",
        emit_ranges("kIdentifierStart", id_start),
        "",
        emit_ranges("kIdentifierContinue", id_continue),
        "",
        emit_runs("kLower", lower_runs),
        "",
        emit_runs("kUpper", upper_runs),
        "",
        emit_pairs("kExtraCases", fixes),
        "",
        "}  // namespace kestrune::regex::tables",
        "",
    ]
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(parts))
    print(f"wrote {out_path}: {len(digit)} digit, {len(word)} word, {len(space)} space, "
          f"{len(cased)} cased, {len(id_start)} identifier start, "
          f"{len(id_continue)} identifier continue ranges, {len(lower_runs)} lower and {len(upper_runs)} upper runs, "
          f"{len(fixes)} extra case pairs")


if __name__ == "__main__":
    main()
