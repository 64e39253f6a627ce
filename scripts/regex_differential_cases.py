#!/usr/bin/env python3
"""Generates random (pattern, flags, subject) cases with Python's verdicts.

The C++ test core/tests/regex_differential_test.cc runs this script at test
time and checks the engine against every line. Patterns are drawn from a
grammar of the constructs the engine supports (literals and escapes,
classes with ranges and negation, categories, `.`, anchors anywhere,
groups, alternation, every quantifier form, scoped and global inline
flags) over an alphabet rich in case-folding corner cases; subjects are
drawn from the same alphabet. Python rejecting a pattern is a verdict too:
the engine must then reject it as well.

Output, one case per line, fields separated by tabs:
    pattern (UTF-8, hex)  flags  subject (UTF-8, hex)  verdict (1, 0 or E)

Usage: regex_differential_cases.py OUTPUT [--patterns N] [--subjects M] [--seed S]
"""
import argparse
import random
import re
import warnings

# Characters with interesting case behaviour, classes and encodings.
ALPHABET = [
    "a", "b", "c", "A", "B", "k", "K", "\u212a", "s", "S", "\u017f", "i", "I",
    "\u0130", "\u0131", "\u00df", "\u1e9e", "\u03c3", "\u03c2", "\u03a3",
    "\u01c4", "\u01c5", "\u01c6", "\u00e9", "\u00c9", "\u0390", "\u1fd3",
    "\U00010400", "\U00010428", "\U0001f600", "0", "1", "\u0663", "\u00b2",
    "_", "-", " ", "\t", "\n", "\u00a0", "\u2028", ".", "\u4e2d", "\x00",
]
SPECIAL = set("\\.^$*+?{}[]|()#")
FLAGS = [0, re.I, re.M, re.S, re.I | re.M, re.I | re.S, re.M | re.S, re.X]


CASE_VARIANTS = {}
for _c in ALPHABET:
    CASE_VARIANTS.setdefault(_c.lower(), []).append(_c)
CATEGORY_SAMPLES = {
    "\\d": ["0", "1", "\u0663"], "\\w": ["a", "_", "\u00e9", "0", "\u4e2d"],
    "\\s": [" ", "\t", "\n", "\u00a0", "\u2028"], "\\D": ["-", "a", "\u00b2"],
    "\\W": ["-", " ", "."], "\\S": ["a", "-", "\U0001f600"], ".": ALPHABET,
}

# Each generator returns (pattern text, sampler); a sampler draws a string
# the pattern is likely (not certain) to match. Python gives the verdict.


def literal(rng):
    c = rng.choice(ALPHABET)
    variants = CASE_VARIANTS.get(c.lower(), [c])

    def sample(r):
        return r.choice(variants) if r.random() < 0.3 else c

    if c in SPECIAL:
        return "\\" + c, sample
    if c == "\n":
        return rng.choice(["\\n", "\n"]), sample
    if c == "\x00":
        return rng.choice(["\\x00", "\\0", "\\000"]), sample
    if c == " ":
        return rng.choice([" ", "\\ "]), sample
    if rng.random() < 0.1:
        o = ord(c)
        text = "\\x%02x" % o if o < 256 else "\\u%04x" % o if o < 65536 else "\\U%08x" % o
        return text, sample
    return c, sample


def class_member(rng):
    c = rng.choice(ALPHABET)
    if c in "\\]^-[":
        return "\\" + c, c
    if c == "\n":
        return "\\n", c
    if c == "\x00":
        return "\\x00", c
    return c, c


def char_class(rng):
    parts = []
    members = []
    for _ in range(rng.randint(1, 3)):
        r = rng.random()
        if r < 0.35:
            (lo, lo_c), (hi, hi_c) = class_member(rng), class_member(rng)
            if lo_c > hi_c and rng.random() < 0.9:
                (lo, lo_c), (hi, hi_c) = (hi, hi_c), (lo, lo_c)
            parts.append(lo + "-" + hi)  # may still be a bad range: Python decides
            members += [lo_c, hi_c]
        elif r < 0.5:
            cat = rng.choice(["\\d", "\\w", "\\s", "\\D", "\\W", "\\S"])
            parts.append(cat)
            members += CATEGORY_SAMPLES[cat]
        else:
            text, c = class_member(rng)
            parts.append(text)
            members.append(c)
    body = "".join(parts)
    if rng.random() < 0.1:
        body += "-"
        members.append("-")
    negate = rng.random() < 0.3

    def sample(r):
        if negate or r.random() < 0.2:
            return r.choice(ALPHABET)
        c = r.choice(members)
        return r.choice(CASE_VARIANTS.get(c.lower(), [c])) if r.random() < 0.3 else c

    return "[" + ("^" if negate else "") + body + "]", sample


