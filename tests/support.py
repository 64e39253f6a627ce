"""Helpers shared by the test files."""


def misjudged(validator, members, non_members):
    """The members `validator` refuses and the non-members it admits."""
    return ([m for m in members if not validator.is_valid(m)],
            [m for m in non_members if validator.is_valid(m)])
