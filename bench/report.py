"""Rendering of benchmark results: the console lines and bench/RESULTS.md.

Entry points: ``console_line`` (one line per measured input while running)
and ``render`` (the whole Markdown report from the results of one run).
"""

from __future__ import annotations

from harness import FLOOR, OURS, PEER, SAMPLED, pair_ratio, summarise

SPREAD_LIMIT = 0.05


def fmt_time(ns: float) -> str:
    if ns < 1_000:
        return f"{ns:.0f} ns"
    if ns < 1_000_000:
        return f"{ns / 1e3:.3g} µs"
    return f"{ns / 1e6:.3g} ms"


def fmt_count(n: float) -> str:
    if n < 10_000:
        return f"{n:.0f}"
    if n < 10_000_000:
        return f"{n / 1e3:.0f} k"
    return f"{n / 1e6:.1f} M"


def fmt_ratio(pair) -> str:
    if pair is None:
        return "n/a"
    value, spread = pair
    return f"{value:.2f}×" + (" ⚠" if spread > SPREAD_LIMIT else "")


def reference_of(case, wall) -> str | None:
    """The case's reference, or the first kestrune entry that ran when it did not."""
    if case.reference in wall.per_round:
        return case.reference
    for e in case.entries:
        if e.role == OURS and e.name in wall.per_round:
            return e.name
    return None


def console_line(case, label, wall) -> str:
    ref = reference_of(case, wall)
    parts = []
    s = summarise(wall, ref) if ref else None
    for e in case.entries:
        if e.name not in wall.per_round:
            continue
        if s and e.name != ref and e.name in s.ratio:
            parts.append(f"{e.name} {s.ratio[e.name]:.2f}x")
        if e.name in wall.verdicts:
            parts.append(f"{e.name} {wall.verdicts[e.name].upper()}")
    head = f"{case.name} / {label}: "
    if ref:
        head += f"{ref} {fmt_time(s.median[ref])}"
    else:
        head += "no kestrune entry available"
    return head + (" | " + " | ".join(parts) if parts else "")


def _columns(results, roles):
    names = []
    for case, _, _ in results:
        for e in case.entries:
            if e.role in roles and e.name not in names:
                names.append(e.name)
    return names


def _ratio_table(results, roles, invert: bool, counts=None) -> list[str]:
    """Rows case/input; cells entry/reference (or reference/entry when invert)."""
    names = _columns(results, roles)
    lines = ["| case | input | reference | per call | " + " | ".join(names) + " |",
             "|" + "---|" * (4 + len(names))]
    for case, label, wall in results:
        ref = reference_of(case, wall)
        if counts is not None:
            ref_count = counts.get((case.name, label, ref)) if ref else None
            cells = []
            for n in names:
                c = counts.get((case.name, label, n))
                if c is None or not ref_count:
                    cells.append("n/a" if any(e.name == n for e in case.entries) else "")
                else:
                    cells.append(f"{(ref_count / c if invert else c / ref_count):.2f}×")
            per_call = fmt_count(ref_count) if ref_count else "n/a"
        else:
            cells = []
            for n in names:
                if not any(e.name == n for e in case.entries):
                    cells.append("")
                    continue
                pair = pair_ratio(wall, ref, n) if invert else pair_ratio(wall, n, ref)
                cells.append(fmt_ratio(pair) if ref else "n/a")
            per_call = fmt_time(summarise(wall, ref).median[ref]) if ref else "n/a"
        ref_text = (ref or "none") + ("" if ref == case.reference else " (fallback)")
        lines.append(f"| {case.name} | {label} | {ref_text} | {per_call} | "
                     + " | ".join(cells) + " |")
    return lines


def _goal_lines(results) -> list[str]:
    """One row per case and input, one column per goal: the ratio, then met or not.

    A goal is (ours, peer, minimum ratio), optionally with a tuple of the
    input labels it holds for (every input when absent)."""
    goals = []
    for case, _, _ in results:
        for goal in case.goals:
            if goal not in goals:
                goals.append(goal)
    head = []
    for ours, theirs, minimum, *inputs in goals:
        text = f"{ours} ≥ {minimum:g}× faster than {theirs}" if minimum != 1 else f"{ours} at least as fast as {theirs}"
        head.append(text + (f" ({', '.join(inputs[0])})" if inputs else ""))
    lines = ["| case | input | " + " | ".join(head) + " |", "|---|---|" + "---|" * len(goals)]
    for case, label, wall in results:
        if not case.goals:
            continue
        cells = []
        for goal in goals:
            ours, theirs, minimum, *inputs = goal
            applies = goal in case.goals and (not inputs or label in inputs[0])
            pair = pair_ratio(wall, theirs, ours) if applies else None
            if not applies:
                cells.append("")
            elif pair is None:
                cells.append("n/a")
            else:
                cells.append(fmt_ratio(pair) + (" met" if pair[0] >= minimum else " **not met**"))
        lines.append(f"| {case.name} | {label} | " + " | ".join(cells) + " |")
    return lines


