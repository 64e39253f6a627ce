"""Shared benchmark cases of the regex engine: (name, pattern, subject builder).

Used by bench/regex_bench.py; each subject builder returns a matching
subject of about the requested number of bytes.
"""

WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
         "juliet", "kilo", "lima", "mike", "november", "oscar", "papa", "quebec", "romeo",
         "sierra", "tango"]
HEX = "[0-9a-fA-F]"
UUID = f"{HEX}{{8}}-{HEX}{{4}}-{HEX}{{4}}-{HEX}{{4}}-{HEX}{{12}}"
WORD_ALT = "(?:" + "|".join(WORDS) + ")"


def repeat_to(unit, sep, size):
    out = unit
    while len(out.encode()) + len(sep) + len(unit) <= size:
        out += sep + unit
    return out


CASES = [
    ("identifier", r"[A-Za-z_][A-Za-z0-9_]*",
     lambda n: "x" + ("a1_B" * n)[: n - 1]),
    ("email", r"[\w.+-]+@[\w-]+(?:\.[\w-]+)+",
     lambda n: ("john.doe+" * n)[: n - 12] + "@example.com"),
    ("iso_date", r"\d{4}-\d{2}-\d{2}(?:T\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2})?)?",
     lambda n: "2024-01-02T03:04:05." + ("1234567890" * n)[: max(1, n - 21)] + "Z"),
    ("uuid_list", UUID + "(?:," + UUID + ")*",
     lambda n: repeat_to("123e4567-e89b-12d3-a456-426614174000", ",", n)),
    ("word_alternation", WORD_ALT + "(?: " + WORD_ALT + ")*",
     lambda n: repeat_to(" ".join(WORDS), " ", n)),
]
SIZES = [100, 4096]
