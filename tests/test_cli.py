"""The command-line validator, run end to end in a subprocess."""

import json
import os
import pty
import subprocess
import sys
from pathlib import Path
from typing import Annotated

import pytest

from kestrune import Ge, ValidationError, Validator

SCHEMAS = '''
from typing import Annotated, Literal
from kestrune import Ge, Predicate, Validator

person = Validator({"name": str, "age": Annotated[int, Ge(0)]})
person_spec = {"name": str, "age": Annotated[int, Ge(0)]}
not_a_schema = {1, 2}
ints = list[int]

def check(value):
    return True

positive = Annotated[int, Predicate(lambda value: value > 0)]

def end_process(value):
    import os
    os._exit(3)

fatal = Annotated[object, Predicate(end_process)]

class Holder:
    inner = person

# JSON Schema documents held as dicts: not record schemas.
declared_json_schema = {"$schema": "https://json-schema.org/draft/2020-12/schema", "type": "object"}
typed_json_schema = {"type": "object", "properties": {"name": {"type": "string"}}}
# A record schema with a "type" key is one.
tagged = {"type": Literal["person"], "name": str, "age?": int}
'''

PERSON_JSON_SCHEMA = {
    "type": "object",
    "properties": {"name": {"type": "string"}, "age": {"type": "integer", "minimum": 0}},
    "required": ["name", "age"],
}

VALID = '{"name": "Ada", "age": 36}'
TWO_ERRORS = '{"name": 1, "age": -1}'


@pytest.fixture
def workdir(tmp_path):
    """A directory holding a schema module, as a user's project would."""
    (tmp_path / "schemas.py").write_text(SCHEMAS)
    (tmp_path / "broken.py").write_text("raise RuntimeError('boom')\n")
    (tmp_path / "valid.json").write_text(VALID)
    (tmp_path / "invalid.json").write_text(TWO_ERRORS)
    (tmp_path / "person.schema.json").write_text(json.dumps(PERSON_JSON_SCHEMA))
    (tmp_path / "broken.schema.json").write_text("{not json")
    (tmp_path / "unreadable.schema.json").write_text('{"type": "no such type"}')
    return tmp_path


def kestrune(cwd, *args, stdin="", command=None):
    command = command or [sys.executable, "-m", "kestrune"]
    return subprocess.run(
        [*command, *args], cwd=cwd, input=stdin, capture_output=True, text=True, timeout=120
    )


def json_records(stdout):
    return [json.loads(line) for line in stdout.splitlines()]


@pytest.mark.parametrize("schema", ["schemas:person", "schemas:person_spec", "schemas:Holder.inner",
                                    "person.schema.json"])
def test_valid_document_exits_0(workdir, schema):
    result = kestrune(workdir, schema, "valid.json")
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == "checked 1 document: 1 valid, 0 invalid\n"


def test_invalid_document_lists_each_failure_as_text(workdir):
    result = kestrune(workdir, "schemas:person", "valid.json", "invalid.json")
    assert result.returncode == 1
    assert result.stdout.splitlines() == [
        "invalid.json: invalid (2 errors)",
        "  at age: expected >= 0, got -1 [greater_than_equal]",
        "  at name: expected str, got 1 [string_type]",
        "checked 2 documents: 1 valid, 1 invalid",
    ]


def test_json_format_gives_the_errors_validation_error_gives(workdir):
    result = kestrune(workdir, "schemas:person", "--format", "json", "invalid.json", "valid.json")
    assert result.returncode == 1
    with pytest.raises(ValidationError) as raised:
        Validator({"name": str, "age": Annotated[int, Ge(0)]}).validate_json(TWO_ERRORS)
    [record] = json_records(result.stdout)
    assert record == {"file": "invalid.json", "line": None,
                      "errors": json.loads(json.dumps(raised.value.errors)), "omitted": 0}
    assert [e["code"] for e in record["errors"]] == ["greater_than_equal", "string_type"]


