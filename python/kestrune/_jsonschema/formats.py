"""The `format` values checked when a document is imported with `assert_formats=True`.

By default `format` is an annotation (the drafts' default). Asked to assert
formats, the importer checks the ones below; any other format stays the
annotation the drafts make of an unknown format, and the importer warns of it
(`UnknownFormatWarning`), so that a misspelt name does not pass unnoticed.
Each format is the grammar of its RFC as a `Regex` (matched by kestrune's
engine, in time linear in the string), and where the grammar alone is not the
format (days of the month, leap seconds, the groups of an IPv6 address, the
rules of internationalized host names), a predicate that reads the string once.
The markers constrain strings only: other values pass.
"""

import base64
import binascii
import datetime
import difflib
import ipaddress
import re
import sys
import warnings
from types import FrameType
from typing import Any, Callable

from kestrune.markers import Predicate, Regex

from kestrune._jsonschema.ecma_patterns_in import UntranslatablePattern, translate
from kestrune._jsonschema.hostnames import Hostname
from kestrune._jsonschema.json_values import JSON_VALUES
from kestrune._jsonschema.problems import KeywordError, shown

_OCTET = "(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])"
_IPV4 = f"{_OCTET}(?:\\.{_OCTET}){{3}}"
_HEX = "[0-9a-fA-F]"
_DATE = "[0-9]{4}-[0-9]{2}-[0-9]{2}"
_TIME = "[0-9]{2}:[0-9]{2}:[0-9]{2}(?:\\.[0-9]+)?(?:[Zz]|[+-][0-9]{2}:[0-9]{2})"

# Durations (RFC 3339, appendix A): weeks alone, or date parts, or a time part,
# each part after the larger ones it follows.
_DUR_TIME = "T(?:[0-9]+H(?:[0-9]+M(?:[0-9]+S)?)?|[0-9]+M(?:[0-9]+S)?|[0-9]+S)"
_DUR_DATE = "(?:[0-9]+Y(?:[0-9]+M(?:[0-9]+D)?)?|[0-9]+M(?:[0-9]+D)?|[0-9]+D)"
_DURATION = f"P(?:[0-9]+W|{_DUR_DATE}(?:{_DUR_TIME})?|{_DUR_TIME})"

# URIs (RFC 3986) and IRIs (RFC 3987): the same grammar over more characters.
_UCSCHAR = ("\\xa0-\\ud7ff\\uf900-\\ufdcf\\ufdf0-\\uffef\\U00010000-\\U0001fffd"
            "\\U00020000-\\U0002fffd\\U00030000-\\U0003fffd\\U00040000-\\U0004fffd"
            "\\U00050000-\\U0005fffd\\U00060000-\\U0006fffd\\U00070000-\\U0007fffd"
            "\\U00080000-\\U0008fffd\\U00090000-\\U0009fffd\\U000a0000-\\U000afffd"
            "\\U000b0000-\\U000bfffd\\U000c0000-\\U000cfffd\\U000d0000-\\U000dfffd"
            "\\U000e1000-\\U000efffd")
_IPRIVATE = "\\ue000-\\uf8ff\\U000f0000-\\U000ffffd\\U00100000-\\U0010fffd"
_PCT = f"%{_HEX}{{2}}"
_SUB_DELIMS = "!$&'()*+,;="


