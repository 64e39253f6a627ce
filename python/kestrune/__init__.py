"""Strict schema validation for Python values and JSON documents.

Write a schema as a type annotation (``int``, ``list[str]``, a dict literal such
as ``{"name": str, "age?": int}``), compile it once with ``Validator(schema)``
and check values with ``validate``, ``is_valid``, ``ensure`` or ``in``.
"""

from kestrune import _kestrune
from kestrune._kestrune import *  # noqa: F401,F403

__all__ = list(_kestrune.__all__)
__version__ = _kestrune.__version__
