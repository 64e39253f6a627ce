// Emptiness of a refinement: contradicting lengths or bounds empty it; for
// the kinds whose constraints are understood (bounds on ints, lengths on
// strings, byte strings, sets and homogeneous sequences) it is decided here;
// a scalar refinement beyond those (a pattern, a divisor, float bounds) is
// asked of its descriptor, whose languages and number sets are exact.
#include <algorithm>

#include "decide/bounds.h"
#include "decide/descriptor_fallback.h"
#include "decide/distinct_values.h"
#include "decide/emptiness.h"
#include "decide/kinds.h"
#include "decide/refinement_view.h"

namespace kestrune::decide {

using ir::ConstraintKind;
using ir::Node;
using ir::NodeKind;

namespace {

constexpr Emptiness kUndecided{Verdict::Undecided, true, 0};
constexpr Emptiness kEmpty{Verdict::Proved, true, 0};
constexpr Emptiness kInhabited{Verdict::Refuted, true, 0};

uint64_t greatest_min_length(const RefinementView& view) {
  uint64_t m = 0;
  for (const ir::Constraint* c : view.constraints) {
    if (c->kind == ConstraintKind::MinLen) m = std::max(m, c->number);
  }
  return m;
}

// The refinement's descriptor settles it; only an inhabited answer or an
// empty one is taken.
Emptiness scalar_emptiness(const Node& refinement, DecisionContext& context) {
  Verdict v = descriptor_emptiness(refinement, context);
  return v == Verdict::Undecided ? kUndecided : Emptiness{v, true, 0};
}

Emptiness integer_emptiness(const RefinementView& view, const TightestBounds& bounds,
                            ir::Oracle& oracle) {
  if (!view.only({ConstraintKind::Ge, ConstraintKind::Gt, ConstraintKind::Le, ConstraintKind::Lt})) {
    return kUndecided;
  }
  if (bounds.uncertain || !bounds.integral) return kUndecided;
  if (!bounds.lower.present && !bounds.upper.present) return kInhabited;
  uint64_t lower = bounds.lower.present ? bounds.lower.index : ir::kAbsentBound;
  uint64_t upper = bounds.upper.present ? bounds.upper.index : ir::kAbsentBound;
  ir::Tri empty = oracle.integer_range_empty(lower, bounds.lower.exclusive, upper,
                                             bounds.upper.exclusive);
  return empty == ir::Tri::No ? kInhabited : kUndecided;
}

}  // namespace

Emptiness refinement_emptiness(const Node& refinement, DecisionContext& context,
                               ExpansionStack& expansions) {
  RefinementView view = view_refinement(refinement);
  const Node& base = *view.base;
  ir::Oracle& oracle = context.oracle;

  if (structural_emptiness(base, context, expansions).verdict == Verdict::Proved) return kEmpty;
  if (lengths_contradict(view.constraints)) return kEmpty;

  ir::KindCode k = kind_code(base, oracle);
  TightestBounds bounds = tightest_bounds(view.constraints, oracle);
  if (comparable_kind(k) &&
      bounds_contradict(bounds, k == kind::kBool || k == kind::kInt, oracle)) {
    return kEmpty;
  }

  switch (base.kind()) {
    case NodeKind::Int: {
      Emptiness e = integer_emptiness(view, bounds, oracle);
      return e.verdict == Verdict::Undecided ? scalar_emptiness(refinement, context) : e;
    }
    case NodeKind::Float:
      return scalar_emptiness(refinement, context);
    case NodeKind::Str:
    case NodeKind::Bytes:
      if (view.only({ConstraintKind::MinLen, ConstraintKind::MaxLen})) return kInhabited;
      return scalar_emptiness(refinement, context);
    case NodeKind::Set: {
      if (!view.only({ConstraintKind::MinLen, ConstraintKind::MaxLen})) return kUndecided;
      uint64_t m = greatest_min_length(view);
      if (m == 0) return kInhabited;
      DistinctValues distinct = distinct_value_bounds(base.element().get(), oracle);
      if (distinct.greatest < m) return kEmpty;
      if (distinct.least < m) return kUndecided;
      return kInhabited;
    }
    case NodeKind::Sequence: {
      if (!view.only({ConstraintKind::MinLen, ConstraintKind::MaxLen})) return kUndecided;
      if (!base.prefix().empty() || !base.tail()) return kUndecided;
      if (greatest_min_length(view) == 0) return kInhabited;
      Verdict tail = structural_emptiness(base.tail().get(), context, expansions).verdict;
      return {tail, true, 0};
    }
    default:
      return kUndecided;
  }
}

}  // namespace kestrune::decide
