// A refinement within a refinement: the bases included, and every
// constraint of t implied by some constraint of s.
//
// Bounds and divisors imply each other only for values whose comparisons
// and remainders are the built-in ones (bool, int, float and, for bounds,
// str and bytes) and for constants of those kinds; predicates and patterns
// only by an identical constraint. What is not implied stays undecided.
#include "decide/inclusion_steps.h"
#include "decide/kinds.h"
#include "decide/refinement_view.h"
#include "ir/compare.h"

namespace kestrune::decide {

using ir::ConstraintKind;
using ir::Node;
using ir::Ordering;

namespace {

bool same_constraint(const ir::Constraint& a, const ir::Constraint& b) {
  return ir::constraints_equal(a, b);
}

// y (a bound of s) against x (the same side's bound of t).
bool bound_implies(const ir::Constraint& have, const ir::Constraint& want, ir::Oracle& oracle) {
  if (!comparable_kind(oracle.constant_kind(have.number)) ||
      !comparable_kind(oracle.constant_kind(want.number))) {
    return false;
  }
  Ordering order = oracle.compare(have.number, want.number);
  switch (want.kind) {
    case ConstraintKind::Ge:  // by Ge(y) or Gt(y) with y >= x
      if (have.kind != ConstraintKind::Ge && have.kind != ConstraintKind::Gt) return false;
      return order == Ordering::Equal || order == Ordering::Greater;
    case ConstraintKind::Gt:  // by Gt(y) with y >= x, or Ge(y) with y > x
      if (have.kind == ConstraintKind::Gt) return order == Ordering::Equal || order == Ordering::Greater;
      if (have.kind == ConstraintKind::Ge) return order == Ordering::Greater;
      return false;
    case ConstraintKind::Le:
      if (have.kind != ConstraintKind::Le && have.kind != ConstraintKind::Lt) return false;
      return order == Ordering::Equal || order == Ordering::Less;
    case ConstraintKind::Lt:
      if (have.kind == ConstraintKind::Lt) return order == Ordering::Equal || order == Ordering::Less;
      if (have.kind == ConstraintKind::Le) return order == Ordering::Less;
      return false;
    default:
      return false;
  }
}

bool implied(const ir::Constraint& want, const RefinementView& s, ir::KindCode values,
             ir::Oracle& oracle) {
  for (const ir::Constraint* have : s.constraints) {
    if (same_constraint(*have, want)) return true;
    switch (want.kind) {
      case ConstraintKind::Ge:
      case ConstraintKind::Gt:
      case ConstraintKind::Le:
      case ConstraintKind::Lt:
        if (comparable_kind(values) && bound_implies(*have, want, oracle)) return true;
        break;
      case ConstraintKind::MinLen:
        if (have->kind == ConstraintKind::MinLen && have->number >= want.number) return true;
        break;
      case ConstraintKind::MaxLen:
        if (have->kind == ConstraintKind::MaxLen && have->number <= want.number) return true;
        break;
      case ConstraintKind::MultipleOf:
        if (have->kind == ConstraintKind::MultipleOf && numeric_kind(values) &&
            numeric_kind(oracle.constant_kind(have->number)) &&
            numeric_kind(oracle.constant_kind(want.number)) &&
            oracle.is_multiple(want.number, have->number) == ir::Tri::Yes) {
          return true;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

Outcome refinement_inclusion(const Node& s, const Node& t, const InclusionCall& include) {
  RefinementView sv = view_refinement(s);
  RefinementView tv = view_refinement(t);
  if (include(*sv.base, *tv.base) != Verdict::Proved) return Outcome::Undecided;
  ir::Oracle& oracle = include.context.oracle;
  ir::KindCode values = kind_code(*sv.base, oracle);
  for (const ir::Constraint* want : tv.constraints) {
    if (!implied(*want, sv, values, oracle)) return Outcome::Undecided;
  }
  return Outcome::Proved;
}

}  // namespace kestrune::decide
