#!/usr/bin/env python3
"""Writes python/kestrune/_jsonschema/idna_tables.py from the Unicode Character Database.

Internationalized host names (IDNA2008, RFC 5890-5893) need properties of the
code points that Python's `unicodedata` does not carry (joining types, scripts,
default-ignorable code points, the Changes_When_NFKC_Casefolded property), and
the derived property value of every code point (PVALID, CONTEXTJ, CONTEXTO or
DISALLOWED/UNASSIGNED, RFC 5892 section 3) is computed from them. All of it is
taken from one version of the database, so the tables agree with each other:

* the derived property value, by the rules of RFC 5892 section 3 in order:
  Exceptions, Unassigned, LDH, JoinControl, Unstable, IgnorableProperties,
  IgnorableBlocks, OldHangulJamo, LetterDigits, else DISALLOWED. "Unstable"
  (toNFKC(toCaseFold(toNFKC(cp))) != cp) is read as Changes_When_NFKC_Casefolded,
  which differs from it only on default-ignorable code points, which
  IgnorableProperties disallows anyway;
* the Bidi class (RFC 5893), the joining type (the ZERO WIDTH NON-JOINER rule),
  the scripts the contextual rules name (Greek, Hebrew, Hiragana, Katakana, Han),
  the virama (canonical combining class 9) and the combining marks (a label may
  not begin with one).

The UCD files come with Debian's `unicode-data` package (under /usr/share/unicode)
or from unicode.org's UCD.zip; pass their directory.

Usage: python3 scripts/gen_idna_tables.py UCD_DIRECTORY [output path]
"""
import os
import re
import sys
import textwrap

MAX_CP = 0x110000

# RFC 5892 section 2.6: code points whose value is fixed whatever their properties.
EXCEPTIONS = {
    **{cp: "PVALID" for cp in (0x00DF, 0x03C2, 0x06FD, 0x06FE, 0x0F0B, 0x3007)},
    **{cp: "CONTEXTO" for cp in (0x00B7, 0x0375, 0x05F3, 0x05F4, 0x30FB,
                                 *range(0x0660, 0x066A), *range(0x06F0, 0x06FA))},
    **{cp: "DISALLOWED" for cp in (0x0640, 0x07FA, 0x302E, 0x302F, *range(0x3031, 0x3036),
                                   0x303B)},
}
IGNORABLE_BLOCKS = ("Combining Diacritical Marks for Symbols", "Musical Symbols",
                    "Ancient Greek Musical Notation")
CONTEXT_SCRIPTS = ("Greek", "Hebrew", "Hiragana", "Katakana", "Han")
LETTER_DIGITS = ("Ll", "Lu", "Lo", "Nd", "Lm", "Mn", "Mc")

_LINE = re.compile(r"^([0-9A-F]{4,6})(?:\.\.([0-9A-F]{4,6}))?\s*;\s*([^#]*?)\s*(?:#|$)")


def read(ucd: str, name: str) -> list[tuple[int, int, str]]:
    """The (first, last, value) lines of a UCD file, value being the fields after the
    code points."""
    out = []
    with open(os.path.join(ucd, name), encoding="utf-8") as f:
        for line in f:
            m = _LINE.match(line)
            if m:
                first = int(m.group(1), 16)
                out.append((first, int(m.group(2) or m.group(1), 16), m.group(3)))
    return out


def values(ucd: str, name: str, default: str, keep=lambda value: True) -> list[str]:
    table = [default] * MAX_CP
    for first, last, value in read(ucd, name):
        if keep(value):
            table[first:last + 1] = [value] * (last - first + 1)
    return table


def members(ucd: str, name: str, wanted: str) -> set[int]:
    return {cp for first, last, value in read(ucd, name) if value == wanted
            for cp in range(first, last + 1)}


