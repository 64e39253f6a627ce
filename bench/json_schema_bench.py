#!/usr/bin/env python3
"""Times `is_valid` of a validator imported with `kestrune.from_json_schema`
against the JSON Schema validators `jsonschema` (Draft202012Validator) and
`fastjsonschema` (compiled), on one realistic schema and document set.

Schema: the statuses of bench/data/twitter.json (the standard benchmark
document), described field by field as a Twitter API client would (types,
required keys, enums, bounds, patterns, nested user and entities, a
recursive retweeted status). Documents: the 100 statuses as `json.loads`
gives them (valid) and, for each, one copy with a single deterministic
defect placed at a random field (invalid), each also as JSON text (kestrune's
`is_valid_json` against the peers' `json.loads` and check). Before timing,
the three validators must agree on every document.

Prints the time per document (median of interleaved rounds) and the ratios
"peer time / kestrune time" (above 1: kestrune is faster), and writes them into the
marked section of bench/RESULTS.md.

`--rs` compares instead with jsonschema-rs (`validator_for(...).is_valid`), in CPU
time of this thread (`time.thread_time_ns`, interleaved A B B A rounds, bench/cpu_rounds.py),
on the statuses schema and on EVENTS_SCHEMA (sessions of input events: `oneOf` of
`$ref`s, `patternProperties`, `additionalProperties: false`, enums, bounds, patterns):
parsed values (`is_valid` against the peer's `is_valid`), and JSON text (`is_valid_json`
against `orjson.loads` and then the peer's `is_valid`). It prints, and writes into its own
marked section of bench/RESULTS.md, the median ratio of each case and its spread (lowest
and highest round).

Usage: python3 bench/json_schema_bench.py [--no-write] [--rs] [--rounds N]
"""
import copy
import gc
from importlib import metadata
import json
import os
import platform
import random
import statistics
import sys
import time

import jsonschema

import kestrune
from kestrune import from_json_schema

HERE = os.path.dirname(os.path.abspath(__file__))
BEGIN = "<!-- json-schema-bench: begin -->"
END = "<!-- json-schema-bench: end -->"

DIGITS = {"type": "string", "pattern": "^[0-9]+$"}
COUNT = {"type": "integer", "minimum": 0}
URL_OR_NULL = {"type": ["string", "null"]}
INDICES = {"type": "array", "items": {"type": "integer", "minimum": 0}, "minItems": 2, "maxItems": 2}

SCHEMA = {
    "$defs": {
        "hashtag": {"type": "object", "required": ["text", "indices"],
                    "properties": {"text": {"type": "string", "minLength": 1}, "indices": INDICES}},
        "url": {"type": "object", "required": ["url", "indices"],
                "properties": {"url": {"type": "string"}, "expanded_url": {"type": "string"},
                               "display_url": {"type": "string"}, "indices": INDICES}},
        "mention": {"type": "object", "required": ["screen_name", "id", "indices"],
                    "properties": {"screen_name": {"type": "string"}, "name": {"type": "string"},
                                   "id": {"type": "integer"}, "id_str": DIGITS, "indices": INDICES}},
        "entities": {"type": "object", "required": ["hashtags", "urls", "user_mentions"],
                     "properties": {"hashtags": {"type": "array", "items": {"$ref": "#/$defs/hashtag"}},
                                    "symbols": {"type": "array"},
                                    "urls": {"type": "array", "items": {"$ref": "#/$defs/url"}},
                                    "user_mentions": {"type": "array", "items": {"$ref": "#/$defs/mention"}},
                                    "media": {"type": "array", "items": {"type": "object"}}}},
        "user": {
            "type": "object",
            "required": ["id", "id_str", "name", "screen_name", "followers_count", "friends_count",
                         "created_at", "verified", "protected"],
            "properties": {
                "id": {"type": "integer", "minimum": 1}, "id_str": DIGITS,
                "name": {"type": "string", "maxLength": 100},
                "screen_name": {"type": "string", "pattern": "^[A-Za-z0-9_]{1,15}$"},
                "location": {"type": "string"}, "description": {"type": "string"},
                "url": URL_OR_NULL, "protected": {"type": "boolean"},
                "followers_count": COUNT, "friends_count": COUNT, "listed_count": COUNT,
                "favourites_count": COUNT, "statuses_count": COUNT,
                "created_at": {"type": "string"}, "utc_offset": {"type": ["integer", "null"]},
                "time_zone": URL_OR_NULL, "geo_enabled": {"type": "boolean"},
                "verified": {"type": "boolean"}, "lang": {"type": "string", "maxLength": 8},
                "profile_background_color": {"type": "string", "pattern": "^[0-9A-Fa-f]{6}$"},
                "profile_link_color": {"type": "string", "pattern": "^[0-9A-Fa-f]{6}$"},
                "profile_image_url_https": {"type": "string", "pattern": "^https://"},
                "default_profile": {"type": "boolean"},
                "entities": {"type": "object"}}},
        "status": {
            "type": "object",
            "required": ["created_at", "id", "id_str", "text", "user", "entities", "retweet_count",
                         "favorite_count", "favorited", "retweeted", "lang"],
            "properties": {
                "metadata": {"type": "object", "properties": {
                    "result_type": {"enum": ["recent", "popular", "mixed"]},
                    "iso_language_code": {"type": "string", "maxLength": 8}}},
                "created_at": {"type": "string", "pattern": "^[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} "},
                "id": {"type": "integer", "minimum": 1}, "id_str": DIGITS,
                "text": {"type": "string", "maxLength": 280},
                "source": {"type": "string"}, "truncated": {"type": "boolean"},
                "in_reply_to_status_id": {"type": ["integer", "null"]},
                "in_reply_to_status_id_str": {"anyOf": [DIGITS, {"type": "null"}]},
                "in_reply_to_user_id": {"type": ["integer", "null"]},
                "in_reply_to_screen_name": {"type": ["string", "null"]},
                "user": {"$ref": "#/$defs/user"},
                "geo": {"type": ["object", "null"]}, "coordinates": {"type": ["object", "null"]},
                "place": {"type": ["object", "null"]}, "contributors": {"type": ["array", "null"]},
                "retweeted_status": {"$ref": "#/$defs/status"},
                "retweet_count": COUNT, "favorite_count": COUNT,
                "entities": {"$ref": "#/$defs/entities"},
                "favorited": {"type": "boolean"}, "retweeted": {"type": "boolean"},
                "possibly_sensitive": {"type": "boolean"},
                "lang": {"type": "string", "maxLength": 8}}},
    },
    "$ref": "#/$defs/status",
}