@pytest.mark.parametrize("jobs", [[], ["--jobs", "2"]])
def test_a_json_schema_file_is_read_as_from_json_schema_reads_it(workdir, jobs):
    from kestrune import from_json_schema

    result = kestrune(workdir, "person.schema.json", *jobs, "--format", "json",
                      "invalid.json", "valid.json")
    assert result.returncode == 1, result.stderr
    with pytest.raises(ValidationError) as raised:
        from_json_schema(PERSON_JSON_SCHEMA).validate_json(TWO_ERRORS)
    [record] = json_records(result.stdout)
    assert record["errors"] == json.loads(json.dumps(raised.value.errors))
    assert [e["path"] for e in record["errors"]] == [["age"], ["name"]]


def test_a_record_schema_with_a_type_key_is_still_a_record(workdir):
    (workdir / "tagged.json").write_text('{"type": "person", "name": "Ada"}')
    result = kestrune(workdir, "schemas:tagged", "tagged.json", "valid.json")
    assert result.returncode == 1
    assert "valid.json: invalid" in result.stdout and "tagged.json" not in result.stdout


def test_fail_fast_reports_one_failure_per_document(workdir):
    result = kestrune(workdir, "schemas:person", "--format", "json", "--fail-fast", "invalid.json")
    assert result.returncode == 1
    [record] = json_records(result.stdout)
    assert len(record["errors"]) == 1


def test_json_lines_report_line_numbers_and_skip_blank_lines(workdir):
    lines = [VALID, TWO_ERRORS, "", VALID, '{"name": "Bo"}', "{broken"]
    (workdir / "people.jsonl").write_text("\n".join(lines) + "\n")
    result = kestrune(workdir, "schemas:person", "--lines", "--format", "json", "people.jsonl")
    assert result.returncode == 1
    records = json_records(result.stdout)
    assert [(r["file"], r["line"]) for r in records] == [
        ("people.jsonl", 2), ("people.jsonl", 5), ("people.jsonl", 6)]
    assert [e["code"] for e in records[1]["errors"]] == ["missing_key"]
    assert [e["code"] for e in records[2]["errors"]] == ["json_invalid"]

    text = kestrune(workdir, "schemas:person", "--lines", "people.jsonl")
    assert text.stdout.splitlines()[-1] == "checked 5 documents: 2 valid, 3 invalid"
    assert "people.jsonl:5: invalid (1 error)" in text.stdout


@pytest.mark.parametrize("files", [[], ["-"]], ids=["no file", "dash"])
def test_standard_input(workdir, files):
    valid = kestrune(workdir, "schemas:person", *files, stdin=VALID)
    assert valid.returncode == 0
    invalid = kestrune(workdir, "schemas:person", "--format", "json", *files, stdin=TWO_ERRORS)
    assert invalid.returncode == 1
    assert json_records(invalid.stdout)[0]["file"] == "<stdin>"


@pytest.mark.parametrize("arguments, message", [
    (["nosuchmodule:x", "valid.json"], "cannot import 'nosuchmodule'"),
    (["schemas:missing", "valid.json"], "'schemas' has no attribute 'missing'"),
    (["schemas", "valid.json"], "nor of the form package.module:attribute"),
    (["schemas:", "valid.json"], "nor of the form package.module:attribute"),
    (["schemas:declared_json_schema", "valid.json"],
     "holds a JSON Schema document (a dict with '$schema'), which would be read as a Python "
     "record schema; save it to a .json file and pass that file as SCHEMA"),
    (["schemas:typed_json_schema", "valid.json"], "(a dict with 'type')"),
    (["absent.schema.json", "valid.json"],
     "cannot read the JSON Schema file absent.schema.json: No such file or directory"),
    (["broken.schema.json", "valid.json"], "the JSON Schema file broken.schema.json is not JSON"),
    (["unreadable.schema.json", "valid.json"],
     "unreadable.schema.json is not a JSON Schema kestrune reads"),
    (["broken:x", "valid.json"], "importing 'broken' failed: RuntimeError: boom"),
    (["schemas:not_a_schema", "valid.json"], "schemas:not_a_schema is not a schema: a set literal"),
    (["os:system", "valid.json"], "os:system is not a schema: it names a function"),
    (["builtins:print", "valid.json"], "builtins:print is not a schema: it names a function"),
    (["schemas:check", "valid.json"], "schemas:check is not a schema: it names a function"),
    (["os:path", "valid.json"], "os:path is not a schema: it names a module"),
    (["schemas:person", "absent.json"], "cannot read absent.json: No such file or directory"),
    (["schemas:person", "."], "cannot read .: Is a directory"),
    (["schemas:person", "--format", "xml", "valid.json"], "invalid choice: 'xml'"),
    (["schemas:person", "--no-such-option"], "unrecognized arguments: --no-such-option"),
    (["schemas:person", "--jobs", "two", "valid.json"], "'two' is not a number of jobs"),
])
def test_usage_errors_exit_2_with_one_line(workdir, arguments, message):
    result = kestrune(workdir, *arguments)
    assert result.returncode == 2
    assert result.stderr.startswith("kestrune: error: ")
    assert message in result.stderr
    assert result.stderr.count("\n") == 1 and "Traceback" not in result.stderr