def _uri_grammar(extra: str, private: str) -> tuple[str, str]:
    """(absolute, reference): the grammars of URIs, or of IRIs when `extra` adds the
    IRI characters (and `private` those allowed in a query)."""
    unreserved = f"A-Za-z0-9\\-._~{extra}"
    segment_char = f"(?:[{unreserved}{re.escape(_SUB_DELIMS)}:@]|{_PCT})"
    no_colon = f"(?:[{unreserved}{re.escape(_SUB_DELIMS)}@]|{_PCT})"
    scheme = "[A-Za-z][A-Za-z0-9+.\\-]*"
    userinfo = f"(?:[{unreserved}{re.escape(_SUB_DELIMS)}:]|{_PCT})*"
    # An IP literal's address is checked by a predicate: the grammar takes its characters.
    ip_literal = (f"\\[(?:[0-9A-Fa-f:.]+|[vV]{_HEX}+\\.[A-Za-z0-9\\-._~"
                  f"{re.escape(_SUB_DELIMS)}:]+)\\]")
    reg_name = f"(?:[{unreserved}{re.escape(_SUB_DELIMS)}]|{_PCT})*"
    authority = f"(?:{userinfo}@)?(?:{ip_literal}|{reg_name})(?::[0-9]*)?"
    abempty = f"(?:/{segment_char}*)*"
    absolute = f"/(?:{segment_char}+{abempty})?"
    rootless = f"{segment_char}+{abempty}"
    noscheme = f"{no_colon}+{abempty}"
    query = f"(?:\\?(?:{segment_char}|[/?{private}])*)?"
    fragment = f"(?:#(?:{segment_char}|[/?])*)?"
    hier = f"(?://{authority}{abempty}|{absolute}|{rootless}|)"
    relative = f"(?://{authority}{abempty}|{absolute}|{noscheme}|)"
    return f"{scheme}:{hier}{query}{fragment}", f"(?:{scheme}:{hier}|{relative}){query}{fragment}"


_URI, _URI_REFERENCE = _uri_grammar("", "")
_IRI, _IRI_REFERENCE = _uri_grammar(_UCSCHAR, _IPRIVATE)

# URI templates (RFC 6570): literals and `{operator? varspec, ...}` expressions.
_TEMPLATE_LITERAL = (f"(?:[!#$&()*+,\\-./0-9:;=?@A-Z\\[\\]_a-z~'{_UCSCHAR}{_IPRIVATE}]"
                     f"|{_PCT})")
_VARCHAR = f"(?:[A-Za-z0-9_]|{_PCT})"
_VARSPEC = f"{_VARCHAR}+(?:\\.{_VARCHAR}+)*(?::[1-9][0-9]{{0,3}}|\\*)?"
_URI_TEMPLATE = f"(?:{_TEMPLATE_LITERAL}|\\{{[+#./;?&]?{_VARSPEC}(?:,{_VARSPEC})*\\}})*"

_JSON_POINTER = "(?:/(?:[^~/]|~[01])*)*"

# E-mail addresses (RFC 5321 mailboxes): a dot-atom or a quoted string, `@`, a host
# name or an address literal. The internationalized form (RFC 6531) admits every
# non-ASCII character where the ASCII form admits letters.
_LABEL = "[A-Za-z0-9](?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?"


def _mailbox(extra: str) -> str:
    atext = f"[A-Za-z0-9!#$%&'*+/=?^_`{{|}}~\\-{extra}]"
    quoted = f"\"(?:[ !#-\\[\\]-~{extra}]|\\\\[ -~])*\""
    label = f"[A-Za-z0-9{extra}](?:[A-Za-z0-9\\-{extra}]*[A-Za-z0-9{extra}])?" if extra else _LABEL
    domain = f"(?:{label}(?:\\.{label})*|\\[{_IPV4}\\]|\\[IPv6:[0-9A-Fa-f:.]+\\])"
    return f"(?:{atext}+(?:\\.{atext}+)*|{quoted})@{domain}"


_NON_ASCII = "\\x80-\\U0010ffff"


class CalendarDate:
    """Predicate: the `YYYY-MM-DD` text at `at` names a day of the calendar
    (no 2023-02-29)."""

    __slots__ = ("at",)

    def __init__(self, at: int = 0) -> None:
        self.at = at

    def __call__(self, value: str) -> bool:
        a = self.at
        try:
            datetime.date(int(value[a:a + 4]), int(value[a + 5:a + 7]), int(value[a + 8:a + 10]))
        except ValueError:
            return False
        return True

    def __repr__(self) -> str:
        return f"CalendarDate({self.at})" if self.at else "CalendarDate()"


