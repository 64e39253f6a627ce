"""The benchmark cases: inputs, the libraries that run them and their floors.

Entry point: ``build_cases(data_dir)`` returns every ``Case``; each has a valid
input, one invalid at its first element and one invalid at its last (the raise
case has one failing input). kestrune entries whose schema form is not
compiled yet report themselves as not available and join in once it is.
"""

from __future__ import annotations

import copy
import json
import marshal
import operator
import os
import random
import re
import typing
from collections import deque
from functools import partial
from typing import Annotated, Union, get_args, get_origin

from typing_extensions import NotRequired, is_typeddict

import schemas as S
from harness import FLOOR, OURS, PEER, SAMPLED, Case, Entry

# --- Entries: kestrune ------------------------------------------------------------


def _kestrune_validator(spec_thunk):
    from kestrune import Validator

    return Validator(spec_thunk())


def k_method(method: str, spec_thunk, label: str | None = None) -> Entry:
    def setup():
        bound = getattr(_kestrune_validator(spec_thunk), method)
        return lambda x: (bound, x)

    return Entry(label or f"kestrune {method}", OURS, setup)


def k_then(loads_name: str, spec_thunk) -> Entry:
    """A JSON parser's loads followed by kestrune is_valid."""

    def setup():
        loads = __import__(loads_name).loads
        is_valid = _kestrune_validator(spec_thunk).is_valid
        return lambda x: ((lambda doc: is_valid(loads(doc))), x)

    return Entry(f"{loads_name}.loads + is_valid", OURS, setup)


# --- Entries: peers ---------------------------------------------------------------


def pydantic_python(tp_thunk) -> Entry:
    def setup():
        adapter = _pydantic_adapter(tp_thunk())
        return lambda x: (adapter.validate_python, x)

    return Entry("pydantic", PEER, setup)


def pydantic_json(tp_thunk) -> Entry:
    def setup():
        adapter = _pydantic_adapter(tp_thunk())
        return lambda x: (adapter.validate_json, x)

    return Entry("pydantic validate_json", PEER, setup)


def _pydantic_adapter(tp):
    from pydantic import ConfigDict, TypeAdapter

    # A TypedDict carries its own (strict) configuration; pydantic refuses a second one.
    if is_typeddict(tp):
        return TypeAdapter(tp)
    return TypeAdapter(tp, config=ConfigDict(strict=True))


def msgspec_convert(tp_thunk) -> Entry:
    def setup():
        import msgspec

        fn = partial(msgspec.convert, type=tp_thunk(), strict=True)
        return lambda x: (fn, x)

    return Entry("msgspec", PEER, setup)


def msgspec_json(tp_thunk) -> Entry:
    def setup():
        import msgspec

        decode = msgspec.json.Decoder(tp_thunk()).decode
        return lambda x: (decode, x)

    return Entry("msgspec json.decode", PEER, setup)


def beartype_entry(tp_thunk) -> Entry:
    def setup():
        from beartype.door import is_bearable

        fn = partial(is_bearable, hint=tp_thunk())
        return lambda x: (fn, x)

    return Entry("beartype (samples)", SAMPLED, setup)


def typeguard_entry(tp_thunk) -> Entry:
    def setup():
        from typeguard import CollectionCheckStrategy, check_type

        tp = tp_thunk()
        fn = partial(check_type, expected_type=tp,
                     collection_check_strategy=CollectionCheckStrategy.ALL_ITEMS)
        return lambda x: (fn, x)

    return Entry("typeguard (all items)", SAMPLED, setup)


def plain(name: str, role: str, fn) -> Entry:
    return Entry(name, role, lambda: (lambda x: (fn, x)))


# --- Floors -----------------------------------------------------------------------


# maxlen=1 rather than 0: the instruction counter toggles on the function that
# a zero-length deque runs, so the floors must not run it themselves.
def _consume_types(items):
    deque(map(type, items), maxlen=1)


def _consume_lookups(pairs):
    deque(map(dict.get, pairs[0], pairs[1]), maxlen=1)