def test_an_unreadable_input_is_reported_and_the_others_are_checked(workdir):
    result = kestrune(workdir, "schemas:person", "absent.json", "invalid.json", ".", "valid.json")
    assert result.returncode == 2
    assert result.stderr.splitlines() == [
        "kestrune: error: cannot read absent.json: No such file or directory",
        "kestrune: error: cannot read .: Is a directory",
    ]
    assert "invalid.json: invalid (2 errors)" in result.stdout
    assert result.stdout.splitlines()[-1] == (
        "checked 2 documents: 1 valid, 1 invalid; 2 inputs not read")


@pytest.mark.parametrize("arguments, message", [
    (["--max-bytes", "30", "big.json", "valid.json"],
     "big.json: document larger than 30 bytes (--max-bytes)"),
    (["--max-bytes", "1K", "/dev/zero", "valid.json"],
     "/dev/zero: document larger than 1024 bytes (--max-bytes)"),
    (["--lines", "--max-bytes", "1M", "/dev/zero", "valid.json"],
     "/dev/zero:1: line larger than 1048576 bytes (--max-bytes); the rest of the file is not read"),
    (["--lines", "--max-bytes", "30", "long.jsonl", "valid.json"],
     "long.jsonl:2: line larger than 30 bytes (--max-bytes); the rest of the file is not read"),
], ids=["file", "device", "device, lines", "lines"])
@pytest.mark.parametrize("jobs", ["1", "2"])
def test_inputs_over_the_size_limit_are_refused_in_one_line(workdir, arguments, message, jobs):
    (workdir / "big.json").write_text(" " * 10 + VALID)
    (workdir / "long.jsonl").write_text(f"{TWO_ERRORS}\n{' ' * 40}{VALID}\n{VALID}\n")
    result = kestrune(workdir, "schemas:person", "--jobs", jobs, *arguments)
    assert result.returncode == 2
    assert result.stderr == f"kestrune: error: {message}\n"
    # What was read before the refusal, and the other files, are reported.
    checked = 2 if "long.jsonl" in arguments else 1
    assert f"checked {checked} document" in result.stdout.splitlines()[-1]


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", "") or sys.platform != "linux",
                    reason="an address-space limit, as on Linux and without the sanitizer")
def test_a_file_costs_its_size_not_the_size_limit(workdir):
    def limit_address_space():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (768 << 20, resource.RLIM_INFINITY))

    result = subprocess.run([sys.executable, "-m", "kestrune", "schemas:person", "valid.json"],
                            cwd=workdir, capture_output=True, text=True, timeout=120,
                            preexec_fn=limit_address_space)
    assert (result.returncode, result.stderr) == (0, "")


def test_failures_are_bounded_per_document(workdir):
    (workdir / "many.json").write_text(json.dumps(["x"] * 30 + [1]))
    text = kestrune(workdir, "schemas:ints", "many.json")
    assert text.returncode == 1
    lines = text.stdout.splitlines()
    assert lines[0] == "many.json: invalid (30 errors, 10 not shown)"
    assert lines[1:21] == [f"  at [{i}]: expected int, got 'x' [int_type]" for i in range(20)]
    assert lines[21:] == ["checked 1 document: 0 valid, 1 invalid"]

    [record] = json_records(kestrune(workdir, "schemas:ints", "--format", "json",
                                     "--max-errors", "3", "many.json").stdout)
    assert (len(record["errors"]), record["omitted"]) == (3, 27)
    [record] = json_records(kestrune(workdir, "schemas:ints", "--format", "json",
                                     "--max-errors", "0", "many.json").stdout)
    assert (len(record["errors"]), record["omitted"]) == (30, 0)


