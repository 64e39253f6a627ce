"""JSON documents checked against schemas that name a few fields of each object.

The way users describe an API payload: a TypedDict per object with the fields
they read, every other member ignored. Each standard document is given valid
and spoiled near its start, middle and end (one value of the wrong kind).
kestrune's `is_valid_json` is compared with `msgspec.json.Decoder(type).decode`.

Entry points: ``subset_cases(data_dir)`` (the cases, for run.py: select them
with ``--cases subset``) and ``peak_memory_mib(size_mb)`` (run this file:
``python bench/json_subset.py --memory``).
"""

from __future__ import annotations

import copy
import json
import os
import sys
from typing import Literal, TypedDict, Union

from harness import OURS, PEER, Case, Entry

HERE = os.path.dirname(os.path.abspath(__file__))


class User(TypedDict):
    id: int
    screen_name: str
    followers_count: int


class Status(TypedDict):
    id: int
    text: str
    user: User
    retweet_count: int


class Twitter(TypedDict):
    statuses: list[Status]


class Price(TypedDict):
    amount: int
    seatCategoryId: int


class Performance(TypedDict):
    id: int
    eventId: int
    start: int
    prices: list[Price]


class Citm(TypedDict):
    areaNames: dict[str, str]
    performances: list[Performance]


class Geometry(TypedDict):
    type: str
    coordinates: list[list[list[Union[float, int]]]]


class Feature(TypedDict):
    type: str
    geometry: Geometry


class Canada(TypedDict):
    type: Literal["FeatureCollection"]
    features: list[Feature]


def _spoiled(document, path):
    value = copy.deepcopy(document)
    target = value
    for step in path[:-1]:
        target = target[step]
    target[path[-1]] = "x" if not isinstance(target[path[-1]], str) else 1
    return value


def _dump(value) -> bytes:
    return json.dumps(value, ensure_ascii=False).encode()


def _inputs(document, start, middle, end):
    return [("valid", _dump(document)), ("bad start", _dump(_spoiled(document, start))),
            ("bad middle", _dump(_spoiled(document, middle))),
            ("bad end", _dump(_spoiled(document, end)))]


def _data_dir(data_dir: str) -> str | None:
    for candidate in (data_dir, os.path.join(HERE, "data")):
        if candidate and os.path.exists(os.path.join(candidate, "twitter.json")):
            return candidate
    return None


def _case(name, tp, inputs) -> Case:
    def ours():
        from kestrune import Validator

        bound = Validator(tp).is_valid_json
        return lambda x: (bound, x)

    def peer():
        import msgspec

        decode = msgspec.json.Decoder(tp).decode
        return lambda x: (decode, x)

    entries = [Entry("kestrune is_valid_json", OURS, ours), Entry("msgspec json.decode", PEER, peer)]
    return Case(name, "json", inputs, entries, "kestrune is_valid_json",
                "field-subset TypedDicts: undeclared members ignored by both",
                [("kestrune is_valid_json", "msgspec json.decode", 1.5, ("valid",)),
                 ("kestrune is_valid_json", "msgspec json.decode", 1.0, ("bad start", "bad middle", "bad end"))])


def subset_cases(data_dir: str) -> list[Case]:
    folder = _data_dir(data_dir)
    if folder is None:
        return []

    def load(name):
        with open(os.path.join(folder, name), "rb") as f:
            return json.loads(f.read())

    twitter = load("twitter.json")
    n = len(twitter["statuses"])
    citm = load("citm_catalog.json")
    m = len(citm["performances"])
    canada = load("canada.json")
    rings = len(canada["features"][0]["geometry"]["coordinates"])
    first_area = next(iter(citm["areaNames"]))
    return [
        _case("subset twitter.json", Twitter, _inputs(
            twitter, ["statuses", 0, "id"], ["statuses", n // 2, "id"],
            ["statuses", n - 1, "retweet_count"])),
        _case("subset citm_catalog.json", Citm, _inputs(
            citm, ["areaNames", first_area], ["performances", m // 2, "id"],
            ["performances", m - 1, "prices", -1, "amount"])),
        _case("subset canada.json", Canada, _inputs(
            canada, ["features", 0, "geometry", "coordinates", 0, 0, 0],
            ["features", 0, "geometry", "coordinates", rings // 2, 0, 0],
            ["features", 0, "geometry", "coordinates", rings - 1, -1, -1])),
    ]


def _status(i: int) -> dict:
    return {"id": i, "text": "status text " * 8, "lang": "en", "retweet_count": i % 7,
            "entities": {"hashtags": [], "urls": [{"url": "https://example.com/" + str(i)}]},
            "user": {"id": i * 3, "screen_name": f"user{i}", "followers_count": i,
                     "description": "about me " * 10, "verified": False}}


def peak_memory_mib(size_mb: int = 100, whole_tree: bool = False,
                    report: bool = False) -> tuple[float, float, bool]:
    """(document MiB, peak growth of the resident set during is_valid_json in
    MiB, answer), measured in this process: the peak is reset after the
    document is made. `whole_tree`: a schema whose root is an intersection
    with a predicate, decided on the value tree of the whole document and,
    for the predicate, its host copy (for scale: the measure sees them).
    `report`: validate_json of the document with its first status's id
    spoiled, which reports every error of a non-member (answer: the number
    of errors)."""
    from typing import Annotated

    from kestrune import Predicate, ValidationError, Validator, intersection

    one = json.dumps(_status(0)).encode()
    count = size_mb * 1_000_000 // len(one)
    statuses = (json.dumps(_status(i)).encode() for i in range(count))
    document = b'{"statuses": [' + b", ".join(statuses) + b"]}"
    if report:
        document = document.replace(b'"id": 0,', b'"id": "0",', 1)
    validator = Validator(Twitter)
    if whole_tree:
        validator = intersection(validator, Annotated[object, Predicate(lambda v: True)])
    validator.is_valid_json(b'{"statuses": []}')  # builds the lookup tables

    def status_kib(field):
        with open("/proc/self/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith(field))

    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets the peak resident set to the current one
    before = status_kib("VmRSS:")
    if report:
        try:
            validator.validate_json(document)
            answer = 0
        except ValidationError as error:
            answer = len(error.errors)
    else:
        answer = validator.is_valid_json(document)
    peak = status_kib("VmHWM:")
    return len(document) / 2**20, (peak - before) / 1024, answer


if __name__ == "__main__":
    if "--memory" in sys.argv:
        for whole_tree in (False, True):
            size, growth, answer = peak_memory_mib(whole_tree=whole_tree)
            how = "value tree and host copy" if whole_tree else "one pass"
            print(f"is_valid_json ({how}) on a {size:.0f} MiB document: answer {answer}, "
                  f"peak resident growth {growth:.1f} MiB")
        size, growth, errors = peak_memory_mib(report=True)
        print(f"validate_json of a non-member (reported from its value tree) on a {size:.0f} MiB "
              f"document: {errors} error(s), peak resident growth {growth:.1f} MiB")
