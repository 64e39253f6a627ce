"""The documentation in docs/ against the code it describes."""

import doctest
import importlib.util
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent


def _load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


gen = _load("gen_error_codes", ROOT / "scripts" / "gen_error_codes.py")


def test_the_table_lists_exactly_the_codes_the_sources_record():
    table = {code for code, _, _ in gen.read_table()}
    recorded = gen.recorded_codes()
    assert sorted(recorded - table) == [], "recorded but missing from error_codes.h"
    assert sorted(table - recorded) == [], "in error_codes.h but recorded nowhere"


def test_every_code_but_the_fallback_has_an_example_that_raises_it():
    codes = [code for code, _, _ in gen.read_table()]
    assert sorted(set(codes) - set(gen.EXAMPLES)) == ["validation_error"]
    assert set(gen.EXAMPLES) <= set(codes)
    for code in gen.EXAMPLES:
        assert f"[{code}]" in gen.run_example(code)


def test_the_error_code_page_is_generated_from_the_table():
    committed = (ROOT / "docs" / "error-codes.md").read_text(encoding="utf-8")
    assert committed == gen.render(), "run scripts/gen_error_codes.py"


def test_the_table_reader_sees_every_entry(tmp_path):
    header = tmp_path / "codes.h"
    header.write_text(
        'inline constexpr ErrorCode kErrorCodes[] = {\n'
        '  {"a_b", "when \\"quoted\\"", "x + y"},\n'
        '  // {"commented_out", "", ""},\n'
        '  {"c_d", "", ""},\n'
        '};\n')
    assert gen.read_table(header) == [("a_b", 'when "quoted"', "x + y"), ("c_d", "", "")]


@pytest.mark.parametrize("page", ["guide.md"])
def test_the_examples_of_the_guide_run_as_shown(page):
    failures, attempted = doctest.testfile(
        str(ROOT / "docs" / page), module_relative=False,
        optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    assert attempted > 20
    assert failures == 0