# Sessions of input events: each event is one of three kinds, `oneOf` of references
# to objects that each require their own `const` of `kind`; headers named like
# `x-...` are admitted by `patternProperties`, any other undeclared key is refused.
EVENTS_SCHEMA = {
    "$defs": {
        "id": {"type": "string", "pattern": "^[a-z]{3}-[0-9]{4}$"},
        "point": {"type": "object", "required": ["x", "y"], "additionalProperties": False,
                  "properties": {"x": {"type": "number"}, "y": {"type": "number"}}},
        "click": {"type": "object", "required": ["kind", "at", "button"], "additionalProperties": False,
                  "properties": {"kind": {"const": "click"}, "at": {"$ref": "#/$defs/point"},
                                 "button": {"enum": ["left", "right", "middle"]},
                                 "target": {"$ref": "#/$defs/id"}}},
        "key": {"type": "object", "required": ["kind", "code"], "additionalProperties": False,
                "properties": {"kind": {"const": "key"},
                               "code": {"type": "integer", "minimum": 0, "maximum": 255},
                               "modifiers": {"type": "array", "maxItems": 4,
                                             "items": {"enum": ["shift", "ctrl", "alt", "meta"]}}}},
        "scroll": {"type": "object", "required": ["kind", "delta"], "additionalProperties": False,
                   "properties": {"kind": {"const": "scroll"}, "delta": {"type": "number"},
                                  "at": {"$ref": "#/$defs/point"}}},
        "event": {"oneOf": [{"$ref": "#/$defs/click"}, {"$ref": "#/$defs/key"},
                            {"$ref": "#/$defs/scroll"}]},
    },
    "type": "object",
    "required": ["session", "events"],
    "properties": {"session": {"$ref": "#/$defs/id"}, "user": {"type": "string", "maxLength": 64},
                   "events": {"type": "array", "items": {"$ref": "#/$defs/event"}}},
    "patternProperties": {"^x-[a-z]+$": {"type": ["string", "number", "boolean"]}},
    "additionalProperties": False,
}