def test_help_says_that_naming_a_schema_runs_its_module(workdir):
    result = kestrune(workdir, "--help")
    assert result.returncode == 0
    assert "imported (its code runs)" in " ".join(result.stdout.split())


def test_console_script_imports_from_the_current_directory(workdir):
    script = Path(sys.executable).with_name("kestrune")
    result = kestrune(workdir, "schemas:person", "invalid.json", command=[str(script)])
    assert result.returncode == 1
    assert "[string_type]" in result.stdout


def test_demo_shows_a_valid_and_an_invalid_document(tmp_path):
    result = kestrune(tmp_path)
    assert (result.returncode, result.stderr) == (0, "")
    out = result.stdout
    assert "order = Validator(" in out
    assert "order-valid.json:" in out and "order-invalid.json: invalid (" in out
    assert "checked 2 documents: 1 valid, 1 invalid" in out
    # What the demo prints as its command is a command that works.
    command = next(line for line in out.splitlines() if line.startswith("$ kestrune "))
    data = Path(__import__("kestrune.demo").demo.__file__).parent
    rerun = kestrune(data, *command.split()[2:])
    assert rerun.returncode == 1
    assert rerun.stdout.splitlines()[0] in out


def _stderr_on_a_terminal(cwd, *args):
    """Runs the command with a terminal as stderr; returns (exit status, what it showed)."""
    controller, terminal = pty.openpty()
    try:
        process = subprocess.Popen(
            [sys.executable, "-m", "kestrune", *args], cwd=cwd, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=terminal)
        os.close(terminal)
        shown = b""
        while True:
            try:
                chunk = os.read(controller, 65536)
            except OSError:  # the terminal is gone once the process ends
                break
            if not chunk:
                break
            shown += chunk
        return process.wait(timeout=120), shown.decode()
    finally:
        os.close(controller)


@pytest.mark.parametrize("count, drawn, jobs", [(200_000, True, "1"), (200_000, True, "2"),
                                                (100, False, "1")],
                         ids=["large input", "large input, two jobs", "small input"])
def test_progress_bar_only_for_large_inputs_on_a_terminal(workdir, count, drawn, jobs):
    (workdir / "many.jsonl").write_text((VALID + "\n") * count)
    status, shown = _stderr_on_a_terminal(workdir, "schemas:person", "--lines", "many.jsonl",
                                          "--jobs", jobs)
    assert status == 0
    assert ("100%" in shown) is drawn
    # Never on a pipe, whatever the size.
    piped = kestrune(workdir, "schemas:person", "--lines", "many.jsonl")
    assert piped.stderr == ""


def _people_lines(count, seed):
    """JSON Lines with failures of several kinds spread over the whole file."""
    lines = []
    for number in range(count):
        kind = (number * 7919 + seed) % 1000
        if kind == 0:
            lines.append(TWO_ERRORS)
        elif kind == 1:
            lines.append('{"name": "Bo"}')
        elif kind == 2:
            lines.append("{broken")
        elif kind == 3:
            lines.append("")
        else:
            lines.append(json.dumps({"name": f"person {number}", "age": number % 90}))
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("form", ["text", "json"])
def test_jobs_give_the_output_and_status_of_one_job(workdir, form):
    # About 3.5 MB: several batches for the workers, failures in each.
    (workdir / "a.jsonl").write_text(_people_lines(60_000, 1))
    (workdir / "b.jsonl").write_text(_people_lines(5_000, 2))
    arguments = ["schemas:person", "--lines", "--format", form, "--max-errors", "1",
                 "a.jsonl", "absent.jsonl", "b.jsonl", "valid.json"]

    def run(*extra):
        return subprocess.run([sys.executable, "-m", "kestrune", *arguments, *extra], cwd=workdir,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)

    one, two = run("--jobs", "1"), run("--jobs", "2")
    assert one.returncode == two.returncode == 2  # absent.jsonl
    assert two.stdout == one.stdout
    # The unreadable input is reported between the failures before it and after it.
    lines = one.stdout.decode().splitlines()
    unread = lines.index("kestrune: error: cannot read absent.jsonl: No such file or directory")
    if form == "json":
        files = [json.loads(line)["file"] for line in lines if line.startswith("{")]
        assert files.count("a.jsonl") > 150 and files.count("b.jsonl") > 10
        assert set(files[:unread]) == {"a.jsonl"} and set(files[unread:]) == {"b.jsonl"}
    else:
        invalid = sum(": invalid (" in line for line in lines)
        assert invalid > 160
        assert lines[-1].endswith(f", {invalid} invalid; 1 input not read")
    # Without the unreadable input, the exit status of the failures.
    arguments.remove("absent.jsonl")
    assert run("--jobs", "2").returncode == 1


