"""Tagged unions of 2, 20 and 200 kinds: kestrune against pydantic's
discriminated unions and msgspec's tagged Structs.

Usage: python bench/tagged_unions.py [--rounds N] [--batch-ms MS]

Every figure is the median, over interleaved rounds (A B B A), of the CPU
time of the calling thread (`time.thread_time_ns`) per call, measured over a
batch of calls; a ratio is the median of the per-round ratios. The value
checked is always of the last kind, so a union that tries its alternatives
in order pays for all of them. Peers come from bench/requirements.txt.
"""

from __future__ import annotations

import argparse
import json
import sys
from typing import Annotated, Literal, Union

from typing_extensions import TypedDict

import msgspec
import pydantic

from kestrune import ValidationError, Validator, union

from cpu_rounds import compare

KINDS = (2, 20, 200)


def kinds_of(n):
    """The TypedDicts, pydantic adapter and msgspec decoder of an n-kind union."""
    typed = [TypedDict(f"K{i}", {"kind": Literal[f"k{i}"], "id": int, "name": str}) for i in range(n)]
    adapter = pydantic.TypeAdapter(
        Annotated[Union[tuple(typed)], pydantic.Field(discriminator="kind")])
    structs = [msgspec.defstruct(f"S{i}", [("id", int), ("name", str)], tag_field="kind", tag=f"k{i}")
               for i in range(n)]
    decoder = msgspec.json.Decoder(Union[tuple(structs)])
    return Validator(union(*typed)), adapter, decoder


def errors_of(validate, exception, read):
    def run(value):
        try:
            validate(value)
        except exception as error:
            return read(error)
    return run


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--rounds", type=int, default=15)
    p.add_argument("--batch-ms", type=float, default=4.0)
    args = p.parse_args(argv)
    print(f"python {sys.version.split()[0]}, pydantic {pydantic.VERSION}, msgspec {msgspec.__version__}")
    print("CPU time of the calling thread (time.thread_time_ns), median of "
          f"{args.rounds} interleaved A B B A rounds; ratio = peer / kestrune\n")
    rows = []
    smallest = {}
    for n in KINDS:
        ours, adapter, decoder = kinds_of(n)
        last = {"kind": f"k{n - 1}", "id": 7, "name": "seven"}
        text = json.dumps(last).encode()
        bad_field = {"kind": f"k{n - 1}", "id": "x", "name": "seven"}
        bad_tag = {"kind": "nope", "id": 7, "name": "seven"}
        assert ours.is_valid(last) and ours.is_valid_json(text)
        ours_errors = errors_of(ours.validate, ValidationError, lambda e: e.errors)
        peer_errors = errors_of(adapter.validate_python, pydantic.ValidationError, lambda e: e.errors())
        assert ours_errors(bad_field) and peer_errors(bad_field) and ours_errors(bad_tag)
        ours_raise = errors_of(ours.validate, ValidationError, lambda e: e)
        peer_raise = errors_of(adapter.validate_python, pydantic.ValidationError, lambda e: e)
        cases = [
            ("is_valid (host)", (ours.is_valid, last), "pydantic validate_python", (adapter.validate_python, last)),
            ("is_valid_json", (ours.is_valid_json, text), "msgspec json decode", (decoder.decode, text)),
            ("is_valid_json", (ours.is_valid_json, text), "pydantic validate_json", (adapter.validate_json, text)),
            ("validate + errors, bad field", (ours_errors, bad_field), "pydantic + errors()", (peer_errors, bad_field)),
            ("validate + errors, unknown tag", (ours_errors, bad_tag), "pydantic + errors()", (peer_errors, bad_tag)),
            ("validate (raise only), bad field", (ours_raise, bad_field), "pydantic (raise only)", (peer_raise, bad_field)),
        ]
        for name, a, peer, b in cases:
            ta, tb, ratio = compare(a, b, args.rounds, args.batch_ms)
            rows.append((n, name, ta, peer, tb, ratio))
            print(f"{n:>4} kinds  {name:<32} {ta:8.0f} ns   {peer:<26} {tb:8.0f} ns   x{ratio:5.2f}", flush=True)
        # The last kind of n against the last kind of the smallest union,
        # interleaved like the peers.
        if not smallest:
            smallest.update(host=(ours.is_valid, last), json=(ours.is_valid_json, text))
        else:
            for name, a, b in (("is_valid (host)", smallest["host"], (ours.is_valid, last)),
                               ("is_valid_json", smallest["json"], (ours.is_valid_json, text))):
                ta, tb, ratio = compare(a, b, args.rounds, args.batch_ms)
                print(f"{n:>4} kinds  {name:<32} {tb:8.0f} ns   against {KINDS[0]} kinds {ta:8.0f} ns   "
                      f"x{ratio:5.2f} the time", flush=True)
    return rows


if __name__ == "__main__":
    main()
