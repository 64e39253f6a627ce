"""Validate JSON documents from the shell: ``kestrune SCHEMA [FILE ...]``.

SCHEMA is a JSON Schema file (a path ending in ``.json``, read with
``from_json_schema``) or names a spec or a Validator as
``package.module:attribute``. Naming it imports that module, which runs the
module's code, and the current directory comes first on the import path, as
with ``python -m``: run the command only where the modules it may import are
trusted. An attribute holding a JSON Schema document as a dict is refused,
with a hint to pass it as a file. Each FILE (standard input when
it is ``-`` or when none is given) holds one JSON document, or one per line
with ``--lines``. Every failing document is reported, as text or as one JSON
object per line with ``--format json``, with at most ``--max-errors``
failures each.

Memory stays bounded by the input's size limit (``--max-bytes``, 1 GiB by
default): JSON Lines are read one line at a time, and a document or line
larger than the limit is refused.

``--jobs N`` checks in N worker processes (threads on a free-threaded build
running without the GIL): this process reads the inputs and hands them out in
chunks of about a mebibyte, a few chunks per worker at a time, and writes the
reports in input order, so the output and the exit status are the same as with
one job. The validator travels to the workers by pickling, so the schema's
classes and predicates must be importable there. A worker process that dies
ends the command with status 2.

Exit status: 0 when every document is valid, 1 when some is not, 2 for a usage
error (bad arguments, a module or attribute that cannot be found, a SCHEMA
that is not a schema) or when some input could not be read (a file that
cannot be opened or read, a document over the size limit). Each is reported
in one line; an input that cannot be read is skipped and the other files are
still checked and summarised. With no arguments at all, runs a short
demonstration.

``kestrune diff OLD NEW`` compares two schemas instead (see kestrune._diff).
"""

from __future__ import annotations

import argparse
import collections
import importlib
import inspect
import json
import os
import pickle
import stat
import sys
from collections.abc import Callable, Generator, Iterator, Mapping, Sequence
from concurrent.futures import Executor, Future, ProcessPoolExecutor, ThreadPoolExecutor
from concurrent.futures.process import BrokenProcessPool
from dataclasses import dataclass
from functools import partial
from itertools import repeat
from typing import IO, NoReturn, TextIO

from kestrune._kestrune import Validator
from kestrune._progress import Progress
from kestrune._reports import (
    DEFAULT_MAX_BYTES,
    DEFAULT_MAX_ERRORS,
    EXIT_INVALID,
    EXIT_USAGE,
    EXIT_VALID,
    Failure,
    Limits,
    check_document,
    write_failure,
    write_summary,
)

STDIN_NAME = "<stdin>"

# Documents are read in pieces of this size, so that a refused one never
# costs more than the limit.
_CHUNK_BYTES = 1 << 20
# With --jobs, the workers are given blocks of about this many bytes of JSON
# Lines, or whole documents gathered up to this many bytes (or documents),
# and each has at most this many blocks' worth of bytes waiting for it.
_BATCH_BYTES = 1 << 20
_BATCH_DOCUMENTS = 20_000
_BATCHES_PER_JOB = 3


class UsageError(Exception):
    """A mistake in how the command was called; its text is shown in one line."""