def lookup_pairs(value, tp, out=None):
    """Every (dict, key) pair the schema `tp` names in `value`, in walk order."""
    if out is None:
        out = ([], [])
    origin = get_origin(tp)
    if is_typeddict(tp) and isinstance(value, dict):
        hints = typing.get_type_hints(tp)
        for key, hint in hints.items():
            out[0].append(value)
            out[1].append(key)
            if key in value:
                lookup_pairs(value[key], hint, out)
    elif origin in (list, tuple) and isinstance(value, list):
        args = [a for a in get_args(tp) if a is not Ellipsis]
        for i, item in enumerate(value):
            lookup_pairs(item, args[min(i, len(args) - 1)], out)
    elif origin is dict and isinstance(value, dict):
        for item in value.values():
            lookup_pairs(item, get_args(tp)[1], out)
    elif origin is NotRequired or origin is Union:
        for arg in get_args(tp):
            lookup_pairs(value, arg, out)
    return out


def floor_len() -> Entry:
    return plain("floor: len(x)", FLOOR, len)


def floor_types() -> Entry:
    return plain("floor: type of each item", FLOOR, _consume_types)


def floor_lookups(tp) -> Entry:
    def bind(x):
        dicts, keys = lookup_pairs(x, tp)
        if all(d is x for d in dicts) and all(k in x for k in keys):
            # One record: one C call that looks every key up.
            return operator.itemgetter(*keys), x
        return _consume_lookups, (dicts, keys)

    return Entry("floor: key lookups", FLOOR, lambda: bind)


def floor_find() -> Entry:
    return Entry("floor: bytes.find", FLOOR, lambda: (lambda doc: (doc.find, 0)))


def floor_marshal() -> Entry:
    def setup():
        return lambda doc: (marshal.loads, marshal.dumps(json.loads(doc)))

    return Entry("floor: marshal.loads", FLOOR, setup)


# --- Case builders ----------------------------------------------------------------

PY_GOALS = [("kestrune is_valid", "pydantic", 5.0), ("kestrune is_valid", "msgspec", 2.0)]
# The loading goals are for the documents as published: a spoiled copy makes
# `load` raise with the violations it found, where the peers only parse.
JSON_GOALS = [
    ("kestrune is_valid_json", "msgspec json.decode", 1.0),
    ("kestrune load", "orjson.loads", 1.0, ("valid",)),
    ("kestrune load", "json.loads", 2.0, ("valid",)),
]


def python_case(name, tp, inputs, floors, *, typed_twin=True, notes="") -> Case:
    literal = lambda: S.to_kestrune(tp)  # noqa: E731
    entries = [
        k_method("is_valid", literal),
        k_method("validate", literal),
    ]
    if typed_twin:
        entries.append(k_method("is_valid", lambda: tp, "kestrune is_valid (typing spec)"))
    entries += [
        pydantic_python(lambda: tp),
        msgspec_convert(lambda: tp),
        beartype_entry(lambda: tp),
        typeguard_entry(lambda: tp),
        *floors,
    ]
    return Case(name, "python", inputs, entries, "kestrune is_valid", notes, PY_GOALS)


def _bad(valid, first_path, last_path):
    """Valid, invalid at first_path, invalid at last_path (a value of the wrong kind)."""

    def wrong(original):
        return 1 if isinstance(original, str) else "x"

    def mutate(path):
        value = copy.deepcopy(valid)
        target = value
        for step in path[:-1]:
            target = target[step]
        target[path[-1]] = wrong(target[path[-1]])
        return value

    return [("valid", valid), ("bad first", mutate(first_path)), ("bad last", mutate(last_path))]


def _items(rng, count):
    out = []
    for i in range(count):
        item = {
            "id": i,
            "name": f"item-{i}",
            "score": rng.random() * 100,
            "active": rng.random() < 0.5,
            "tags": [f"t{j}" for j in range(rng.randrange(0, 4))],
        }
        if i % 3:
            item["parent"] = None if i % 2 else i - 1
        out.append(item)
    out[-1]["parent"] = 7
    return out


def _wide():
    return {
        "id": 17, "name": "Ada Lovelace", "email": "ada@example.org", "score": 97.5,
        "active": True, "tags": ["math", "engines"], "parent": None, "kind": "b",
        "ratio": 0.25, "note": "first programmer",
    }


