"""Helpers shared by the test files."""

import sys
import types
import typing

from kestrune import ValidationError

NESTING = (
    "schema nesting is too deep to compile: the frontend descended 129 levels without reaching "
    "a leaf. A class whose own type appears in its fields is recursive and never bottoms out; "
    "write it with recursive(...), which ties the fixpoint explicitly."
)


def found(validator, value):
    """The (path, code) pairs of every violation of `value`, or None for a member."""
    try:
        validator.validate(value)
    except ValidationError as error:
        return {(e["path"], e["code"]) for e in error.errors}
    return None


def json_clique(n):
    """A JSON Schema of n definitions, each an object whose properties refer to all
    the others."""
    return {"$defs": {f"d{i}": {"type": "object", "additionalProperties": False,
                                "properties": {f"p{j}": {"$ref": f"#/$defs/d{j}"}
                                               for j in range(n) if j != i}}
                      for i in range(n)},
            "$ref": "#/$defs/d0"}


def module_from(name, source):
    """A module made from `source`, registered so that its string annotations
    resolve in it."""
    module = types.ModuleType(name)
    sys.modules[name] = module
    exec(compile(source, name, "exec"), module.__dict__)
    return module



def _hints_see_type_parameters():
    """Whether typing.get_type_hints resolves a `class C[T]`'s T named in a
    string annotation (CPython 3.12's first releases do not)."""
    if sys.version_info < (3, 12):
        return False
    namespace = {}
    exec("class C[T]:\n    x: 'T'\n", namespace)
    try:
        typing.get_type_hints(namespace["C"])
    except NameError:
        return False
    return True


HINTS_SEE_TYPE_PARAMETERS = _hints_see_type_parameters()


def misjudged(validator, members, non_members):
    """The members `validator` refuses and the non-members it admits."""
    return ([m for m in members if not validator.is_valid(m)],
            [m for m in non_members if validator.is_valid(m)])


def json_keys(node):
    """Every object key in a JSON document, at any depth."""
    if isinstance(node, dict):
        for key, value in node.items():
            yield key
            yield from json_keys(value)
    elif isinstance(node, list):
        for value in node:
            yield from json_keys(value)
