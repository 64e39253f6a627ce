"""Strict schema validation for Python values and JSON documents.

Write a schema as a type annotation (``int``, ``list[str]``, a dict literal such
as ``{"name": str, "age?": int}``), compile it once with ``Validator(schema)``
and check values with ``validate``, ``is_valid``, ``ensure`` or ``in``.
Narrow a schema with ``Annotated`` and the constraint markers exported here
(``Annotated[int, Ge(0)]``, ``Annotated[str, Regex("[a-z]+")]``).
"""

from kestrune import _kestrune
from kestrune import markers as _markers
from kestrune._kestrune import *  # noqa: F401,F403
from kestrune._jsonschema.export import json_schema
from kestrune.markers import *  # noqa: F401,F403
from kestrune._jsonschema.importer import from_json_schema

__all__ = list(_kestrune.__all__) + list(_markers.__all__) + ["from_json_schema", "json_schema"]
__version__ = _kestrune.__version__