def derived_property(ucd: str, category: list[str]) -> list[str]:
    unstable = members(ucd, "DerivedNormalizationProps.txt", "Changes_When_NFKC_Casefolded")
    ignorable = (members(ucd, "DerivedCoreProperties.txt", "Default_Ignorable_Code_Point")
                 | members(ucd, "PropList.txt", "White_Space")
                 | members(ucd, "PropList.txt", "Noncharacter_Code_Point"))
    blocks = {cp for first, last, value in read(ucd, "Blocks.txt") if value in IGNORABLE_BLOCKS
              for cp in range(first, last + 1)}
    old_jamo = {cp for first, last, value in read(ucd, "HangulSyllableType.txt")
                if value in ("L", "V", "T") for cp in range(first, last + 1)}
    noncharacter = members(ucd, "PropList.txt", "Noncharacter_Code_Point")
    out = []
    for cp in range(MAX_CP):
        if cp in EXCEPTIONS:
            value = EXCEPTIONS[cp]
        elif category[cp] == "Cn" and cp not in noncharacter:
            value = "UNASSIGNED"
        elif chr(cp) in "abcdefghijklmnopqrstuvwxyz0123456789-":
            value = "PVALID"
        elif cp in (0x200C, 0x200D):
            value = "CONTEXTJ"
        elif cp in unstable or cp in ignorable or cp in blocks or cp in old_jamo:
            value = "DISALLOWED"
        elif category[cp] in LETTER_DIGITS:
            value = "PVALID"
        else:
            value = "DISALLOWED"
        out.append(value)
    return out


def runs(table: list[str]) -> tuple[list[int], list[str]]:
    starts, names = [], []
    for cp, value in enumerate(table):
        if not names or names[-1] != value:
            starts.append(cp)
            names.append(value)
    return starts, names


def emit(name: str, table: list[str]) -> str:
    starts, names = runs(table)
    kinds = sorted(set(names))
    assert len(kinds) <= 26
    lines = [f"{name} = (", "    ("]
    row = "       "
    for start in starts:
        item = f" {start:#x},"
        if len(row) + len(item) > 99:
            lines.append(row)
            row = "       "
        row += item
    letters = "".join(chr(ord("a") + kinds.index(n)) for n in names)
    lines += [row, "    ),", "    ("]
    lines += [f"        {letters[i:i + 88]!r}" for i in range(0, len(letters), 88)]
    lines += ["    ),"]
    lines += textwrap.wrap(", ".join(map(repr, kinds)), 91, initial_indent="    (",
                           subsequent_indent="     ")
    lines[-1] += ",),"
    lines.append(")")
    return "\n".join(lines)


def main():
    ucd = sys.argv[1]
    out_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(__file__), "..", "python", "kestrune", "_jsonschema", "idna_tables.py")
    with open(os.path.join(ucd, "ReadMe.txt"), encoding="utf-8") as f:
        version = re.search(r"Version (\d+\.\d+\.\d+)", f.read())
    version = version.group(1) if version else "unknown"
    category = values(ucd, "extracted/DerivedGeneralCategory.txt", "Cn")
    bidi = values(ucd, "extracted/DerivedBidiClass.txt", "L")
    joining = values(ucd, "extracted/DerivedJoiningType.txt", "U")
    script = values(ucd, "Scripts.txt", "", keep=lambda v: v in CONTEXT_SCRIPTS)
    virama = values(ucd, "extracted/DerivedCombiningClass.txt", "", keep=lambda v: v == "9")
    mark = ["M" if c in ("Mn", "Mc", "Me") else "" for c in category]
    parts = [
        f'"""IDNA2008 tables of Unicode {version}, written by scripts/gen_idna_tables.py from',
        "the Unicode Character Database: do not edit.",
        "",
        "Each table is (starts, runs, names): the code points from starts[i] up to",
        "starts[i + 1] have the value names[ord(runs[i]) - ord('a')].",
        '"""',
        "",
        f"UNICODE_VERSION = {version!r}",
        "",
        emit("DERIVED_PROPERTY", derived_property(ucd, category)),
        emit("BIDI_CLASS", bidi),
        emit("JOINING_TYPE", joining),
        emit("SCRIPT", script),
        emit("VIRAMA", virama),
        emit("COMBINING_MARK", mark),
    ]
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(parts[:9]) + "\n" + "\n\n".join(parts[9:]) + "\n")


if __name__ == "__main__":
    main()
