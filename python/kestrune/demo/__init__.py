"""The demonstration ``kestrune`` runs with no arguments.

It shows the main job on bundled data: the schema in ``schema.py`` and two
JSON documents, one valid and one not, checked as ``kestrune SCHEMA FILE ...``
would check them.
"""

from __future__ import annotations

import textwrap
from importlib import resources
from typing import TextIO

from kestrune._reports import EXIT_VALID, Failure, Limits, check_document, write_failure, write_summary
from kestrune.demo.schema import order

SCHEMA = "kestrune.demo.schema:order"
DOCUMENTS = ("order-valid.json", "order-invalid.json")


def _schema_source() -> str:
    """The assignment of ``order`` as written in schema.py."""
    text = resources.files(__name__).joinpath("schema.py").read_text(encoding="utf-8")
    return text[text.index("order = ") :].rstrip()


def run_demo(out: TextIO) -> int:
    documents = [
        (name, resources.files(__name__).joinpath(name).read_bytes()) for name in DOCUMENTS
    ]
    out.write(
        "kestrune checks Python values and JSON documents against a schema written like a\n"
        "type annotation. This demonstration checks two orders against the schema in\n"
        "kestrune/demo/schema.py:\n\n"
    )
    out.write(textwrap.indent(_schema_source(), "    ") + "\n\n")
    for name, data in documents:
        out.write(f"{name}:\n{textwrap.indent(data.decode('utf-8').rstrip(), '    ')}\n\n")
    out.write(f"$ kestrune {SCHEMA} {' '.join(DOCUMENTS)}\n")
    failed = 0
    for name, data in documents:
        error = check_document(order, data, Limits())
        if error is not None:
            failed += 1
            write_failure(Failure(name, None, tuple(error.errors), error.omitted), "text", out)
    write_summary(len(documents), failed, 0, out)
    out.write(
        "\nEach failure gives its path in the document, what was expected, what was found and\n"
        "an error code. From Python: order.validate_json(data) raises ValidationError, whose\n"
        "`errors` hold the same items as data.\n\n"
        "Your turn: kestrune package.module:attribute FILE ...  (kestrune --help for options)\n"
    )
    return EXIT_VALID