def event_sessions(count=100, seed=7):
    """`count` valid sessions of EVENTS_SCHEMA and, for each, a copy with one defect."""
    rng = random.Random(seed)

    def ident():
        return "".join(rng.choice("abcdefghij") for _ in range(3)) + f"-{rng.randrange(10000):04d}"

    def event():
        kind = rng.choice(["click", "key", "scroll"])
        if kind == "click":
            e = {"kind": "click", "at": {"x": rng.randrange(1920), "y": rng.uniform(0, 1080)},
                 "button": rng.choice(["left", "right", "middle"])}
            if rng.random() < 0.5:
                e["target"] = ident()
        elif kind == "key":
            e = {"kind": "key", "code": rng.randrange(256),
                 "modifiers": rng.sample(["shift", "ctrl", "alt", "meta"], rng.randrange(3))}
        else:
            e = {"kind": "scroll", "delta": rng.uniform(-10, 10)}
            if rng.random() < 0.5:
                e["at"] = {"x": rng.randrange(1920), "y": rng.randrange(1080)}
        return e

    valid = []
    for _ in range(count):
        doc = {"session": ident(), "user": rng.choice(["ann", "bo", "cy"]) * 3,
               "events": [event() for _ in range(rng.randrange(5, 15))]}
        for _ in range(rng.randrange(3)):
            doc["x-" + rng.choice(["trace", "region", "build"])] = rng.choice(["eu", 3, True])
        valid.append(doc)
    defects = [
        lambda d: d.__setitem__("session", "ab-12"),
        lambda d: d.__setitem__("x-Trace", 1),
        lambda d: d.__setitem__("x-trace", None),
        lambda d: d["events"][-1].__setitem__("kind", "drag"),
        lambda d: d["events"][0].__setitem__("extra", 1),
        lambda d: d["events"].append({"kind": "key", "code": 256}),
        lambda d: d["events"].append({"kind": "click", "at": {"x": 1}, "button": "left"}),
        lambda d: d["events"].append({"kind": "key", "code": 1, "modifiers": ["hyper"]}),
    ]
    invalid = []
    for doc in valid:
        bad = copy.deepcopy(doc)
        rng.choice(defects)(bad)
        invalid.append(bad)
    return valid, invalid


# Defects, each making one field invalid.
DEFECTS = [
    ("id", lambda v: -1), ("id_str", lambda v: "x" + str(v)), ("text", lambda v: 42),
    ("retweet_count", lambda v: -5), ("favorited", lambda v: "no"), ("lang", lambda v: None),
    ("user.followers_count", lambda v: 1.5), ("user.screen_name", lambda v: "not a name!"),
    ("user.verified", lambda v: 0), ("user.profile_link_color", lambda v: "blue"),
    ("entities.hashtags", lambda v: [{"text": "", "indices": [0, 1]}]),
    ("entities.urls", lambda v: [{"url": "u", "indices": [1]}]),
    ("metadata.result_type", lambda v: "trending"), ("created_at", lambda v: "yesterday"),
]


def documents():
    with open(os.path.join(HERE, "data", "twitter.json"), encoding="utf-8") as f:
        statuses = json.load(f)["statuses"]
    rng = random.Random(22)
    invalid = []
    for status in statuses:
        doc = copy.deepcopy(status)
        path, defect = rng.choice(DEFECTS)
        *parents, leaf = path.split(".")
        target = doc
        for p in parents:
            target = target[p]
        target[leaf] = defect(target.get(leaf))
        invalid.append(doc)
    return statuses, invalid


def _passes(check, docs, target_s=0.01):
    """How many passes over `docs` take about `target_s`."""
    passes = 1
    while True:
        t0 = time.perf_counter()
        for _ in range(passes):
            for d in docs:
                check(d)
        if time.perf_counter() - t0 >= target_s or passes > 100000:
            return passes
        passes *= 2


def interleaved(checks, docs, rounds=21, seed=22):
    """Per-document times of each check, measured in rounds that run every check once
    in a shuffled order: the median time of each, and the median over rounds of each
    check's time over the first one's time in the same round."""
    rng = random.Random(seed)
    passes = [_passes(check, docs) for check in checks]
    times = [[] for _ in checks]
    for _ in range(rounds):
        order = list(range(len(checks)))
        rng.shuffle(order)
        for i in order:
            check = checks[i]
            t0 = time.perf_counter()
            for _ in range(passes[i]):
                for d in docs:
                    check(d)
            times[i].append((time.perf_counter() - t0) / (passes[i] * len(docs)))
    medians = [statistics.median(t) for t in times]
    ratios = [statistics.median(t[r] / times[0][r] for r in range(rounds)) for t in times]
    return medians, ratios


RS_BEGIN = "<!-- json-schema-rs-bench: begin -->"
RS_END = "<!-- json-schema-rs-bench: end -->"


def _over(check):
    """One call checking every document of a list."""
    def run(docs):
        for d in docs:
            check(d)
    return run


