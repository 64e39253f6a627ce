"""The Unicode property escapes of ECMA-262 patterns that name a general category
(`\\p{L}`, `\\p{Letter}`, `\\p{gc=Lu}`, `\\p{General_Category=Decimal_Number}`), as
the code points of that category in the standard library's Unicode database.

Other properties (scripts, binary properties) and the surrogate categories have
no reading here: the pattern is refused.
"""

import functools
import sys
import unicodedata

_CATEGORIES = {
    "Lu": "Uppercase_Letter", "Ll": "Lowercase_Letter", "Lt": "Titlecase_Letter",
    "Lm": "Modifier_Letter", "Lo": "Other_Letter", "Mn": "Nonspacing_Mark",
    "Mc": "Spacing_Mark", "Me": "Enclosing_Mark", "Nd": "Decimal_Number",
    "Nl": "Letter_Number", "No": "Other_Number", "Pc": "Connector_Punctuation",
    "Pd": "Dash_Punctuation", "Ps": "Open_Punctuation", "Pe": "Close_Punctuation",
    "Pi": "Initial_Punctuation", "Pf": "Final_Punctuation", "Po": "Other_Punctuation",
    "Sm": "Math_Symbol", "Sc": "Currency_Symbol", "Sk": "Modifier_Symbol", "So": "Other_Symbol",
    "Zs": "Space_Separator", "Zl": "Line_Separator", "Zp": "Paragraph_Separator",
    "Cc": "Control", "Cf": "Format", "Co": "Private_Use", "Cn": "Unassigned",
}
# The groups of categories, by their one-letter name: their members.
_GROUPS = {"L": "Letter", "LC": "Cased_Letter", "M": "Mark", "N": "Number",
           "P": "Punctuation", "S": "Symbol", "Z": "Separator"}
_GROUP_MEMBERS = {"LC": ("Lu", "Ll", "Lt")}

# Each accepted name (short or long) -> the short names of the categories it covers.
NAMES: dict[str, tuple[str, ...]] = {}
for _short, _long in _CATEGORIES.items():
    NAMES[_short] = NAMES[_long] = (_short,)
for _short, _long in _GROUPS.items():
    _members = _GROUP_MEMBERS.get(_short, tuple(c for c in _CATEGORIES if c[0] == _short))
    NAMES[_short] = NAMES[_long] = _members
# The other aliases of the Unicode database.
NAMES.update(digit=NAMES["Nd"], punct=NAMES["P"], cntrl=NAMES["Cc"], Combining_Mark=NAMES["M"])


def _escape(cp: int) -> str:
    return f"\\u{cp:04x}" if cp <= 0xFFFF else f"\\U{cp:08x}"


@functools.cache
def _ranges_by_category() -> dict[str, list[tuple[int, int]]]:
    """One pass over the code points (surrogates left out): each category's runs."""
    ranges: dict[str, list[tuple[int, int]]] = {}
    start, current = 0, unicodedata.category("\0")
    for cp in range(1, sys.maxunicode + 2):
        category = unicodedata.category(chr(cp)) if cp <= sys.maxunicode else ""
        if 0xD800 <= cp <= 0xDFFF:
            category = "Cs"
        if category != current:
            ranges.setdefault(current, []).append((start, cp - 1))
            start, current = cp, category
    return ranges


def property_class(name: str) -> str | None:
    """The body of a character class (no brackets) of the code points of the general
    category `name` names (`gc=` and `General_Category=` prefixes allowed), or None
    when this is no general category read here."""
    for prefix in ("General_Category=", "gc="):
        name = name.removeprefix(prefix)
    categories = NAMES.get(name)
    if categories is None:
        return None
    runs = sorted(run for c in categories for run in _ranges_by_category().get(c, []))
    return "".join(_escape(a) if a == b else f"{_escape(a)}-{_escape(b)}" for a, b in runs)