@pytest.mark.skipif(getattr(sys, "_is_gil_enabled", lambda: True)() is False,
                    reason="without the GIL the workers are threads of the command's process")
@pytest.mark.parametrize("schema, message", [
    ("schemas:positive", "--jobs needs a schema that pickles"),
    ("schemas:fatal", "a worker process ended abruptly"),
])
def test_jobs_in_processes_report_what_stops_them_in_one_line(workdir, schema, message):
    result = kestrune(workdir, schema, "--jobs", "2", "valid.json")
    assert result.returncode == 2
    assert result.stderr.startswith(f"kestrune: error: {message}")
    assert result.stderr.count("\n") == 1
    assert "checked" not in result.stdout


V1 = {"type": "object", "properties": {"id": {"type": "string", "pattern": "^o-[0-9]+$"},
                                       "note": {"type": "string"}}, "required": ["id"]}
V2 = {**V1, "required": ["id", "note"]}


@pytest.fixture
def schema_files(workdir):
    (workdir / "v1.json").write_text(json.dumps(V1))
    (workdir / "v2.json").write_text(json.dumps(V2))
    (workdir / "not-json.json").write_text("{")
    (workdir / "evolve.py").write_text(
        "from typing import Annotated\n"
        "from kestrune import Ge, Predicate\n"
        "positive = Annotated[int, Predicate(lambda value: value > 0)]\n"
        "at_least_one = Annotated[int, Ge(1)]\n"
    )
    return workdir


def test_diff_answers_compatible_breaking_and_undecided_by_exit_status(schema_files):
    compatible = kestrune(schema_files, "diff", "v2.json", "v1.json")
    assert (compatible.returncode, compatible.stdout) == (
        0, "compatible: every document v2.json accepts is accepted by v1.json\n")
    breaking = kestrune(schema_files, "diff", "v1.json", "v2.json")
    assert breaking.returncode == 1
    lines = breaking.stdout.splitlines()
    assert lines[0] == "breaking: v1.json accepts documents v2.json refuses"
    document = json.loads(lines[1].removeprefix("  counterexample document: "))
    assert Validator(dict).is_valid(document) and "note" not in document
    assert lines[2] == "  in v2.json:" and "note" in lines[3]
    # A predicate hides what it admits: no proof, and no member of it is found.
    undecided = kestrune(schema_files, "diff", "evolve:positive", "evolve:at_least_one")
    assert undecided.returncode == 3
    assert undecided.stdout.startswith("undecided: no proof of inclusion")


def test_diff_both_directions_and_json_records(schema_files):
    done = kestrune(schema_files, "diff", "--both", "--format", "json", "v1.json", "v2.json")
    assert done.returncode == 1
    forward, backward = json_records(done.stdout)
    assert forward["direction"] == "forward" and forward["relation"] == "not_subset"
    assert "note" not in forward["counterexample"]
    assert [e["code"] for e in forward["errors"]] == ["missing_key"]
    assert backward == {"direction": "backward", "old": "v2.json", "new": "v1.json",
                        "relation": "subset"}
    text = kestrune(schema_files, "diff", "--both", "v2.json", "v1.json")
    assert text.returncode == 1
    assert text.stdout.startswith("forward: compatible")
    assert "backward: breaking" in text.stdout


def test_diff_usage_errors_exit_2(schema_files):
    for args in (["diff", "v1.json"], ["diff", "v1.json", "missing.json"],
                 ["diff", "not-json.json", "v1.json"], ["diff", "v1.json", "schemas:not_a_schema"]):
        done = kestrune(schema_files, *args)
        assert done.returncode == 2, args
        assert done.stderr.startswith("kestrune: error: "), args