def rs_cases():
    """(label, documents, ours, peer, target ratio) of the jsonschema-rs comparison, after
    making sure both sides agree on every document."""
    import jsonschema_rs
    import orjson

    cases = []
    valid, invalid = documents()
    small = min(valid, key=lambda d: len(json.dumps(d)))
    sessions, bad_sessions = event_sessions()
    for name, schema, good, bad in (("statuses", SCHEMA, valid, invalid),
                                    ("event sessions", EVENTS_SCHEMA, sessions, bad_sessions)):
        ours = from_json_schema(schema)
        peer = jsonschema_rs.validator_for(schema).is_valid
        for docs, expected in ((good, True), (bad, False)):
            assert all(ours.is_valid(d) is expected and peer(d) is expected for d in docs), name
            assert all(ours.is_valid_json(orjson.dumps(d)) is expected for d in docs), name

        def peer_text(text, peer=peer):
            return peer(orjson.loads(text))

        good_text = [orjson.dumps(d) for d in good]
        bad_text = [orjson.dumps(d) for d in bad]
        cases += [
            (f"{name}: {len(good)} valid, parsed", good, ours.is_valid, peer, 1.3),
            (f"{name}: {len(bad)} with one defect each, parsed", bad, ours.is_valid, peer, 1.3),
            (f"{name}: {len(good)} valid, from text", good_text, ours.is_valid_json, peer_text, 1.5),
            (f"{name}: {len(bad)} with one defect each, from text", bad_text, ours.is_valid_json,
             peer_text, 1.5),
        ]
        if name == "statuses":
            cases += [
                ("statuses: one small status, parsed", [small], ours.is_valid, peer, 1.3),
                ("statuses: one small status, from text", [orjson.dumps(small)], ours.is_valid_json,
                 peer_text, 1.5),
            ]
    return cases


def rs_main(rounds, write):
    import jsonschema_rs  # noqa: F401  (missing: install bench/requirements.txt)

    from cpu_rounds import interleaved as abba

    load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
    gc.collect()
    gc.freeze()
    rows = []
    for label, docs, ours, peer, target in rs_cases():
        t_ours, t_peer, ratios = abba((_over(ours), docs), (_over(peer), docs), rounds, 20)
        n = len(docs)
        row = (label, statistics.median(t_ours) / n, statistics.median(t_peer) / n,
               statistics.median(ratios), min(ratios), max(ratios), target)
        rows.append(row)
        print(f"{label}: kestrune {row[1]:.0f} ns, jsonschema-rs {row[2]:.0f} ns, "
              f"ratio {row[3]:.2f} ({row[4]:.2f}-{row[5]:.2f}), target {target}")
    versions = ", ".join(f"{name} {metadata.version(name)}" for name in ("jsonschema_rs", "orjson"))
    lines = [
        RS_BEGIN,
        "## JSON Schema documents: an imported validator against jsonschema-rs (CPU time)",
        "",
        f"Written by `python bench/json_schema_bench.py --rs` on "
        f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}. Python {platform.python_version()}; "
        f"kestrune {kestrune.__version__}, {versions}. Load average at start: {load}.",
        "Parsed: kestrune's `is_valid` of a `from_json_schema` validator against jsonschema-rs "
        "`validator_for(schema).is_valid`, on the values `json.loads` gives; from text: "
        "`is_valid_json` against `orjson.loads` and then jsonschema-rs. Schemas: the statuses of "
        "twitter.json, and sessions of input events (`oneOf` of `$ref`s, `patternProperties`, "
        "`additionalProperties: false`). CPU time of this thread (`time.thread_time_ns`) per "
        f"document, median of {rounds} interleaved A B B A rounds of batches; ratio = jsonschema-rs "
        "time / kestrune time (above 1: kestrune is faster), median over rounds, with the lowest "
        "and highest round.",
        "",
        "| documents | kestrune | jsonschema-rs | ratio | rounds | target |",
        "|---|---|---|---|---|---|",
    ]
    for label, t_ours, t_peer, ratio, low, high, target in rows:
        lines.append(f"| {label} | {t_ours:.0f} ns | {t_peer:.0f} ns | {ratio:.2f}× "
                     f"| {low:.2f}-{high:.2f} | {target}× |")
    lines.append(RS_END)
    if write:
        write_section(os.path.join(HERE, "RESULTS.md"), "\n".join(lines) + "\n", RS_BEGIN, RS_END)
        print("wrote bench/RESULTS.md")
    return 0


