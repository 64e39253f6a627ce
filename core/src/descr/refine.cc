// Refinement constraints on descriptors (see refine.h).
#include "descr/refine.h"

#include <cmath>
#include <functional>

#include "descr/atoms.h"
#include "descr/component_algebra.h"
#include "descr/emptiness.h"
#include "descr/languages.h"
#include "descr/sequence_automaton.h"

namespace kestrune::descr {

using decide::Verdict;
using ir::ConstraintKind;

namespace {

// Masks over component indices. Bool counts as a number for bounds, and list and tuple count among
// the sized kinds.
constexpr uint32_t bit(size_t c) { return 1u << c; }
constexpr uint32_t kNumbers = bit(component::kBool) | bit(component::kInt) | bit(component::kFloat);
constexpr uint32_t kLengths = bit(component::kStr) | bit(component::kBytes) |
                              bit(component::kList) | bit(component::kTuple);
constexpr uint32_t kTexts = bit(component::kStr) | bit(component::kBytes);

// Whether every component outside `allowed` is empty.
bool only_in(const Descriptor& d, uint32_t allowed) {
  for (size_t c = 0; c < kComponents; ++c) {
    if (allowed & bit(c)) continue;
    const Component& component = d.components[c];
    // An un-negated component with no lines is empty without asking the decider. Any other
    // component must be proved empty, so a Refuted or Undecided verdict blocks the constraint.
    if (!component.negated && component.lines.empty()) continue;
    if (component_verdict(component, c) != Verdict::Proved) return false;
  }
  return true;
}

// Replaces each line's atom of component `c` by `narrow(atom)`; fails when
// `narrow` does, or (with `builtin_only`) when a line requires a class.
bool narrow_component(Descriptor& d, size_t c, bool builtin_only,
                      const std::function<std::optional<Atom>(const Atom&)>& narrow) {
  Component& component = d.components[c];
  // An empty component stays empty, and `narrow` is never called for it.
  if (!component.negated && component.lines.empty()) return true;
  std::optional<std::vector<Line>> lines = positive_lines(component, c);
  if (!lines) return false;
  std::vector<Line> out;
  for (Line& line : *lines) {
    if (builtin_only && !is_trivial(line.classes)) return false;
    std::optional<Atom> atom = narrow(line.atom);
    if (!atom) return false;
    // Lines whose narrowed atom is surely empty are dropped, and the rebuilt component is
    // un-negated.
    if (atom_surely_empty(*atom)) continue;
    out.push_back(Line{std::move(*atom), std::move(line.classes)});
  }
  component = Component{std::move(out), false};
  return true;
}

// The integers x with x `kind` v.
IntSet integer_half_line(ConstraintKind kind, Int128 v) {
  // Integer strictness moves the bound by one. Gt 5 gives at_least(6), and Lt 5 (the default case)
  // gives at_most(4).
  switch (kind) {
    case ConstraintKind::Ge: return IntSet::at_least(v);
    case ConstraintKind::Gt: return IntSet::at_least(v + 1);
    case ConstraintKind::Le: return IntSet::at_most(v);
    default: return IntSet::at_most(v - 1);
  }
}

// The integers x with x `kind` v for a float v (Python compares them
// exactly); nullopt for a bound too large to hold.
std::optional<IntSet> integer_half_line(ConstraintKind kind, double v) {
  // NaN compares false with everything, so no integer qualifies.
  if (std::isnan(v)) return IntSet::empty();
  const bool lower = ir::is_lower(kind);
  // An infinite bound is all or nothing. Ge +inf gives empty, Le +inf gives full, and Ge -inf
  // gives full.
  if (std::isinf(v)) return (v > 0) == lower ? IntSet::empty() : IntSet::full();
  // Past 2^100 no integer set is built. Below it, ceil and floor are integral doubles that convert
  // to Int128 exactly.
  if (std::fabs(v) > 0x1p100) return std::nullopt;
  switch (kind) {
    // Ge 2.5 gives at_least(3), and Gt 2.5 gives floor 2 plus 1, also 3. Lt 2.0 gives ceil 2 minus
    // 1, so at_most(1).
    case ConstraintKind::Ge: return IntSet::at_least(static_cast<Int128>(std::ceil(v)));
    case ConstraintKind::Gt: return IntSet::at_least(static_cast<Int128>(std::floor(v)) + 1);
    case ConstraintKind::Le: return IntSet::at_most(static_cast<Int128>(std::floor(v)));
    default: return IntSet::at_most(static_cast<Int128>(std::ceil(v)) - 1);
  }
}

BoundKind bound_kind(ConstraintKind kind) {
  switch (kind) {
    case ConstraintKind::Ge: return BoundKind::Ge;
    case ConstraintKind::Gt: return BoundKind::Gt;
    case ConstraintKind::Le: return BoundKind::Le;
    default: return BoundKind::Lt;
  }
}

// The doubles x with x `kind` v. Both zeros compare equal to 0, so a zero
// bound is placed where it keeps or drops both.
FloatSet float_half_line(ConstraintKind kind, double v) {
  if (std::isnan(v)) return FloatSet::empty();
  // Only zero has two representations that compare equal, so every other bound passes through
  // unchanged.
  if (v == 0) {
    const bool keeps_zero = !ir::is_strict(kind);
    const bool lower = ir::is_lower(kind);
    // Ge: from -0.0 closed; Gt: above +0.0; Le: up to +0.0 closed; Lt: below -0.0.
    double at = (lower == keeps_zero) ? -0.0 : 0.0;
    return FloatSet::bound(bound_kind(kind), at);
  }
  return FloatSet::bound(bound_kind(kind), v);
}

// Keeps False and True when 0 resp. 1 is in `allowed`.
std::optional<Atom> narrow_bools(const Atom& atom, const IntSet& allowed) {
  // Mask bit 1 is False and bit 2 is True. Allowed = multiples of 2 contains 0 but not 1, so keep
  // = 1 and only False survives.
  uint8_t keep = static_cast<uint8_t>((allowed.contains(0) ? 1 : 0) | (allowed.contains(1) ? 2 : 0));
  return BoolMask{static_cast<uint8_t>(std::get<BoolMask>(atom).mask & keep)};
}

// Callers pass an IntSet, FloatSet, Language or SequenceRef as `with`, each taken as an Atom.
std::optional<Atom> meet_with(const Atom& atom, const Atom& with) { return atom_meet(atom, with); }

bool apply_bound(Descriptor& d, const ir::Constraint& constraint, ir::Oracle& oracle) {
  // A numeric bound applies only when every non-numeric component is proved empty. Otherwise the
  // whole refinement fails.
  if (!only_in(d, kNumbers)) return false;
  ir::LeafValue bound = oracle.constant_value(constraint.number);
  std::optional<IntSet> integers;
  std::optional<FloatSet> floats;
  if (bound.tag == ir::LeafValue::Int) {
    integers = integer_half_line(constraint.kind, Int128{bound.integer});
    // A zero integer bound goes through the float half-line so that both zeros are kept or dropped
    // together.
    floats = bound.integer == 0 ? float_half_line(constraint.kind, 0.0)
                                : FloatSet::integer_bound(bound_kind(constraint.kind), bound.integer);
  } else if (bound.tag == ir::LeafValue::Float) {
    integers = integer_half_line(constraint.kind, bound.floating);
    floats = float_half_line(constraint.kind, bound.floating);
  } else {
    return false;
  }
  if (!floats) return false;
  // Float lines that require a class make the bound fail, and the same holds for int lines below.
  // Bool lines keep their classes.
  bool ok = narrow_component(d, component::kFloat, true,
                             [&](const Atom& a) { return meet_with(a, *floats); });
  if (!ok) return false;
  bool has_integers = d.components[component::kInt].negated ||
                      !d.components[component::kInt].lines.empty() ||
                      d.components[component::kBool].negated ||
                      !d.components[component::kBool].lines.empty();
  // A missing integer set (a float bound past 2^100) fails only when the int or bool component may
  // be nonempty. A float-only descriptor still refines.
  if (!has_integers) return true;
  if (!integers) return false;
  return narrow_component(d, component::kInt, true,
                          [&](const Atom& a) { return meet_with(a, *integers); }) &&
         narrow_component(d, component::kBool, false,
                          [&](const Atom& a) { return narrow_bools(a, *integers); });
}

bool apply_multiple_of(Descriptor& d, const ir::Constraint& constraint, ir::Oracle& oracle) {
  if (!only_in(d, bit(component::kBool) | bit(component::kInt))) return false;
  ir::LeafValue divisor = oracle.constant_value(constraint.number);
  // A zero or non-integer divisor fails here, before multiples(0) could give {0}. A divisor above
  // kMaxModulus fails just below.
  if (divisor.tag != ir::LeafValue::Int || divisor.integer == 0) return false;
  std::optional<IntSet> multiples = IntSet::multiples(Int128{divisor.integer});
  if (!multiples) return false;
  return narrow_component(d, component::kInt, true,
                          [&](const Atom& a) { return meet_with(a, *multiples); }) &&
         narrow_component(d, component::kBool, false,
                          [&](const Atom& a) { return narrow_bools(a, *multiples); });
}

bool apply_length(Descriptor& d, const ir::Constraint& constraint) {
  if (!only_in(d, kLengths)) return false;
  // Every constraint of another kind reaching here is MaxLen.
  const bool at_least = constraint.kind == ConstraintKind::MinLen;
  const uint64_t n = constraint.number;
  for (size_t c : {component::kStr, component::kBytes}) {
    std::optional<Language> lengths;
    bool ok = narrow_component(d, c, false, [&](const Atom& a) -> std::optional<Atom> {
      // Each text component builds its own language, because str counts code points and bytes
      // counts bytes. It is built and charged only on the first line that needs it.
      if (!lengths) lengths = length_language(c == component::kStr, at_least, n);
      if (!lengths) return std::nullopt;
      return meet_with(a, *lengths);
    });
    if (!ok) return false;
  }
  std::optional<SequenceRef> shapes;
  for (size_t c : {component::kList, component::kTuple}) {
    bool ok = narrow_component(d, c, false, [&](const Atom& a) -> std::optional<Atom> {
      if (!shapes) {
        // Sizes from kMaxSequenceStates upward fail. For MaxLen the set is the complement of
        // sequences_at_least(n + 1), so MaxLen 3 complements at-least-4. It is built once and
        // shared by list and tuple.
        if (n >= kMaxSequenceStates) return std::nullopt;
        shapes = sequences_at_least(at_least ? n : n + 1);
        if (shapes && !at_least) shapes = sequence_complement(**shapes);
      }
      if (!shapes) return std::nullopt;
      return meet_with(a, *shapes);
    });
    if (!ok) return false;
  }
  return true;
}

bool apply_pattern(Descriptor& d, const ir::Constraint& constraint) {
  if (!only_in(d, kTexts) || !constraint.pattern) return false;
  // A pattern is matched against str values only: no bytes value passes.
  d.components[component::kBytes] = Component{};
  std::optional<Language> language;
  return narrow_component(d, component::kStr, false, [&](const Atom& a) -> std::optional<Atom> {
    if (!language) language = pattern_language(*constraint.pattern);
    if (!language) return std::nullopt;
    return meet_with(a, *language);
  });
}

}  // namespace

// Constraints are applied in order to the local copy, and the first one that cannot be expressed
// makes the whole result nullopt.
std::optional<Descriptor> refine(Descriptor d, const ir::ConstraintList& constraints,
                                 ir::Oracle& oracle) {
  for (const ir::Constraint& constraint : constraints) {
    bool ok = false;
    switch (constraint.kind) {
      case ConstraintKind::Ge:
      case ConstraintKind::Gt:
      case ConstraintKind::Le:
      case ConstraintKind::Lt: ok = apply_bound(d, constraint, oracle); break;
      case ConstraintKind::MultipleOf: ok = apply_multiple_of(d, constraint, oracle); break;
      case ConstraintKind::MinLen:
      case ConstraintKind::MaxLen: ok = apply_length(d, constraint); break;
      case ConstraintKind::Regex: ok = apply_pattern(d, constraint); break;
      // A predicate has no descriptor form, so it always fails.
      case ConstraintKind::Predicate: ok = false; break;
    }
    if (!ok) return std::nullopt;
  }
  return d;
}

}  // namespace kestrune::descr
