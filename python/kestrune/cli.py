"""Validate JSON documents from the shell: ``kestrune SCHEMA [FILE ...]``.

SCHEMA names a spec or a Validator as ``package.module:attribute``, imported
from the current directory as ``python -m`` would. Each FILE (standard input
when it is ``-`` or when none is given) holds one JSON document, or one per
line with ``--lines``. Every failing document is reported, as text or as one
JSON object per line with ``--format json``.

Exit status: 0 when every document is valid, 1 when some is not, 2 for a usage
error (bad arguments, a module or attribute that cannot be found, an unreadable
file, a spec that is not a schema), which is reported in one line.
With no arguments at all, runs a short demonstration.
"""

from __future__ import annotations

import argparse
import importlib
import json
import os
import sys
from collections.abc import Iterator, Mapping, Sequence
from dataclasses import dataclass
from typing import IO, NoReturn, TextIO

from kestrune._kestrune import ValidationError, Validator
from kestrune._progress import Progress

EXIT_VALID = 0
EXIT_INVALID = 1
EXIT_USAGE = 2

STDIN_NAME = "<stdin>"


class UsageError(Exception):
    """A mistake in how the command was called; its text is shown in one line."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise UsageError(f"{message} (see kestrune --help)")


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="kestrune",
        description="Validate JSON documents against a kestrune schema. "
        "Run with no arguments for a demonstration.",
        epilog="Exit status: 0 when every document is valid, 1 when some is not, "
        "2 for a usage error.",
    )
    parser.add_argument(
        "schema",
        metavar="SCHEMA",
        help="a spec or Validator named package.module:attribute, "
        "imported from the current directory",
    )
    parser.add_argument(
        "files",
        metavar="FILE",
        nargs="*",
        help="JSON documents to check; '-' or none reads standard input",
    )
    parser.add_argument(
        "--lines",
        action="store_true",
        help="JSON Lines: one document per line (blank lines are skipped)",
    )
    parser.add_argument(
        "--format",
        choices=("text", "json"),
        default="text",
        help="text (default), or one JSON object per failing document",
    )
    parser.add_argument(
        "--fail-fast",
        action="store_true",
        help="report only the first failure of each document",
    )
    return parser


def load_schema(name: str) -> Validator:
    """The validator named by ``package.module:attribute``."""
    module_name, colon, attribute = name.partition(":")
    if not colon or not module_name or not attribute:
        raise UsageError(f"schema {name!r} is not of the form package.module:attribute")
    if os.getcwd() not in sys.path:
        sys.path.insert(0, os.getcwd())
    try:
        target: object = importlib.import_module(module_name)
    except ModuleNotFoundError as error:
        raise UsageError(f"cannot import {module_name!r}: {error}") from None
    except Exception as error:
        raise UsageError(
            f"importing {module_name!r} failed: {type(error).__name__}: {error}"
        ) from None
    for part in attribute.split("."):
        try:
            target = getattr(target, part)
        except AttributeError:
            raise UsageError(f"{module_name!r} has no attribute {attribute!r}") from None
    if isinstance(target, Validator):
        return target
    try:
        return Validator(target)
    except (NotImplementedError, TypeError, ValueError) as error:
        raise UsageError(f"{name} is not a schema: {error}") from None


@dataclass(frozen=True)
class Failure:
    """One document that is not a member: where it came from and its errors."""

    file: str
    line: int | None
    errors: tuple[Mapping[str, object], ...]


def check_document(validator: Validator, data: bytes, fail_fast: bool) -> ValidationError | None:
    """The error of a document that is not a member, None for a member."""
    if validator.is_valid_json(data):
        return None
    try:
        validator.validate_json(data, fail_fast=fail_fast)
    except ValidationError as error:
        return error
    return None


def _open(path: str) -> tuple[str, IO[bytes]]:
    if path == "-":
        return STDIN_NAME, sys.stdin.buffer
    try:
        return path, open(path, "rb")
    except OSError as error:
        raise UsageError(f"cannot read {path}: {error.strerror or error}") from None


def _size(path: str) -> int:
    if path == "-":
        return 0
    try:
        return os.stat(path).st_size
    except OSError:
        return 0


def _documents(
    name: str, stream: IO[bytes], lines: bool, progress: Progress
) -> Iterator[tuple[int | None, bytes]]:
    try:
        if not lines:
            data = stream.read()
            progress.advance(len(data))
            yield None, data
            return
        for number, line in enumerate(stream, 1):
            progress.advance(len(line))
            if line.strip():
                yield number, line
    except OSError as error:
        raise UsageError(f"cannot read {name}: {error.strerror or error}") from None


def check_files(
    validator: Validator, paths: Sequence[str], lines: bool, fail_fast: bool
) -> Iterator[Failure | None]:
    """Checks every document of every file in order: a Failure for each
    non-member, None for each member."""
    progress = Progress(sum(_size(path) for path in paths), sys.stderr)
    try:
        for path in paths:
            name, stream = _open(path)
            try:
                for line, data in _documents(name, stream, lines, progress):
                    error = check_document(validator, data, fail_fast)
                    yield None if error is None else Failure(name, line, tuple(error.errors))
            finally:
                if stream is not sys.stdin.buffer:
                    stream.close()
    finally:
        progress.finish()


def _plural(count: int, word: str) -> str:
    return f"{count} {word}" if count == 1 else f"{count} {word}s"


def write_failure(failure: Failure, form: str, out: TextIO) -> None:
    if form == "json":
        record = {"file": failure.file, "line": failure.line, "errors": list(failure.errors)}
        out.write(json.dumps(record) + "\n")
        return
    where = failure.file if failure.line is None else f"{failure.file}:{failure.line}"
    out.write(f"{where}: invalid ({_plural(len(failure.errors), 'error')})\n")
    for item in failure.errors:
        out.write(f"  {item['message']}\n")


def write_summary(checked: int, failed: int, out: TextIO) -> None:
    out.write(
        f"checked {_plural(checked, 'document')}: {checked - failed} valid, {failed} invalid\n"
    )


def run(
    validator: Validator,
    paths: Sequence[str],
    *,
    lines: bool = False,
    form: str = "text",
    fail_fast: bool = False,
    out: TextIO,
) -> int:
    """Checks the documents and reports the failing ones; returns the exit status."""
    checked = failed = 0
    for failure in check_files(validator, paths, lines, fail_fast):
        checked += 1
        if failure is not None:
            failed += 1
            write_failure(failure, form, out)
    if form == "text":
        write_summary(checked, failed, out)
    return EXIT_INVALID if failed else EXIT_VALID


def main(argv: Sequence[str] | None = None) -> int:
    arguments = list(sys.argv[1:] if argv is None else argv)
    try:
        if not arguments:
            from kestrune.demo import run_demo

            return run_demo(sys.stdout)
        options = _parser().parse_intermixed_args(arguments)
        validator = load_schema(options.schema)
        return run(
            validator,
            options.files or ["-"],
            lines=options.lines,
            form=options.format,
            fail_fast=options.fail_fast,
            out=sys.stdout,
        )
    except UsageError as error:
        sys.stdout.flush()
        print(f"kestrune: error: {error}", file=sys.stderr)
        return EXIT_USAGE
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:
        # The reader went away (as with `| head`): stop quietly, and keep the
        # interpreter's final flush of stdout from failing again.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return EXIT_INVALID