class ClockTime:
    """Predicate: the `HH:MM:SS[.frac](Z|+HH:MM)` text at `at` names a time of day
    and an offset (hours below 24, minutes below 60), with a leap second (`:60`)
    only in the last minute of a UTC day."""

    __slots__ = ("at",)

    def __init__(self, at: int = 0) -> None:
        self.at = at

    def __call__(self, value: str) -> bool:
        a = self.at
        try:  # the grammar is checked beside: a text off it is no time either
            hour, minute = int(value[a:a + 2]), int(value[a + 3:a + 5])
            second = int(value[a + 6:a + 8])
            zone = value[-6:]
            offset = 0
            if zone[0] in "+-":
                zone_hour, zone_minute = int(zone[1:3]), int(zone[4:6])
                if zone_hour > 23 or zone_minute > 59:
                    return False
                offset = (zone_hour * 60 + zone_minute) * (1 if zone[0] == "+" else -1)
        except (ValueError, IndexError):
            return False
        if hour > 23 or minute > 59 or second > 60:
            return False
        return second < 60 or (hour * 60 + minute - offset) % 1440 == 1439

    def __repr__(self) -> str:
        return f"ClockTime({self.at})" if self.at else "ClockTime()"


def is_ipv6(text: str) -> bool:
    """Whether `text` is an IPv6 address (RFC 4291 text form, no zone)."""
    if not text.isascii() or "%" in text or "/" in text:
        return False
    try:
        ipaddress.IPv6Address(text)
    except ValueError:
        return False
    return True


class IPv6:
    """Predicate: the string is an IPv6 address."""

    __slots__ = ()

    def __call__(self, value: str) -> bool:
        return is_ipv6(value)

    def __repr__(self) -> str:
        return "IPv6()"


class IPLiteral:
    """Predicate: the IP literal of a URI (the only place a URI holds `[`) or of an
    e-mail address (`@[IPv6:...]`, after the last `@`) holds an IPv6 address;
    a URI's `[v...]` literal is another version's address, which the grammar reads."""

    __slots__ = ("in_email",)

    def __init__(self, in_email: bool) -> None:
        self.in_email = in_email

    def __call__(self, value: str) -> bool:
        if self.in_email:
            domain = value[value.rfind("@") + 1:]
            return not domain.startswith("[IPv6:") or is_ipv6(domain[6:-1])
        opening = value.find("[")
        if opening < 0:
            return True
        inside = value[opening + 1:value.find("]", opening)]
        return inside[:1] in ("v", "V") or is_ipv6(inside)

    def __repr__(self) -> str:
        return f"IPLiteral(in_email={self.in_email})"


class EcmaPattern:
    """Predicate: the string is an ECMA-262 regular expression, as far as its reading
    into Python's syntax tells: what the reading or `re` rejects is not one, but
    for a look-behind of varying width (which ECMA-262 allows and `re` does not)
    and Unicode property escapes (whose names are not checked)."""

    __slots__ = ()

    def __call__(self, value: str) -> bool:
        try:
            re.compile(translate(value))
        except UntranslatablePattern as error:
            return "Unicode property escape" in str(error)
        except re.error as error:
            return "look-behind requires fixed-width pattern" in str(error)
        except (ValueError, RecursionError):
            return False
        return True

    def __repr__(self) -> str:
        return "EcmaPattern()"


FORMATS: dict[str, list[Any]] = {
    "date": [Regex(_DATE), Predicate(CalendarDate())],
    "time": [Regex(_TIME), Predicate(ClockTime())],
    "date-time": [Regex(f"{_DATE}[Tt]{_TIME}"), Predicate(CalendarDate()),
                  Predicate(ClockTime(11))],
    "duration": [Regex(_DURATION)],
    "uuid": [Regex(f"{_HEX}{{8}}-{_HEX}{{4}}-{_HEX}{{4}}-{_HEX}{{4}}-{_HEX}{{12}}")],
    "ipv4": [Regex(_IPV4)],
    "ipv6": [Regex("[0-9A-Fa-f:.]+"), Predicate(IPv6())],
    "email": [Regex(_mailbox("")), Predicate(IPLiteral(in_email=True))],
    "idn-email": [Regex(_mailbox(_NON_ASCII)), Predicate(IPLiteral(in_email=True))],
    "hostname": [Predicate(Hostname(internationalized=False))],
    "idn-hostname": [Predicate(Hostname(internationalized=True))],
    "uri": [Regex(_URI), Predicate(IPLiteral(in_email=False))],
    "uri-reference": [Regex(_URI_REFERENCE), Predicate(IPLiteral(in_email=False))],
    "iri": [Regex(_IRI), Predicate(IPLiteral(in_email=False))],
    "iri-reference": [Regex(_IRI_REFERENCE), Predicate(IPLiteral(in_email=False))],
    "uri-template": [Regex(_URI_TEMPLATE)],
    "json-pointer": [Regex(_JSON_POINTER)],
    "relative-json-pointer": [Regex(f"(?:0|[1-9][0-9]*)(?:#|{_JSON_POINTER})")],
    "regex": [Predicate(EcmaPattern())],
}


