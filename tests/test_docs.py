"""The documentation in docs/ against the code it describes."""

import doctest
import importlib.util
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent


def _load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


gen = _load("gen_error_codes", ROOT / "scripts" / "gen_error_codes.py")
api_page = _load("gen_api_page", ROOT / "scripts" / "gen_api_page.py")
benchmark_page = _load("gen_benchmark_page", ROOT / "scripts" / "gen_benchmark_page.py")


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


@pytest.mark.parametrize("page, examples", [
    ("guide.md", 20), ("cookbook.md", 10), ("index.md", 3), ("limits.md", 1)])
def test_the_examples_of_the_pages_run_as_shown(page, examples):
    failures, attempted = doctest.testfile(
        str(ROOT / "docs" / page), module_relative=False,
        optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    assert attempted > examples
    assert failures == 0


def test_the_api_page_is_generated_from_the_stubs_and_docstrings():
    committed = (ROOT / "docs" / "api.md").read_text(encoding="utf-8")
    assert committed == api_page.render(), "run scripts/gen_api_page.py"


def test_the_api_page_lists_every_public_name():
    import kestrune

    page = api_page.render()
    missing = [name for name in kestrune.__all__
               if not name.startswith("_") and f"### `{name}`" not in page]
    assert missing == []


def test_the_benchmark_page_and_charts_are_generated_from_the_results():
    results = (ROOT / "bench" / "RESULTS.md").read_text(encoding="utf-8")
    assert (ROOT / "docs" / "benchmarks.md").read_text(encoding="utf-8") == \
        benchmark_page.render(results), "run scripts/gen_benchmark_page.py"
    page = (ROOT / "docs" / "benchmarks.md").read_text(encoding="utf-8")
    for name, svg in benchmark_page.charts(benchmark_page.sections(results)).items():
        assert f"<figure>\n{svg}</figure>" in page, name


GOALS = """\
## Goals

| case | input | a goal | another goal |
|---|---|---|---|
| small | valid | 7.32× met | 0.50× **not met** |
| large | bad first | 0.02× **not met** | |
"""


def test_a_goal_not_met_is_explained_or_the_page_is_refused(monkeypatch):
    goals = benchmark_page.first_table(benchmark_page.sections("# R\n" + GOALS)["Goals"])
    assert [(case, input_, goal) for case, input_, goal, _ in benchmark_page.not_met(goals)] == [
        ("small", "valid", "another goal"), ("large", "bad first", "a goal")]
    with pytest.raises(SystemExit, match="no explanation for the goal not met: 'another goal'"):
        benchmark_page.explanations(goals)
    monkeypatch.setattr(benchmark_page, "NOT_MET", {
        ("another goal", "valid"): "why A", ("a goal", "bad first"): "why B"})
    text = benchmark_page.explanations(goals)
    assert "- small (valid, 0.50×): why A" in text
    assert "- large (bad first, 0.02×): why B" in text


def test_the_charts_draw_one_bar_per_case_and_peer_on_a_log_scale():
    table = benchmark_page.Table(
        ["case", "input", "pydantic", "msgspec"],
        [["a", "valid", "10.00×", "0.50× ⚠"], ["a", "bad", "99×", "99×"], ["b", "valid", "", "2×"]])
    svg = benchmark_page.bar_chart("t", table, ["pydantic", "msgspec"], "valid")
    bars = re.findall(r'<rect x="[^"]+" y="[^"]+" width="([^"]+)" height="8"', svg)
    assert len(bars) == 3  # the bad row is not drawn, the empty cell has no bar
    labels = re.findall(r'font-size="9">([^<]+)<', svg)
    assert labels == ["10×", "0.5×", "2×"]
    # Ticks by decades, from the one below the smallest ratio to the one at
    # or above the largest: every bar lies on the scale.
    assert re.findall(r'text-anchor="middle">([0-9.]+×)<', svg) == ["0.1×", "1×", "10×"]
