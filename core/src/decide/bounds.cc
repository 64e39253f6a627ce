// The tightest bounds of a constraint list and their contradictions.
#include "decide/bounds.h"

#include <algorithm>

#include "decide/kinds.h"

namespace kestrune::decide {

using ir::ConstraintKind;
using ir::Ordering;

namespace {

// Keeps the tighter of `kept` and `candidate`; `tighter` is the ordering of
// the candidate against the kept bound that makes the candidate win.
void tighten(Bound& kept, Bound candidate, Ordering tighter, TightestBounds& out,
             ir::Oracle& oracle) {
  // With no bound kept yet, the candidate is taken as it stands, so the first order bound of each
  // side always lands here.
  if (!kept.present) {
    kept = candidate;
    return;
  }
  // For a lower bound `tighter` is Greater: kept `>= 3` and candidate `>= 5` compare Greater and 5
  // is kept. On Equal, `> 3` against `>= 3` keeps 3 as exclusive. On Declined the kept bound stays
  // but is flagged uncertain. Any other ordering keeps the kept bound.
  Ordering order = oracle.compare(candidate.index, kept.index);
  if (order == tighter) {
    kept = candidate;
  } else if (order == Ordering::Equal) {
    kept.exclusive = kept.exclusive || candidate.exclusive;
  } else if (order == Ordering::Declined) {
    out.uncertain = true;
  }
}

}  // namespace

// Constraints that are not order bounds are skipped. The usable and integral flags are set from
// every bound constant met, including ones that lose to a tighter bound.
TightestBounds tightest_bounds(std::span<const ir::Constraint* const> constraints,
                               ir::Oracle& oracle) {
  TightestBounds out;
  for (const ir::Constraint* c : constraints) {
    if (!ir::is_order_bound(c->kind)) continue;
    const bool lower = ir::is_lower(c->kind);
    ir::KindCode k = oracle.constant_kind(c->number);
    if (!comparable_kind(k)) out.usable = false;
    if (!numeric_kind(k)) out.integral = false;
    Bound candidate{true, c->number, ir::is_strict(c->kind)};
    if (lower) {
      tighten(out.lower, candidate, Ordering::Greater, out, oracle);
    } else {
      tighten(out.upper, candidate, Ordering::Less, out, oracle);
    }
  }
  return out;
}

// Without a usable lower and upper bound nothing is claimed. Equal constants contradict only when
// either side is exclusive: `>= 3, <= 3` admits 3, while `> 3, <= 3` admits nothing.
bool bounds_contradict(const TightestBounds& bounds, bool integers_only, ir::Oracle& oracle) {
  if (!bounds.usable || !bounds.lower.present || !bounds.upper.present) return false;
  Ordering order = oracle.compare(bounds.lower.index, bounds.upper.index);
  if (order == Ordering::Greater) return true;
  if (order == Ordering::Equal) return bounds.lower.exclusive || bounds.upper.exclusive;
  // The integer test is only asked when the values are ints and every constant is numeric. For
  // example `> 2, < 3` holds no integer; only a definite Yes counts.
  if (!integers_only || !bounds.integral) return false;
  return oracle.integer_range_empty(bounds.lower.index, bounds.lower.exclusive,
                                    bounds.upper.index, bounds.upper.exclusive) == ir::Tri::Yes;
}

// Only the greatest MinLen and the least MaxLen matter. MinLen 5 with MaxLen 3 contradicts (3 <
// 5), while MinLen 3 with MaxLen 3 leaves length 3. The starting values are never compared unless
// both kinds occur.
bool lengths_contradict(std::span<const ir::Constraint* const> constraints) {
  bool has_min = false;
  uint64_t least_max = UINT64_MAX;
  bool has_max = false;
  uint64_t greatest_min = 0;
  for (const ir::Constraint* c : constraints) {
    if (c->kind == ConstraintKind::MinLen) {
      has_min = true;
      greatest_min = std::max(greatest_min, c->number);
    } else if (c->kind == ConstraintKind::MaxLen) {
      has_max = true;
      least_max = std::min(least_max, c->number);
    }
  }
  return has_min && has_max && least_max < greatest_min;
}

}  // namespace kestrune::decide
