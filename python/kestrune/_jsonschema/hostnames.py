"""Host names (RFC 1123) and internationalized host names (IDNA2008, RFC 5890-5893).

A host name is dot-separated labels of letters, digits and inner hyphens, at
most 63 characters each and 253 in all; a label that starts with `xn--` is an
A-label, the Punycode form of an internationalized label, and must decode to a
valid U-label that encodes back to it. An internationalized host name may
also hold U-labels themselves and separate labels by the ideographic and
full-width full stops. A U-label is in NFC, made of the code points IDNA2008
permits (PVALID, or CONTEXTJ/CONTEXTO where their rule holds), neither begins
with a combining mark nor ends with a hyphen, holds no `--` in its third and
fourth place, and its A-label fits in 63 octets; a name with a right-to-left
label obeys the Bidi rule in every label.

The Unicode properties are the generated tables of `idna_tables`. Every check
reads each label a bounded number of times, after the length of the whole
name is checked, so the time is linear in the string.
"""

import bisect
import re
import unicodedata

from kestrune._jsonschema import idna_tables

_MAX_NAME = 253
_MAX_LABEL = 63
_LDH_LABEL = re.compile(r"[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?", re.ASCII)
_IDN_DOTS = re.compile("[.\u3002\uff0e\uff61]")


class _Table:
    """One generated table: the value of a code point by a binary search of its runs."""

    __slots__ = ("starts", "runs", "names")

    def __init__(self, table: tuple[tuple[int, ...], str, tuple[str, ...]]) -> None:
        self.starts, self.runs, self.names = table

    def __getitem__(self, char: str) -> str:
        run = self.runs[bisect.bisect_right(self.starts, ord(char)) - 1]
        return self.names[ord(run) - ord("a")]


_PROPERTY = _Table(idna_tables.DERIVED_PROPERTY)
_BIDI = _Table(idna_tables.BIDI_CLASS)
_JOINING = _Table(idna_tables.JOINING_TYPE)
_SCRIPT = _Table(idna_tables.SCRIPT)
_VIRAMA = _Table(idna_tables.VIRAMA)
_MARK = _Table(idna_tables.COMBINING_MARK)

_ARABIC_INDIC = frozenset(map(chr, range(0x0660, 0x066A)))
_EXTENDED_ARABIC_INDIC = frozenset(map(chr, range(0x06F0, 0x06FA)))


def _zero_width_non_joiner(label: str, i: int) -> bool:
    """After a virama, or between a left-joining and a right-joining character
    with only transparent ones between."""
    if i > 0 and _VIRAMA[label[i - 1]]:
        return True
    before = i - 1
    while before >= 0 and _JOINING[label[before]] == "T":
        before -= 1
    after = i + 1
    while after < len(label) and _JOINING[label[after]] == "T":
        after += 1
    return (before >= 0 and _JOINING[label[before]] in ("L", "D")
            and after < len(label) and _JOINING[label[after]] in ("R", "D"))


def _contextual(label: str, i: int, scripts: set[str]) -> bool:
    """The rule of the CONTEXTJ or CONTEXTO code point at `i` holds."""
    char = label[i]
    before = label[i - 1] if i > 0 else ""
    after = label[i + 1] if i + 1 < len(label) else ""
    if char == "\u200c":
        return _zero_width_non_joiner(label, i)
    if char == "\u200d":  # ZERO WIDTH JOINER
        return bool(before) and bool(_VIRAMA[before])
    if char == "\u00b7":  # MIDDLE DOT
        return before == "l" and after == "l"
    if char == "\u0375":  # GREEK LOWER NUMERAL SIGN (KERAIA)
        return bool(after) and _SCRIPT[after] == "Greek"
    if char in "\u05f3\u05f4":  # HEBREW PUNCTUATION GERESH and GERSHAYIM
        return bool(before) and _SCRIPT[before] == "Hebrew"
    if char == "\u30fb":  # KATAKANA MIDDLE DOT
        return not scripts.isdisjoint(("Hiragana", "Katakana", "Han"))
    if char in _ARABIC_INDIC:
        return _EXTENDED_ARABIC_INDIC.isdisjoint(label)
    if char in _EXTENDED_ARABIC_INDIC:
        return _ARABIC_INDIC.isdisjoint(label)
    return False  # a contextual code point without a rule is not permitted