def quantified(rng, text, sample):
    q, lo, hi = rng.choice([("*", 0, 3), ("+", 1, 3), ("?", 0, 1), ("{2}", 2, 2), ("{1,2}", 1, 2),
                            ("{,2}", 0, 2), ("{2,}", 2, 4), ("{0}", 0, 0), ("{,}", 0, 3),
                            ("{0,1}", 0, 1)])
    if rng.random() < 0.25:
        q += "?"

    def rep(r):
        return "".join(sample(r) for _ in range(r.randint(lo, hi)))

    return text + q, rep


def atom(rng, depth):
    r = rng.random()
    if r < 0.35:
        return literal(rng)
    if r < 0.5:
        return char_class(rng)
    if r < 0.6:
        cat = rng.choice(["\\d", "\\w", "\\s", "\\D", "\\W", "\\S", "."])
        return cat, lambda rr: rr.choice(CATEGORY_SAMPLES[cat])
    if r < 0.68:
        anchor = rng.choice(["^", "$", "\\A", "\\Z"])
        return anchor, lambda rr: ""
    if depth < 2:
        inner, sample = alternation(rng, depth + 1)
        kind = rng.random()
        if kind < 0.4:
            return "(" + inner + ")", sample
        if kind < 0.6:
            return "(?:" + inner + ")", sample
        if kind < 0.7:
            return "(?P<g%d>" % rng.randint(0, 10 ** 6) + inner + ")", sample
        flags_on = "".join(rng.sample("ims", rng.randint(0, 2)))
        flags_off = "".join(f for f in rng.sample("ims", rng.randint(0, 1)) if f not in flags_on)
        if not flags_on and not flags_off:
            flags_on = "i"
        text = "(?" + flags_on + ("-" + flags_off if flags_off else "") + ":" + inner + ")"
        return text, sample
    return literal(rng)


def sequence(rng, depth):
    items = []
    for _ in range(rng.randint(0, 3)):
        text, sample = atom(rng, depth)
        if rng.random() < 0.3 and text not in ("^", "$", "\\A", "\\Z"):
            text, sample = quantified(rng, text, sample)
        items.append((text, sample))
    return "".join(t for t, _ in items), lambda r: "".join(s(r) for _, s in items)


def alternation(rng, depth):
    alts = [sequence(rng, depth) for _ in range(rng.choice([1, 1, 1, 2, 3]))]
    return "|".join(t for t, _ in alts), lambda r: r.choice(alts)[1](r)


def pattern(rng):
    p, sample = alternation(rng, 0)
    if rng.random() < 0.15:
        p = "(?" + "".join(rng.sample("imsx", rng.randint(1, 2))) + ")" + p
    if rng.random() < 0.03:
        p += rng.choice(["(?#note)", "*", "(", ")", "{2,1}", "\\q", "^*"])
    return p, sample


def subject(rng, sample):
    # Short subjects keep Python's backtracking quick on nested quantifiers.
    return _subject(rng, sample)[:8]


def _subject(rng, sample):
    r = rng.random()
    if r < 0.45:
        return sample(rng)
    if r < 0.65:
        s = list(sample(rng))
        op = rng.randint(0, 2)
        pos = rng.randint(0, len(s))
        if op == 0:
            s.insert(pos, rng.choice(ALPHABET))
        elif s:
            del s[min(pos, len(s) - 1)]
            if op == 2:
                s.insert(min(pos, len(s)), rng.choice(ALPHABET))
        return "".join(s)
    return "".join(rng.choice(ALPHABET) for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 4, 6])))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("output")
    ap.add_argument("--patterns", type=int, default=4000)
    ap.add_argument("--subjects", type=int, default=30)
    ap.add_argument("--seed", type=int, default=20240601)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    warnings.simplefilter("ignore")
    lines = []
    for _ in range(args.patterns):
        p, sample = pattern(rng)
        flags = rng.choice(FLAGS)
        try:
            rx = re.compile(p, flags)
        except (re.error, OverflowError, RecursionError):
            lines.append("%s\t%d\t\tE" % (p.encode().hex(), flags))
            continue
        seen = set()
        for _ in range(args.subjects):
            s = subject(rng, sample)
            if s in seen:
                continue
            seen.add(s)
            verdict = "1" if rx.fullmatch(s) else "0"
            lines.append("%s\t%d\t%s\t%s" % (p.encode().hex(), flags, s.encode().hex(), verdict))
    with open(args.output, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