class Unreadable(Exception):
    """An input that cannot be read; its text is shown in one line and the
    other inputs are still checked."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise UsageError(f"{message} (see kestrune --help)")


def _count(text: str) -> int:
    """A count written in decimal, with an optional K, M or G (powers of 1024)."""
    scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(text[-1:].upper(), 1)
    digits = text[:-1] if scale != 1 else text
    if not digits.isdigit():
        raise argparse.ArgumentTypeError(f"{text!r} is not a count")
    return int(digits) * scale


def _jobs(text: str) -> int:
    if not text.isdigit():
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of jobs")
    count = int(text)
    if count == 0:
        cpus = getattr(os, "process_cpu_count", os.cpu_count)()
        return cpus or 1
    return count


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="kestrune",
        description="Validate JSON documents against a kestrune schema. "
        "Run with no arguments for a demonstration.",
        epilog="SCHEMA is found by importing its module, which runs that module's code; "
        "the current directory is searched first, as with python -m. "
        "Exit status: 0 when every document is valid, 1 when some is not, "
        "2 for a usage error or when some input could not be read.",
    )
    parser.add_argument(
        "schema",
        metavar="SCHEMA",
        help="a JSON Schema file (a path ending in .json), or a spec or Validator "
        "named package.module:attribute; the module is imported (its code runs), "
        "searched for in the current directory first",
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
    parser.add_argument(
        "--max-errors",
        metavar="N",
        type=_count,
        default=DEFAULT_MAX_ERRORS,
        help=f"list at most N failures of each document and count the rest "
        f"(default {DEFAULT_MAX_ERRORS}; 0 lists them all)",
    )
    parser.add_argument(
        "--jobs",
        "-j",
        metavar="N",
        type=_jobs,
        default=1,
        help="check in N worker processes (threads on a free-threaded build without "
        "the GIL); reports keep the input order (default 1; 0 means one per CPU)",
    )
    parser.add_argument(
        "--max-bytes",
        metavar="SIZE",
        type=_count,
        default=DEFAULT_MAX_BYTES,
        help="refuse a document (with --lines, a line) larger than SIZE bytes; "
        "K, M and G multiply by 1024 (default 1G)",
    )
    return parser


# Keys that mark a dict as a JSON Schema document rather than a record spec.
_JSON_SCHEMA_KEYS = ("$schema", "type", "properties")


def _is_json_data(value: object) -> bool:
    if value is None or isinstance(value, (str, int, float)):
        return True
    if isinstance(value, list):
        return all(_is_json_data(item) for item in value)
    if isinstance(value, dict):
        return all(isinstance(key, str) and _is_json_data(item) for key, item in value.items())
    return False


def _json_schema_file(path: str) -> Validator:
    from kestrune import from_json_schema

    try:
        with open(path, "rb") as stream:
            document = json.loads(stream.read())
    except OSError as error:
        raise UsageError(f"cannot read the JSON Schema file {path}: {_reason(error)}") from None
    except ValueError as error:
        raise UsageError(f"the JSON Schema file {path} is not JSON: {error}") from None
    try:
        return from_json_schema(document)
    except (NotImplementedError, TypeError, ValueError) as error:
        raise UsageError(f"{path} is not a JSON Schema kestrune reads: {error}") from None


def load_schema(name: str) -> Validator:
    """The validator named by SCHEMA: a JSON Schema file (a path ending in
    ``.json``) or ``package.module:attribute``."""
    if name.endswith(".json"):
        return _json_schema_file(name)
    module_name, colon, attribute = name.partition(":")
    if not colon or not module_name or not attribute:
        raise UsageError(
            f"schema {name!r} is neither a JSON Schema file (.json) nor of the form "
            "package.module:attribute"
        )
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
    if inspect.ismodule(target) or inspect.isroutine(target):
        kind = "a module" if inspect.ismodule(target) else "a function"
        raise UsageError(f"{name} is not a schema: it names {kind}")
    # A dict of plain JSON data with a JSON Schema keyword would otherwise be
    # read as a record whose keys are "type", "properties", ...
    if isinstance(target, dict) and _is_json_data(target):
        marks = [key for key in _JSON_SCHEMA_KEYS if key in target]
        if marks:
            raise UsageError(
                f"{name} holds a JSON Schema document (a dict with {marks[0]!r}), which "
                "would be read as a Python record schema; save it to a .json file and "
                "pass that file as SCHEMA"
            )
    try:
        return Validator(target)
    except (NotImplementedError, TypeError, ValueError) as error:
        raise UsageError(f"{name} is not a schema: {error}") from None


def _reason(error: OSError | MemoryError) -> str:
    if isinstance(error, MemoryError):
        return "out of memory"
    return error.strerror or str(error)


def _open(path: str) -> tuple[str, IO[bytes]]:
    if path == "-":
        return STDIN_NAME, sys.stdin.buffer
    try:
        return path, open(path, "rb")
    except OSError as error:
        raise Unreadable(f"cannot read {path}: {_reason(error)}") from None


def _size(path: str) -> int:
    if path == "-":
        return 0
    try:
        return os.stat(path).st_size
    except OSError:
        return 0


def _regular_file_size(stream: IO[bytes]) -> int | None:
    try:
        status = os.fstat(stream.fileno())
    except (OSError, ValueError, AttributeError):
        return None
    return status.st_size if stat.S_ISREG(status.st_mode) else None


class _Tally:
    """Counts the bytes read, for a progress bar advanced elsewhere."""

    def __init__(self) -> None:
        self.count = 0

    def advance(self, count: int) -> None:
        self.count += count

    def take(self) -> int:
        count, self.count = self.count, 0
        return count


def _read_document(
    stream: IO[bytes], max_bytes: int, progress: Progress | _Tally
) -> bytes | None:
    """The whole stream, or None once it holds more than `max_bytes`."""
    pieces: list[bytes] = []
    size = 0
    known = _regular_file_size(stream)
    if known is not None:
        remaining = known - stream.tell()
        if remaining > max_bytes:
            return None  # refused unread
        # One read of what the file holds (and a byte more, to see it end):
        # no pieces to join, hence no copy.
        data = stream.read(remaining + 1)
        progress.advance(len(data))
        if len(data) <= remaining:
            return data
        pieces.append(data)  # the file grew meanwhile: read on
        size = len(data)
    while True:
        piece = stream.read(min(_CHUNK_BYTES, max_bytes + 1 - size))
        if not piece:
            return b"".join(pieces)
        progress.advance(len(piece))
        size += len(piece)
        if size > max_bytes:
            return None
        pieces.append(piece)


def _documents(
    name: str, stream: IO[bytes], lines: bool, max_bytes: int, progress: Progress | _Tally
) -> Iterator[tuple[int | None, bytes]]:
    """The documents of one input in order; raises Unreadable when it cannot
    be read on, or holds a document over the size limit."""
    try:
        if not lines:
            data = _read_document(stream, max_bytes, progress)
            if data is None:
                raise Unreadable(f"{name}: document larger than {max_bytes} bytes (--max-bytes)")
            yield None, data
            return
        number = 0
        while line := stream.readline(max_bytes + 1):
            number += 1
            progress.advance(len(line))
            if len(line) > max_bytes:
                # The line's end may never come (a device, a runaway writer).
                raise Unreadable(
                    f"{name}:{number}: line larger than {max_bytes} bytes (--max-bytes); "
                    "the rest of the file is not read"
                )
            if line.strip():
                yield number, line
    except (OSError, MemoryError) as error:
        raise Unreadable(f"cannot read {name}: {_reason(error)}") from None


def _inputs(
    paths: Sequence[str], lines: bool, max_bytes: int, progress: Progress | _Tally
) -> Iterator[tuple[str, int | None, bytes] | Unreadable]:
    """Every document of every input in order, with its input's name and line;
    an input that cannot be read (or read on) gives its Unreadable in place
    and the next input follows."""
    for path in paths:
        try:
            name, stream = _open(path)
            try:
                for line, data in _documents(name, stream, lines, max_bytes, progress):
                    yield name, line, data
            finally:
                if stream is not sys.stdin.buffer:
                    stream.close()
        except Unreadable as error:
            yield error


def _check_in_order(
    validator: Validator, paths: Sequence[str], lines: bool, limits: Limits, progress: Progress
) -> Generator[Failure | None | Unreadable, None, None]:
    for item in _inputs(paths, lines, limits.max_bytes, progress):
        if isinstance(item, Unreadable):
            yield item
            continue
        name, line, data = item
        error = check_document(validator, data, limits)
        yield None if error is None else Failure(name, line, tuple(error.errors), error.omitted)


# ----- checking with workers -----
#
# This process reads; the workers check. A worker is given either a block of
# whole JSON Lines (split there, so reading costs this process no work per
# line) or a list of whole documents, and answers with the failures only:
# for each, the members before it, its index in the block and its errors.

_Failed = tuple[int, int, tuple[Mapping[str, object], ...], int]
_Answer = tuple[list[_Failed], int]


def _split_lines(block: bytes) -> Iterator[tuple[int, bytes]]:
    """The non-blank lines of a block with their index, each with its newline
    as a line-by-line reading gives it."""
    pieces = block.split(b"\n")
    last = len(pieces) - 1
    for index, piece in enumerate(pieces):
        if piece.strip():
            yield index, piece + b"\n" if index < last else piece


def _check_payload(validator: Validator, limits: Limits, payload: bytes | list[bytes]) -> _Answer:
    documents = _split_lines(payload) if isinstance(payload, bytes) else enumerate(payload)
    failures: list[_Failed] = []
    members = 0
    for index, data in documents:
        error = check_document(validator, data, limits)
        if error is None:
            members += 1
        else:
            failures.append((members, index, tuple(error.errors), error.omitted))
            members = 0
    return failures, members


# A worker process's validator and limits, set once when it starts.
_worker_state: tuple[Validator, Limits] | None = None


def _start_worker(pickled_validator: bytes, limits: Limits) -> None:
    global _worker_state
    _worker_state = (pickle.loads(pickled_validator), limits)


def _check_in_worker(payload: bytes | list[bytes]) -> _Answer:
    assert _worker_state is not None
    return _check_payload(*_worker_state, payload)


def _gil_disabled() -> bool:
    is_enabled: Callable[[], bool] | None = getattr(sys, "_is_gil_enabled", None)
    return is_enabled is not None and not is_enabled()


def _executor(
    validator: Validator, limits: Limits, jobs: int
) -> tuple[Executor, Callable[[bytes | list[bytes]], _Answer]]:
    """The pool of workers and the function a payload is checked with there:
    threads sharing the validator when the GIL is off, otherwise processes
    that each rebuild it from its pickle."""
    if _gil_disabled():
        return ThreadPoolExecutor(jobs), partial(_check_payload, validator, limits)
    try:
        pickled = pickle.dumps(validator)
    except Exception as error:
        raise UsageError(
            f"--jobs needs a schema that pickles, to send it to the worker processes: {error}"
        ) from None
    import multiprocessing

    # spawn: workers start clean on every platform, with no copy of this
    # process's threads or open files.
    pool = ProcessPoolExecutor(
        jobs,
        mp_context=multiprocessing.get_context("spawn"),
        initializer=_start_worker,
        initargs=(pickled, limits),
    )
    return pool, _check_in_worker


@dataclass
class _Work:
    """What one worker is given: a block of lines of the input `names[0]`
    after its line `first_line`, or whole documents (`first_line` None), one
    per name; its size, and the bytes read for it (blank lines included)."""

    names: list[str]
    first_line: int | None
    payload: bytes | list[bytes]
    size: int = 0
    read: int = 0
    answer: Future[_Answer] | None = None

    def reports(self) -> Iterator[Failure | None]:
        assert self.answer is not None
        failures, tail = self.answer.result()
        for members, index, errors, omitted in failures:
            yield from repeat(None, members)
            if self.first_line is None:
                yield Failure(self.names[index], None, errors, omitted)
            else:
                yield Failure(self.names[0], self.first_line + index + 1, errors, omitted)
        yield from repeat(None, tail)


def _first_long_line(block: bytes, max_bytes: int) -> int | None:
    """The index of the first line of `block` longer than `max_bytes` (its
    newline counted), or None."""
    pieces = block.split(b"\n")
    last = len(pieces) - 1
    for index, piece in enumerate(pieces):
        if len(piece) + (index < last) > max_bytes:
            return index
    return None


def _line_blocks(
    name: str, stream: IO[bytes], max_bytes: int, tally: _Tally
) -> Iterator[tuple[int, bytes]]:
    """The lines of one input in blocks of whole lines, each with the number
    of lines before it; raises Unreadable as `_documents` does, after the
    block of the lines before the one refused."""
    before = 0
    try:
        while block := stream.read(_BATCH_BYTES):
            if not block.endswith(b"\n"):
                block += stream.readline(max_bytes + 1)
            tally.advance(len(block))
            if len(block) > max_bytes:
                refused = _first_long_line(block, max_bytes)
                if refused is not None:
                    if refused:
                        yield before, b"\n".join(block.split(b"\n", refused)[:refused]) + b"\n"
                    raise Unreadable(
                        f"{name}:{before + refused + 1}: line larger than {max_bytes} bytes "
                        "(--max-bytes); the rest of the file is not read"
                    )
            yield before, block
            before += block.count(b"\n")
    except (OSError, MemoryError) as error:
        raise Unreadable(f"cannot read {name}: {_reason(error)}") from None


def _work(
    paths: Sequence[str], lines: bool, max_bytes: int, tally: _Tally
) -> Iterator[_Work | Unreadable]:
    """The inputs cut into work in input order: each block of lines, or
    whole documents gathered up to a batch's size; an input that cannot be
    read gives its Unreadable in place."""
    gathered = _Work([], None, [])

    def flush() -> Iterator[_Work]:
        nonlocal gathered
        if gathered.names:
            gathered.read = tally.take()
            yield gathered
            gathered = _Work([], None, [])

    for path in paths:
        try:
            name, stream = _open(path)
            try:
                if lines:
                    for before, block in _line_blocks(name, stream, max_bytes, tally):
                        yield _Work([name], before, block, len(block), tally.take())
                    continue
                for _, data in _documents(name, stream, False, max_bytes, tally):
                    assert isinstance(gathered.payload, list)
                    gathered.names.append(name)
                    gathered.payload.append(data)
                    gathered.size += len(data)
                    if gathered.size >= _BATCH_BYTES or len(gathered.names) >= _BATCH_DOCUMENTS:
                        yield from flush()
            finally:
                if stream is not sys.stdin.buffer:
                    stream.close()
        except Unreadable as error:
            yield from flush()
            yield error
    yield from flush()


def _check_in_parallel(
    validator: Validator,
    paths: Sequence[str],
    lines: bool,
    limits: Limits,
    jobs: int,
    progress: Progress,
) -> Generator[Failure | None | Unreadable, None, None]:
    """As `_check_in_order`, with `jobs` workers checking while this thread
    reads on. Reports come back in input order, and the bytes waiting for the
    workers stay under a few batches per worker (besides one document at the
    size limit)."""
    executor, check = _executor(validator, limits, jobs)
    tally = _Tally()
    queue: collections.deque[_Work | Unreadable] = collections.deque()
    waiting = 0

    def first() -> Iterator[Failure | None | Unreadable]:
        nonlocal waiting
        head = queue.popleft()
        if isinstance(head, Unreadable):
            yield head
            return
        yield from head.reports()
        waiting -= head.size
        progress.advance(head.read)

    try:
        for work in _work(paths, lines, limits.max_bytes, tally):
            if isinstance(work, _Work):
                work.answer = executor.submit(check, work.payload)
                waiting += work.size
            queue.append(work)
            # Report what is done, and wait while the workers have enough.
            while queue and (
                waiting >= jobs * _BATCHES_PER_JOB * _BATCH_BYTES or _is_done(queue[0])
            ):
                yield from first()
        while queue:
            yield from first()
        progress.advance(tally.take())
    finally:
        executor.shutdown(wait=True, cancel_futures=True)


def _is_done(entry: _Work | Unreadable) -> bool:
    return isinstance(entry, Unreadable) or (entry.answer is not None and entry.answer.done())


def check_files(
    validator: Validator,
    paths: Sequence[str],
    lines: bool,
    limits: Limits,
    unreadable: list[str] | None = None,
    jobs: int = 1,
) -> Iterator[Failure | None]:
    """Checks every document of every file in order: a Failure for each
    non-member, None for each member. An input that cannot be read (or read
    on) is skipped: the reason goes to `unreadable`, or is raised as
    Unreadable when that is None. With `jobs` above 1 the documents are
    checked by that many workers and come back in the same order."""
    progress = Progress(sum(_size(path) for path in paths), sys.stderr)
    try:
        if jobs <= 1:
            reports = _check_in_order(validator, paths, lines, limits, progress)
        else:
            reports = _check_in_parallel(validator, paths, lines, limits, jobs, progress)
        try:
            for report in reports:
                if isinstance(report, Unreadable):
                    if unreadable is None:
                        raise report
                    unreadable.append(str(report))
                else:
                    yield report
        finally:
            reports.close()  # stops the workers when the caller stops early
    finally:
        progress.finish()


def run(
    validator: Validator,
    paths: Sequence[str],
    *,
    lines: bool = False,
    form: str = "text",
    limits: Limits = Limits(),
    out: TextIO,
    err: TextIO | None = None,
    jobs: int = 1,
) -> int:
    """Checks the documents and reports the failing ones; returns the exit
    status. An input that cannot be read is reported on `err` (standard error
    by default) in one line, and the others are checked. `jobs` workers check
    them (see check_files); the reports are the same for any number."""
    err = sys.stderr if err is None else err
    checked = failed = 0
    unreadable: list[str] = []
    reported = 0
    for failure in check_files(validator, paths, lines, limits, unreadable, jobs):
        reported = _report_unreadable(unreadable, reported, out, err)
        checked += 1
        if failure is not None:
            failed += 1
            write_failure(failure, form, out)
    _report_unreadable(unreadable, reported, out, err)
    if form == "text":
        write_summary(checked, failed, len(unreadable), out)
    if unreadable:
        return EXIT_USAGE
    return EXIT_INVALID if failed else EXIT_VALID


def _report_unreadable(unreadable: list[str], reported: int, out: TextIO, err: TextIO) -> int:
    """Writes the reasons not written yet, in order with the reports on `out`."""
    if reported < len(unreadable):
        out.flush()
        for reason in unreadable[reported:]:
            err.write(f"kestrune: error: {reason}\n")
        err.flush()
    return len(unreadable)


def main(argv: Sequence[str] | None = None) -> int:
    arguments = list(sys.argv[1:] if argv is None else argv)
    try:
        if not arguments:
            from kestrune.demo import run_demo

            return run_demo(sys.stdout)
        if arguments[0] == "diff":
            from kestrune._diff import DiffUsageError, run_diff

            try:
                return run_diff(arguments[1:], sys.stdout)
            except DiffUsageError as error:
                raise UsageError(str(error)) from None
        options = _parser().parse_intermixed_args(arguments)
        validator = load_schema(options.schema)
        limits = Limits(
            max_bytes=options.max_bytes,
            max_errors=options.max_errors or None,
            fail_fast=options.fail_fast,
        )
        return run(
            validator,
            options.files or ["-"],
            lines=options.lines,
            form=options.format,
            limits=limits,
            out=sys.stdout,
            jobs=options.jobs,
        )
    except UsageError as error:
        sys.stdout.flush()
        print(f"kestrune: error: {error}", file=sys.stderr)
        return EXIT_USAGE
    except KeyboardInterrupt:
        return 130
    except BrokenProcessPool as error:
        # A worker process died (killed, or out of memory): its documents
        # were not checked, so the result would be wrong.
        sys.stdout.flush()
        print(f"kestrune: error: a worker process ended abruptly: {error}", file=sys.stderr)
        return EXIT_USAGE
    except BrokenPipeError:
        # The reader went away (as with `| head`): stop quietly, and keep the
        # interpreter's final flush of stdout from failing again.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return EXIT_INVALID
