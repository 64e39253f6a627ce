"""The `format` values checked when a document is imported with `assert_formats=True`.

By default `format` is an annotation (draft 2020-12's default). Asked to
assert formats, the importer checks the few below, each written as the
pattern of its grammar (and, for dates, a calendar check), and refuses any
other format rather than let it pass unchecked.
"""

import datetime
from typing import Any

from kestrune.markers import Predicate, Regex

from kestrune._jsonschema.problems import KeywordError, shown

_OCTET = "(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])"
_HEX = "[0-9a-fA-F]"


class CalendarDate:
    """Predicate: a `YYYY-MM-DD` text names a day of the calendar (no 2023-02-29)."""

    __slots__ = ()

    def __call__(self, value: Any) -> bool:
        try:
            datetime.date(int(value[0:4]), int(value[5:7]), int(value[8:10]))
        except ValueError:
            return False
        return True

    def __repr__(self) -> str:
        return "CalendarDate()"


FORMATS: dict[str, list[Any]] = {
    "date": [Regex("[0-9]{4}-[0-9]{2}-[0-9]{2}"), Predicate(CalendarDate())],
    "uuid": [Regex(f"{_HEX}{{8}}-{_HEX}{{4}}-{_HEX}{{4}}-{_HEX}{{4}}-{_HEX}{{12}}")],
    "ipv4": [Regex(f"{_OCTET}(?:\\.{_OCTET}){{3}}")],
}


def format_markers(name: Any) -> list[Any]:
    """The constraints on strings of the format `name`."""
    if not isinstance(name, str) or name not in FORMATS:
        raise KeywordError("format", f"{shown(name)} cannot be asserted: the formats checked "
                                     f"here are {', '.join(sorted(FORMATS))}; import without "
                                     "assert_formats to read `format` as an annotation")
    return FORMATS[name]
