"""Shared benchmark cases of the regex engine: (name, script, pattern, subject builder).

Used by bench/regex_bench.py; each subject builder returns a matching
subject of about the requested number of UTF-8 bytes. Every realistic
pattern is measured on ASCII text and, where it admits any, on non-ASCII
text (the UUID pattern admits ASCII only).
"""

WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
         "juliet", "kilo", "lima", "mike", "november", "oscar", "papa", "quebec", "romeo",
         "sierra", "tango"]
WORDS_NON_ASCII = ["grüße", "straße", "мир", "漢字", "ñandú", "café", "naïve", "über", "日本語",
                   "école", "δέλτα", "αλφα", "привет", "ciência", "façade", "jalapeño",
                   "smörgåsbord", "żółw", "čaj", "øl"]
HEX = "[0-9a-fA-F]"
UUID = f"{HEX}{{8}}-{HEX}{{4}}-{HEX}{{4}}-{HEX}{{4}}-{HEX}{{12}}"
IDENTIFIER = r"[A-Za-z_][A-Za-z0-9_]*"
UNICODE_IDENTIFIER = r"[^\W\d]\w*"
EMAIL = r"[\w.+-]+@[\w-]+(?:\.[\w-]+)+"
ISO_DATE = r"\d{4}-\d{2}-\d{2}(?:T\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2})?)?"


def alternation(words):
    alt = "(?:" + "|".join(words) + ")"
    return alt + "(?: " + alt + ")*"


def repeat_to(unit, sep, size):
    out = unit
    while len((out + sep + unit).encode()) <= size:
        out += sep + unit
    return out


def fill(unit, size):
    """`unit` repeated, cut to at most `size` UTF-8 bytes on a character boundary."""
    out = ""
    while True:
        for ch in unit:
            if len((out + ch).encode()) > size:
                return out
            out += ch


def _date(digits, size):
    head = "2024-01-02T03:04:05.".translate(str.maketrans("0123456789", digits))
    tail = "Z"
    used = len((head + tail).encode())
    return head + fill(digits, max(len(digits[0].encode()), size - used)) + tail


ARABIC_INDIC = "٠١٢٣٤٥٦٧٨٩"

CASES = [
    ("identifier", "ASCII", IDENTIFIER, lambda n: "x" + fill("a1_B", n - 1)),
    ("identifier", "non-ASCII", UNICODE_IDENTIFIER, lambda n: "ß" + fill("größe_мир漢字9", n - 2)),
    ("email", "ASCII", EMAIL, lambda n: fill("john.doe+", n - 12) + "@example.com"),
    ("email", "non-ASCII", EMAIL, lambda n: fill("jöhn.dœ+мир", n - 13) + "@exämple.com"),
    ("iso_date", "ASCII", ISO_DATE, lambda n: _date("0123456789", n)),
    ("iso_date", "non-ASCII", ISO_DATE, lambda n: _date(ARABIC_INDIC, n)),
    ("uuid_list", "ASCII", UUID + "(?:," + UUID + ")*",
     lambda n: repeat_to("123e4567-e89b-12d3-a456-426614174000", ",", n)),
    ("word_alternation", "ASCII", alternation(WORDS), lambda n: repeat_to(" ".join(WORDS), " ", n)),
    ("word_alternation", "non-ASCII", alternation(WORDS_NON_ASCII),
     lambda n: repeat_to(" ".join(WORDS_NON_ASCII), " ", n)),
]
SIZES = [100, 4096]
PATHOLOGICAL = ("(a+)+b", lambda n: "a" * n)