def main():
    if "--rs" in sys.argv:
        rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 11
        return rs_main(rounds, "--no-write" not in sys.argv)
    import fastjsonschema  # here, so that tests can import the schemas without it

    valid, invalid = documents()
    ours = from_json_schema(SCHEMA).is_valid
    draft = jsonschema.Draft202012Validator(SCHEMA)
    draft_is_valid = draft.is_valid
    fast = fastjsonschema.compile(SCHEMA)

    def fast_is_valid(doc):
        try:
            fast(doc)
            return True
        except fastjsonschema.JsonSchemaException:
            return False

    for label, docs, expected in (("valid", valid, True), ("invalid", invalid, False)):
        for name, check in (("kestrune", ours), ("jsonschema", draft_is_valid), ("fastjsonschema", fast_is_valid)):
            verdicts = [check(d) for d in docs]
            assert all(v is expected for v in verdicts), (name, label, verdicts.count(expected))

    validator = from_json_schema(SCHEMA)
    ours_text = validator.is_valid_json

    def draft_text(text):
        return draft_is_valid(json.loads(text))

    def fast_text(text):
        return fast_is_valid(json.loads(text))

    texts = {id(docs): [json.dumps(d, ensure_ascii=False) for d in docs] for docs in (valid, invalid)}
    for docs, expected in ((valid, True), (invalid, False)):
        assert all(ours_text(t) is expected for t in texts[id(docs)])

    gc.collect()
    gc.freeze()
    rows = []
    cases = [("100 valid statuses", valid, ours, draft_is_valid, fast_is_valid),
             ("100 statuses with one defect each", invalid, ours, draft_is_valid, fast_is_valid),
             ("100 valid statuses, from JSON text", texts[id(valid)], ours_text, draft_text, fast_text),
             ("100 statuses with one defect each, from JSON text", texts[id(invalid)], ours_text,
              draft_text, fast_text)]
    for label, docs, check_ours, check_js, check_fast in cases:
        (t_ours, t_js, t_fast), (_, r_js, r_fast) = interleaved([check_ours, check_js, check_fast], docs)
        rows.append((label, t_ours, t_js, t_fast, r_js, r_fast))
        print(f"{label}: kestrune {t_ours * 1e6:.2f} us, jsonschema {t_js * 1e6:.2f} us "
              f"({r_js:.1f}x), fastjsonschema {t_fast * 1e6:.2f} us ({r_fast:.1f}x)")

    versions = ", ".join(f"{name} {metadata.version(name)}"
                         for name in ("jsonschema", "fastjsonschema"))
    versions = f"kestrune {kestrune.__version__}, {versions}"
    load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
    lines = [
        BEGIN,
        "## JSON Schema documents: an imported validator against JSON Schema validators (wall time)",
        "",
        f"Written by `python bench/json_schema_bench.py` on {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}. "
        f"Python {platform.python_version()}; {versions}.",
        "Schema: the statuses of twitter.json described as a JSON Schema document (nested user and "
        "entities, a recursive retweeted status, enums, bounds, patterns); kestrune reads it with "
        "`from_json_schema` and runs `is_valid` on the `json.loads` values, jsonschema runs "
        "`Draft202012Validator.is_valid`, fastjsonschema its compiled function (an exception for "
        "an invalid document). From JSON text: kestrune runs `is_valid_json` on the text, the "
        "peers `json.loads` and then their check. All three agree on every document. Time per document: median "
        "over 21 rounds, each running the three in a shuffled order; a ratio is the median over "
        "rounds of that round's peer time over kestrune's, and reads \"peer time / kestrune time\" "
        f"(above 1: kestrune is faster). Load average at start: {load}.",
        "",
        "| documents | kestrune | jsonschema | fastjsonschema | ratio to jsonschema | ratio to fastjsonschema |",
        "|---|---|---|---|---|---|",
    ]
    for label, t_ours, t_js, t_fast, r_js, r_fast in rows:
        lines.append(f"| {label} | {t_ours * 1e6:.2f} µs | {t_js * 1e6:.2f} µs | {t_fast * 1e6:.2f} µs "
                     f"| {r_js:.2f}× | {r_fast:.2f}× |")
    lines.append(END)
    section = "\n".join(lines) + "\n"
    if "--no-write" not in sys.argv:
        write_section(os.path.join(HERE, "RESULTS.md"), section)
        print("wrote bench/RESULTS.md")
    return 0


def write_section(path, section, begin=BEGIN, end=END):
    """Put `section` in place of the one marked by `begin` and `end` in `path`, or at its end."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if begin in text and end in text:
        head, rest = text.split(begin, 1)
        tail = rest.split(end, 1)[1].lstrip("\n")
        text = head + section + tail
    else:
        text = text.rstrip("\n") + "\n\n" + section
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    sys.exit(main())
