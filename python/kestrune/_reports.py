"""What the command line and its demonstration share: the exit statuses,
the limits on one document, checking a document, and writing failures and
the summary."""

from __future__ import annotations

import json
from collections.abc import Mapping
from dataclasses import dataclass
from typing import TextIO

from kestrune._kestrune import ValidationError, Validator

EXIT_VALID = 0
EXIT_INVALID = 1
EXIT_USAGE = 2

# The largest document (or JSON Lines line) read, in bytes, unless
# --max-bytes says otherwise.
DEFAULT_MAX_BYTES = 1 << 30
# The failures listed per document, unless --max-errors says otherwise.
DEFAULT_MAX_ERRORS = 20


@dataclass(frozen=True)
class Failure:
    """One document that is not a member: where it came from, its errors,
    and how many more it has past the bound on errors."""

    file: str
    line: int | None
    errors: tuple[Mapping[str, object], ...]
    omitted: int = 0


@dataclass(frozen=True)
class Limits:
    """What one document may cost: its size in bytes, and the failures listed
    (None: all)."""

    max_bytes: int = DEFAULT_MAX_BYTES
    max_errors: int | None = DEFAULT_MAX_ERRORS
    fail_fast: bool = False


def check_document(validator: Validator, data: bytes, limits: Limits) -> ValidationError | None:
    """The error of a document that is not a member, None for a member.

    validate_json reads the document once, answering and reporting in that
    reading, so the document is not checked first."""
    try:
        validator.validate_json(data, fail_fast=limits.fail_fast, max_errors=limits.max_errors)
    except ValidationError as error:
        return error
    return None


def _plural(count: int, word: str) -> str:
    return f"{count} {word}" if count == 1 else f"{count} {word}s"


def write_failure(failure: Failure, form: str, out: TextIO) -> None:
    if form == "json":
        record = {
            "file": failure.file,
            "line": failure.line,
            "errors": list(failure.errors),
            "omitted": failure.omitted,
        }
        out.write(json.dumps(record) + "\n")
        return
    where = failure.file if failure.line is None else f"{failure.file}:{failure.line}"
    count = _plural(len(failure.errors) + failure.omitted, "error")
    if failure.omitted:
        count += f", {failure.omitted} not shown"
    out.write(f"{where}: invalid ({count})\n")
    for item in failure.errors:
        out.write(f"  {item['message']}\n")


def write_summary(checked: int, failed: int, unread: int, out: TextIO) -> None:
    text = f"checked {_plural(checked, 'document')}: {checked - failed} valid, {failed} invalid"
    if unread:
        text += f"; {_plural(unread, 'input')} not read"
    out.write(text + "\n")