def _text(unit: str, size: int) -> str:
    text = ""
    while len(text.encode()) < size:
        text += unit
    while len(text.encode()) > size:
        text = text[:-1]
    return text


def pattern_cases() -> list[Case]:
    rx = re.compile(S.PATTERN)

    def peer_types():
        import msgspec
        from beartype.vale import Is
        from pydantic import StringConstraints

        return {
            "pydantic": Annotated[str, StringConstraints(pattern=S.PATTERN)],
            "msgspec": Annotated[str, msgspec.Meta(pattern=S.PATTERN)],
            "beartype": Annotated[str, Is[lambda s: rx.fullmatch(s) is not None]],
        }

    def typeguard_setup():
        raise NotImplementedError("typeguard does not check Annotated metadata")

    cases = []
    for script, unit in (("ASCII", "Lorem ipsum-dolor_sit.amet,42 "), ("non-ASCII", "Grüße, мир 漢字 ")):
        for size in (16, 256, 4096):
            text = _text(unit, size)
            inputs = [("valid", text), ("bad first", "!" + text[1:]), ("bad last", text[:-1] + "!")]
            entries = [
                k_method("is_valid", S.pattern_spec),
                k_method("validate", S.pattern_spec),
                pydantic_python(lambda: peer_types()["pydantic"]),
                msgspec_convert(lambda: peer_types()["msgspec"]),
                beartype_entry(lambda: peer_types()["beartype"]),
                Entry("typeguard (all items)", SAMPLED, typeguard_setup),
                plain("floor: re.fullmatch", FLOOR, rx.fullmatch),
                floor_len(),
            ]
            cases.append(Case(f"pattern {script} {size} B", "python", inputs, entries,
                              "kestrune is_valid", "anchored ^...$ for every library", PY_GOALS))
    return cases


def raise_case() -> Case:
    bad = {"name": 1, "age": 36}

    def k_setup():
        from kestrune import ValidationError, Validator

        validate = Validator(S.to_kestrune(S.Person)).validate

        def run(x):
            try:
                validate(x)
            except ValidationError as error:
                return error.errors

        return lambda x: (run, x)

    def pyd_setup():
        from pydantic import ValidationError

        validate = _pydantic_adapter(S.Person).validate_python

        def run(x):
            try:
                validate(x)
            except ValidationError as error:
                return error.errors()

        return lambda x: (run, x)

    def msgspec_setup():
        import msgspec

        def run(x):
            try:
                msgspec.convert(x, type=S.Person, strict=True)
            except msgspec.ValidationError as error:
                return str(error)

        return lambda x: (run, x)

    def beartype_setup():
        from beartype.door import die_if_unbearable
        from beartype.roar import BeartypeException

        def run(x):
            try:
                die_if_unbearable(x, S.Person)
            except BeartypeException as error:
                return str(error)

        return lambda x: (run, x)

    def typeguard_setup():
        from typeguard import TypeCheckError, check_type

        def run(x):
            try:
                check_type(x, S.Person)
            except TypeCheckError as error:
                return str(error)

        return lambda x: (run, x)

    entries = [
        Entry("kestrune validate", OURS, k_setup, validates=False),
        Entry("pydantic", PEER, pyd_setup, validates=False),
        Entry("msgspec", PEER, msgspec_setup, validates=False),
        Entry("beartype (samples)", SAMPLED, beartype_setup, validates=False),
        Entry("typeguard (all items)", SAMPLED, typeguard_setup, validates=False),
    ]
    return Case("raise one ValidationError, read errors", "raise", [("bad", bad)], entries,
                "kestrune validate", "each call raises one error and reads its details", [])