class Content:
    """Predicate: the string, decoded by `encoding` ("base64", RFC 4648's alphabet and
    padding; None: as it is), is a document of `media_type` ("application/json": JSON
    text in UTF-8, read by kestrune's parser; None: any)."""

    __slots__ = ("encoding", "media_type")

    def __init__(self, encoding: str | None, media_type: str | None) -> None:
        self.encoding, self.media_type = encoding, media_type

    def __call__(self, value: str) -> bool:
        data: str | bytes = value
        if self.encoding == "base64":
            try:
                data = base64.b64decode(value, validate=True)
            except (binascii.Error, ValueError):  # off the alphabet, not ASCII, badly padded
                return False
        if self.media_type == "application/json":
            try:
                return JSON_VALUES.is_valid_json(data)
            except ValueError:  # bytes that are not UTF-8, a lone surrogate
                return False
        return True

    def __repr__(self) -> str:
        return f"Content({self.encoding!r}, {self.media_type!r})"


CONTENT_ENCODINGS = ("base64",)
CONTENT_MEDIA_TYPES = ("application/json",)


class UnknownFormatWarning(UserWarning):
    """A document imported with `assert_formats=True` names a format (or, in draft 7, a
    content encoding or media type) not checked here: that keyword asserts nothing (the
    drafts read an unknown format as an annotation), which a misspelt name would
    otherwise leave unnoticed."""


UnknownFormatWarning.__module__ = "kestrune"  # where callers import it from


def _caller_level() -> int:
    """The `stacklevel` of the frame that called into kestrune, so that a warning
    shows the caller's line."""
    frame: FrameType | None = sys._getframe(2)
    level = 2
    while frame is not None and frame.f_globals.get("__name__", "").startswith("kestrune"):
        frame, level = frame.f_back, level + 1
    return level


def _known(keyword: str, value: Any, known: Any, where: Callable[[Exception], str],
           normal: Callable[[str], str] = str) -> str | None:
    """The name `value` of `keyword` in its `normal` form if it is among `known`; else
    None, and an `UnknownFormatWarning` at the place `where` gives."""
    if not isinstance(value, str):
        raise KeywordError(keyword, f"must be a string, not {shown(value)}")
    if normal(value) in known:
        return normal(value)
    close = difflib.get_close_matches(value, known, n=1)
    hint = f" (did you mean {close[0]!r}?)" if close else ""
    warnings.warn(UnknownFormatWarning(where(KeywordError(
        keyword, f"names {shown(value)}, which is not checked here{hint}: it asserts nothing; "
                 f"those checked are {', '.join(sorted(known))}"))),
                  stacklevel=_caller_level())
    return None


def format_markers(name: Any, where: Callable[[Exception], str]) -> list[Any]:
    """The constraints on strings of the format `name`: none for a format not known
    here, of which an `UnknownFormatWarning` tells, the place of the keyword in the
    document given by `where`."""
    known = _known("format", name, FORMATS, where)
    return FORMATS[known] if known is not None else []


def _media_type(value: str) -> str:
    return value.split(";")[0].strip().lower()


def content_markers(encoding: Any, media_type: Any,
                    where: Callable[[Exception], str]) -> list[Any]:
    """The constraint of draft 7's `contentEncoding` and `contentMediaType` (either None:
    absent). Both name MIME values, whose case does not matter; a media type's
    parameters (`; charset=...`) are not read. An unknown one asserts nothing, and
    an `UnknownFormatWarning` tells of it, as for `format_markers`."""
    if encoding is not None:
        encoding = _known("contentEncoding", encoding, CONTENT_ENCODINGS, where, str.lower)
    if media_type is not None:
        media_type = _known("contentMediaType", media_type, CONTENT_MEDIA_TYPES, where,
                            _media_type)
    if encoding is None and media_type is None:
        return []
    return [Predicate(Content(encoding, media_type))]
