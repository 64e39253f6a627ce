"""Helpers shared by the test files."""

import sys
import types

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


def module_from(name, source):
    """A module made from `source`, registered so that its string annotations
    resolve in it."""
    module = types.ModuleType(name)
    sys.modules[name] = module
    exec(compile(source, name, "exec"), module.__dict__)
    return module



def misjudged(validator, members, non_members):
    """The members `validator` refuses and the non-members it admits."""
    return ([m for m in members if not validator.is_valid(m)],
            [m for m in non_members if validator.is_valid(m)])
