"""The type stubs: mypy --strict on typed code, and the stubs against the built module."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

TYPED = Path(__file__).parent / "typed"
MARKED_ERROR = re.compile(r"#\s*E:")


def mypy(*args, cwd):
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--enable-error-code", "deprecated",
         "--no-error-summary", "--cache-dir", str(cwd / ".mypy_cache"), *args],
        cwd=cwd, capture_output=True, text=True, timeout=600)


@pytest.fixture(scope="module")
def typeform_mypy(tmp_path_factory):
    """Skips where the installed mypy cannot read PEP 747's TypeForm, which the
    stubs use (on the free-threaded build pip may find only an older mypy)."""
    cwd = tmp_path_factory.mktemp("typeform")
    (cwd / "probe.py").write_text(
        "from typing_extensions import TypeForm\n"
        "def read(form: TypeForm[int]) -> None: ...\n"
        "read(int)\n")
    result = mypy("probe.py", cwd=cwd)
    if result.returncode != 0:
        version = subprocess.run([sys.executable, "-m", "mypy", "--version"],
                                 capture_output=True, text=True).stdout.strip()
        pytest.skip(f"{version} does not read TypeForm, which the stubs use")


@pytest.fixture(scope="module")
def checked(tmp_path_factory, typeform_mypy):
    """mypy's error lines over both example files, by file name."""
    cwd = tmp_path_factory.mktemp("mypy")
    result = mypy(str(TYPED / "typed_example.py"), str(TYPED / "wrong_calls.py"), cwd=cwd)
    assert "error: Cannot find implementation or library stub" not in result.stdout
    errors = {}
    for line in result.stdout.splitlines():
        match = re.match(r"(.*?):(\d+): error: (.*)", line)
        if match:
            errors.setdefault(Path(match[1]).name, {})[int(match[2])] = match[3]
    return errors


def test_typed_example_passes_strict(checked):
    assert checked.get("typed_example.py", {}) == {}


def test_each_wrong_call_is_an_error_and_nothing_else_is(checked):
    lines = (TYPED / "wrong_calls.py").read_text().splitlines()
    marked = {n for n, line in enumerate(lines, 1) if MARKED_ERROR.search(line)}
    assert len(marked) > 10
    assert set(checked.get("wrong_calls.py", {})) == marked, checked.get("wrong_calls.py")


def test_the_package_itself_passes_strict(tmp_path, typeform_mypy):
    result = mypy("-p", "kestrune", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


def test_stubs_match_the_built_module(tmp_path, typeform_mypy):
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest",
         "kestrune._kestrune"],
        cwd=tmp_path, capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stdout + result.stderr


def test_a_validator_type_is_written_in_annotations_at_run_time():
    import typing

    from kestrune import Validator

    def total(validator: Validator[list[int]], data: str) -> int:
        return sum(validator.load(data))

    hint = typing.get_type_hints(total)["validator"]
    assert (typing.get_origin(hint), typing.get_args(hint)) == (Validator, (list[int],))
    assert total(Validator(list[int]), "[1, 2]") == 3