def _is_u_label(label: str) -> bool:
    """The code points, hyphens, first mark and form of a U-label (not the Bidi rule, nor
    the length of its A-label)."""
    if (not label or len(label) > _MAX_LABEL or label[0] == "-" or label[-1] == "-"
            or label[2:4] == "--" or _MARK[label[0]]
            or not unicodedata.is_normalized("NFC", label)):
        return False
    scripts = {_SCRIPT[char] for char in label}
    for i, char in enumerate(label):
        value = _PROPERTY[char]
        if value == "PVALID":
            continue
        if value not in ("CONTEXTJ", "CONTEXTO") or not _contextual(label, i, scripts):
            return False
    return True


def _decoded(a_label: str) -> str | None:
    """The U-label of the A-label `a_label` (`xn--` in any case), None if it is none: its
    Punycode must decode, to some non-ASCII, and encode back to itself."""
    try:
        u_label = a_label[4:].encode("ascii").decode("punycode")
        if u_label.isascii() or u_label.encode("punycode").decode("ascii") != a_label[4:].lower():
            return None
    except (UnicodeError, ValueError, OverflowError):
        return None
    return u_label


_LEFT_TO_RIGHT = frozenset(("L", "EN", "ES", "CS", "ET", "ON", "BN", "NSM"))
_RIGHT_TO_LEFT = frozenset(("R", "AL", "AN", "EN", "ES", "CS", "ET", "ON", "BN", "NSM"))


def _bidi_rule(classes: list[str]) -> bool:
    """One label of a name with a right-to-left label, by the classes of its code points."""
    last = len(classes) - 1
    while last > 0 and classes[last] == "NSM":
        last -= 1
    if classes[0] in ("R", "AL"):
        return (_RIGHT_TO_LEFT.issuperset(classes) and classes[last] in ("R", "AL", "EN", "AN")
                and not ("EN" in classes and "AN" in classes))
    return (classes[0] == "L" and _LEFT_TO_RIGHT.issuperset(classes)
            and classes[last] in ("L", "EN"))


def is_hostname(value: str, internationalized: bool = False) -> bool:
    """Whether `value` is a host name, or with `internationalized` an internationalized one."""
    if not value or len(value) > _MAX_NAME:
        return False
    labels = _IDN_DOTS.split(value) if internationalized else value.split(".")
    a_length = len(labels) - 1  # the length of the name in A-labels
    u_labels = []
    for label in labels:
        if label.isascii():
            if not _LDH_LABEL.fullmatch(label):
                return False
            a_length += len(label)
            if label[:4].lower() == "xn--":
                u_label = _decoded(label)
                if u_label is None or not _is_u_label(u_label):
                    return False
                u_labels.append(u_label)
            else:
                u_labels.append(label)
        elif not internationalized or not _is_u_label(label):
            return False
        else:
            encoded = 4 + len(label.encode("punycode"))
            if encoded > _MAX_LABEL:
                return False
            a_length += encoded
            u_labels.append(label)
    if a_length > _MAX_NAME:
        return False
    classes = [[_BIDI[char] for char in label] for label in u_labels]
    if any("R" in label or "AL" in label or "AN" in label for label in classes):
        return all(_bidi_rule(label) for label in classes)
    return True


class Hostname:
    """Predicate: the string is a host name (`internationalized=False`: of ASCII labels
    and A-labels) or an internationalized one."""

    __slots__ = ("internationalized",)

    def __init__(self, internationalized: bool) -> None:
        self.internationalized = internationalized

    def __call__(self, value: str) -> bool:
        return is_hostname(value, self.internationalized)

    def __repr__(self) -> str:
        return f"Hostname(internationalized={self.internationalized})"
