"""Seeded random patterns in Python's `re` syntax, with inline flags and
anchors, and strings made from their own letters: the corpus our pattern
engine is compared on, against `re` and against the JSON Schema spelling."""


ATOMS = [
    "a", "b", "c", "x", "é", "Σ", "ß", "z", "0", "7", "_", "-", " ", ".", r"\.", r"\-",
    r"\d", r"\w", r"\s", r"\D", r"\W", r"\S", "[abc]", "[^abc]", "[a-c]", "[a-cx-z]", r"[\d_]",
    r"[^\w]", "[é-ü]", "[.]", r"\n", r"\t", r"\x41", r"\u00e9",
]
QUANTIFIERS = ["", "", "", "*", "+", "?", "{2}", "{1,3}", "{0,2}", "{2,}", "*?", "+?", "??", "{1,2}?"]
ALPHABET = list("abcxz07_- .\n\tAÉéΣσςßSs") + ["ẞ", "١", "\u00a0", "ſ", "K", "k", "\u212a", "ü", "😀"]


def random_pattern(rng, depth=0):
    parts = []
    for _ in range(rng.randint(1, 4)):
        if depth < 2 and rng.random() < 0.2:
            inner = random_pattern(rng, depth + 1)
            group = rng.choice(["(?:{})", "({})", "(?P<g{}>{{}})".format(rng.randint(0, 99))])
            atom = group.format(inner)
        else:
            atom = rng.choice(ATOMS)
        parts.append(atom + rng.choice(QUANTIFIERS))
    body = "".join(parts)
    if depth < 2 and rng.random() < 0.25:
        body += "|" + random_pattern(rng, depth + 1)
    return body


def flagged(rng, body):
    flags = "".join(f for f in "ims" if rng.random() < 0.15)
    prefix = f"(?{flags})" if flags else ""
    if rng.random() < 0.1:
        body = "^" + body
    if rng.random() < 0.1:
        body = body + rng.choice(["$", r"\Z"])
    return prefix + body


def strings_for(rng, pattern, count):
    letters = [c for c in pattern if c.isprintable()] + ALPHABET
    out = ["", "a", "aa"]
    while len(out) < count:
        out.append("".join(rng.choice(letters) for _ in range(rng.randint(0, 8))))
    return out
