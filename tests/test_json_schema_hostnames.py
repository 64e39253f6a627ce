"""The `hostname` and `idn-hostname` formats: the IDNA2008 rules on our own cases,
and the generated Unicode tables and the label checks beside the `idna` package
(a test dependency only)."""

import json
import random

import idna
import idna.idnadata
import idna.intranges
import pytest

from kestrune import from_json_schema
from kestrune._jsonschema.hostnames import _PROPERTY, is_hostname

HOSTNAME = from_json_schema({"format": "hostname"}, assert_formats=True)
IDN_HOSTNAME = from_json_schema({"format": "idn-hostname"}, assert_formats=True)

# (name, is a hostname, is an idn-hostname)
CASES = [
    # The zero width non-joiner: between a left- or dual-joining and a right- or
    # dual-joining letter, transparent marks between them skipped...
    ("\u0628\u064e\u200c\u0628", False, True),
    # ...not after a right-joining alef, nor at the end...
    ("\u0627\u200c\u0628", False, False),
    ("\u0628\u200c", False, False),
    # ...and after a virama of any script (Tamil here), as the joiner.
    ("\u0b95\u0bcd\u200c\u0bb7", False, True),
    ("\u0b95\u0bcd\u200d\u0bb7", False, True),
    ("\u0b95\u200d\u0bb7", False, False),
    # The middle dot inside a Catalan word, between two l's only.
    ("col\u00b7lecci\u00f3", False, True),
    ("co\u00b7lecci\u00f3", False, False),
    # The keraia before a Greek letter, in a longer name.
    ("\u03b1\u0375\u03b2.example", False, True),
    ("\u03b1\u0375a.example", False, False),
    # The two kinds of Arabic digits are kept apart in a label, not across labels.
    ("\u0628\u0660.\u0628\u06f0", False, True),
    ("\u0628\u0660\u06f0", False, False),
    # The katakana middle dot with Han anywhere in its label, not in another one.
    ("\u30fb\u3042\u4e08", False, True),
    ("\u30fb.\u4e08", False, False),
    # A U-label is in NFC, of code points its case folding keeps.
    ("\u00e9.example", False, True),
    ("e\u0301.example", False, False),
    ("\u00c9.example", False, False),
    # The Bidi rule: a right-to-left label may end in marks, and may not start with a
    # digit; once a label is right-to-left, a left-to-right one may not end in one.
    ("\u05d0\u05b0", False, True),
    ("\u0660\u0628", False, False),
    ("ab.\u05d0", False, True),
    ("a\u0660.\u05d0", False, False),
    # A-labels: in any case, decoding to a valid U-label; in a host name too.
    ("xn--9n2bp8q.example", True, True),
    ("XN--9N2BP8Q.example", True, True),
    ("xn--caf-dma.example", True, True),  # café
    ("xn--cafe-yvc.example", False, False),  # "cafe" and a combining acute: not NFC
    ("xn--.example", False, False),
    # The length of the whole name: 253 characters, in A-labels.
    (".".join(["a" * 63] * 3 + ["a" * 61]), True, True),
    (".".join(["a" * 63] * 3 + ["a" * 62]), False, False),
    (".".join(["a" * 63] * 3 + ["\u00e9" * 55]), False, True),  # xn-- and 57 characters
    (".".join(["a" * 63] * 3 + ["\u00e9\u4e08" * 25]), False, False),  # 50, but 62 in A-label
    # Separators other than the full stop in internationalized names only.
    ("a\u3002b", False, True),
    ("a\u3002", False, False),
]


@pytest.mark.parametrize("name, hostname, idn_hostname", CASES)
def test_host_names(name, hostname, idn_hostname):
    assert HOSTNAME.is_valid(name) is hostname
    assert IDN_HOSTNAME.is_valid(name) is idn_hostname
    assert IDN_HOSTNAME.is_valid_json(json.dumps(name)) is idn_hostname


def test_the_derived_property_of_every_code_point_is_the_idna_package_s():
    """Where both Unicode versions assign a code point (the package's may be newer),
    the value our generated tables give it is the package's."""
    classes = idna.idnadata.codepoint_classes

    def theirs(cp):
        for value in ("PVALID", "CONTEXTJ", "CONTEXTO"):
            if idna.intranges.intranges_contain(cp, classes[value]):
                return value
        return "DISALLOWED"

    differ = [hex(cp) for cp in range(0x110000)
              if _PROPERTY[chr(cp)] != "UNASSIGNED" and _PROPERTY[chr(cp)] != theirs(cp)]
    assert differ == []


def test_labels_are_judged_as_the_idna_package_judges_them():
    """Random labels over the letters, marks, digits and joiners the contextual and
    Bidi rules speak of (one label each: the package applies the Bidi rule per label)."""
    pool = ("a", "l", "e", "-", "0", "\u00b7", "\u0375", "\u03b1", "\u05f3", "\u05d0",
            "\u05d1", "\u05b0", "\u0640", "\u0628", "\u0627", "\u064e", "\u0660", "\u06f0",
            "\u06fd", "\u200c", "\u200d", "\u094d", "\u0915", "\u30fb", "\u3041", "\u0301",
            "\u00e9", "\u00df")
    rng = random.Random(2026)

    def theirs(label):
        try:
            idna.encode(label)
        except (idna.IDNAError, UnicodeError):
            return False
        return True

    labels = ["".join(rng.choice(pool) for _ in range(rng.randint(1, 6))) for _ in range(5000)]
    differ = [label for label in labels if is_hostname(label, True) != theirs(label)]
    assert differ == []
    assert sum(map(theirs, labels)) > 500  # the sample holds valid labels too