def _detail_lines(results, counts) -> list[str]:
    lines = []
    for case, label, wall in results:
        ref = reference_of(case, wall)
        s = summarise(wall, ref) if ref else summarise(wall, "")
        lines.append(f"### {case.name} — {label}")
        if case.notes:
            lines.append(f"_{case.notes}_")
        lines.append("")
        header = "| entry | kind | min | median | vs reference | spread |"
        rule = "|---|---|---|---|---|---|"
        if counts is not None:
            header += " instructions/call |"
            rule += "---|"
        lines += [header, rule]
        for e in case.entries:
            kind = {OURS: "kestrune", PEER: "peer", SAMPLED: "type checker", FLOOR: "floor"}[e.role]
            if e.name not in wall.per_round:
                reason = wall.unavailable.get(e.name, "")
                row = f"| {e.name} | {kind} | n/a (not available) | | | {_short(reason)} |"
                if counts is not None:
                    row += " |"
                lines.append(row)
                continue
            if e.name in wall.verdicts:
                kind += f" — **{wall.verdicts[e.name]}**"
            ratio = s.ratio.get(e.name)
            spread = s.spread.get(e.name)
            row = (f"| {e.name} | {kind} | {fmt_time(s.minimum[e.name])} | "
                   f"{fmt_time(s.median[e.name])} | "
                   f"{'' if ratio is None else f'{ratio:.2f}×'} | "
                   f"{'' if spread is None else f'{spread:.1%}'} |")
            if counts is not None:
                c = counts.get((case.name, label, e.name))
                row += f" {'' if c is None else fmt_count(c)} |"
            lines.append(row)
        lines.append("")
    return lines


def _short(text: str) -> str:
    text = (text or "").replace("|", "/").replace("\n", " ")
    return text if len(text) <= 90 else text[:87] + "..."


def render(results, counts, info) -> str:
    m, v = info["machine"], info["versions"]
    groups = {"python": [], "raise": [], "json": []}
    for r in results:
        groups[r[0].group].append(r)
    out = [
        "# Benchmark results",
        "",
        f"Written by `{info['command'].strip()}` on {info['date']}; regenerate it with the runner,"
        " never by hand.",
        "",
        f"- Machine: {m['cpu']}, {m['cores']} cores, {m['os']}; load average at start "
        f"{m['load average at start']} (a shared machine: wall times are noisy).",
        f"- Python: {m['python']}",
        "- Versions: " + ", ".join(f"{k} {val}" for k, val in v.items()),
        f"- Method: one process; gc.collect() and gc.freeze() before timing; warm-up; "
        f"{info['rounds']} rounds of batches of about {info['target_ms']:g} ms per entry, the "
        "order of entries shuffled every round. Times are per call (minimum and median over "
        "rounds). A ratio is the median over rounds of that round's time over the reference's "
        "time in the same round; its spread is the interquartile range of those ratios over "
        f"their median, and ⚠ marks a spread above {SPREAD_LIMIT:.0%}.",
        "- Ratios to peers read \"peer time / kestrune time\": above 1 means kestrune is faster. "
        "Distances to floors read \"kestrune time / floor time\".",
        "- beartype (is_bearable) checks one sampled item of a container; typeguard is run with "
        "CollectionCheckStrategy.ALL_ITEMS. Both are in columns of their own.",
        "- Schemas are written once as type annotations (bench/schemas.py); kestrune reads "
        "their dict/list-literal spelling until it reads typing forms itself (the \"typing "
        "spec\" rows). Pydantic runs TypeAdapter with strict=True (on each TypedDict through "
        "its own config), msgspec convert(strict=True) and json.Decoder(type). kestrune's "
        "Python-value records are closed while the peers' TypedDicts ignore undeclared keys "
        "(the inputs have none); the JSON schemas are open for every library.",
        "- n/a: the library cannot express the case, or kestrune does not compile that form "
        "yet; such entries join in by themselves once available. When the reference itself is "
        "not available, the first kestrune entry that ran is the reference (marked fallback).",
    ]
    if counts is not None:
        out.append("- Instruction counts: valgrind callgrind, difference of the counts of N calls "
                   "and of none, divided by N; a call that raises goes through a small Python "
                   "wrapper that swallows the exception (a few hundred instructions).")
    out.append("")
    out += ["## Goals", ""] + _goal_lines(groups["python"] + groups["json"]) + [""]
    for key, title in (("python", "Python values"), ("raise", "Raising"),
                       ("json", "JSON documents")):
        rs = groups[key]
        if not rs:
            continue
        out += [f"## {title}: ratios to peers (wall time)", ""]
        out += _ratio_table(rs, (OURS, PEER, SAMPLED), invert=False) + [""]
        if any(e.role == FLOOR for r in rs for e in r[0].entries):
            out += [f"## {title}: distance to the floors (wall time)", ""]
            out += _ratio_table(rs, (FLOOR,), invert=True) + [""]
        if counts is not None:
            out += [f"## {title}: ratios to peers (instructions)", ""]
            out += _ratio_table(rs, (OURS, PEER, SAMPLED), invert=False, counts=counts) + [""]
            if any(e.role == FLOOR for r in rs for e in r[0].entries):
                out += [f"## {title}: distance to the floors (instructions)", ""]
                out += _ratio_table(rs, (FLOOR,), invert=True, counts=counts) + [""]
    out += ["## Details", ""] + _detail_lines(results, counts)
    return "\n".join(out).rstrip() + "\n"