def python_cases() -> list[Case]:
    rng = random.Random(1)
    ints = list(range(10_000))
    items = _items(rng, 1000)
    cases = [
        python_case("small record", S.Person,
                    _bad({"name": "Ada", "age": 36}, ["name"], ["age"]),
                    [floor_len(), floor_lookups(S.Person)]),
        python_case("nested records, 3 levels", S.Account,
                    _bad({"id": 1, "profile": {"name": "Ada",
                                               "address": {"city": "London", "zip": "NW1"}}},
                         ["id"], ["profile", "address", "zip"]),
                    [floor_len(), floor_lookups(S.Account)]),
        python_case("list[int] of 10 000", list[int], _bad(ints, [0], [-1]),
                    [floor_len(), floor_types()]),
        python_case("1 000 records, mixed fields", list[S.Item],
                    _bad(items, [0, "id"], [-1, "parent"]),
                    [floor_len(), floor_types(), floor_lookups(list[S.Item])]),
        python_case("union of 50 str literals", S.Word,
                    [("first", S.WORDS[0]), ("last", S.WORDS[-1]), ("miss", "w99_z")],
                    [floor_len(), plain("floor: frozenset lookup", FLOOR,
                                        frozenset(S.WORDS).__contains__)],
                    notes="kestrune today: union(*strings)"),
        python_case("TypedDict, 10 fields", S.Wide, _bad(_wide(), ["id"], ["note"]),
                    [floor_len(), floor_lookups(S.Wide)]),
    ]
    return cases + pattern_cases() + [raise_case()]


# --- JSON -------------------------------------------------------------------------


def _doc1k():
    return {
        "id": 90210,
        "name": "Ada Lovelace",
        "email": "ada.lovelace@analytical-engines.example.org",
        "active": True,
        "score": 97.25,
        "tags": ["mathematics", "poetry", "engines", "notes", "bernoulli", "looms"],
        "address": {"city": "London", "zip": "W1J 7NT"},
        "friends": [{"id": 1000 + i, "name": f"Friend number {i} of the analytical circle"}
                    for i in range(14)],
    }


def _dump(obj) -> bytes:
    return json.dumps(obj, ensure_ascii=False).encode()


def _json_inputs(raw: bytes, first_path, last_path):
    obj = json.loads(raw)
    return [(label, raw if label == "valid" else _dump(value))
            for label, value in _bad(obj, first_path, last_path)]


def json_case(name, tp, inputs) -> Case:
    spec = lambda: S.to_kestrune(tp, open_records=True)  # noqa: E731
    entries = [
        k_method("is_valid_json", spec),
        k_method("validate_json", spec),
        k_method("load", spec),
        k_then("orjson", spec),
        k_then("json", spec),
        pydantic_json(lambda: tp),
        msgspec_json(lambda: tp),
        Entry("orjson.loads", PEER, lambda: (lambda x: (__import__("orjson").loads, x)),
              validates=False),
        Entry("json.loads", PEER, lambda: (lambda x: (json.loads, x)), validates=False),
        floor_find(),
        floor_marshal(),
    ]
    return Case(name, "json", inputs, entries, "kestrune is_valid_json",
                "records open (undeclared keys ignored) for every library", JSON_GOALS)


def json_cases(data_dir: str) -> list[Case]:
    def read(name):
        with open(os.path.join(data_dir, name), "rb") as f:
            return f.read()

    cases = [json_case("JSON ~1 KiB document", S.Doc1k,
                       _json_inputs(_dump(_doc1k()), ["id"], ["friends", -1, "name"]))]
    if not os.path.isdir(data_dir):
        return cases
    twitter = read("twitter.json")
    cases.append(json_case("twitter.json", S.Twitter,
                           _json_inputs(twitter, ["statuses", 0, "created_at"],
                                        ["search_metadata", "since_id_str"])))
    citm = json.loads(read("citm_catalog.json"))
    first_area = next(iter(citm["areaNames"]))
    last_venue = list(citm["venueNames"])[-1]
    cases.append(json_case("citm_catalog.json", S.Citm,
                           _json_inputs(read("citm_catalog.json"), ["areaNames", first_area],
                                        ["venueNames", last_venue])))
    cases.append(json_case("canada.json", S.Canada,
                           _json_inputs(read("canada.json"),
                                        ["features", 0, "geometry", "coordinates", 0, 0, 0],
                                        ["features", -1, "geometry", "coordinates", -1, -1, -1])))
    return cases


def build_cases(data_dir: str) -> list[Case]:
    from json_subset import subset_cases

    return python_cases() + json_cases(data_dir) + subset_cases(data_dir)
