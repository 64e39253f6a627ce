// Reasons for a refutation when the shapes of s and t did not settle the
// inclusion: the empty collection that a non-empty refinement refuses, whole
// regions of s that t's kind cannot hold, built-in kinds that a class does
// not derive from, atoms that share no value, and a length bound on every
// str or bytes. Each reason only needs s
// to have a member, which the driver confirms.
#include "decide/inclusion_steps.h"
#include "decide/kinds.h"
#include "decide/refinement_view.h"
#include "decide/region.h"
#include "ir/atoms.h"
#include "ir/region_mask.h"

namespace kestrune::decide {

using ir::ConstraintKind;
using ir::KindCode;
using ir::Node;
using ir::NodeKind;
using ir::Tri;

namespace {

bool requires_non_empty(const Node& t) {
  RefinementView view = view_refinement(t);
  for (const ir::Constraint* c : view.constraints) {
    if (c->kind == ConstraintKind::MinLen && c->number > 0) return true;
  }
  return false;
}

// s admits the empty list, tuple, set or frozenset.
bool admits_empty_collection(const Node& s) {
  return (s.is(NodeKind::Sequence) && s.prefix().empty()) || s.is(NodeKind::Set);
}

// The regions no value of a kind lies in.
RegionMask regions_outside(KindCode k) {
  switch (k) {
    case kind::kNone: return kEveryRegion & ~kRegionNone;
    case kind::kBool: return kEveryRegion & ~kRegionBool;
    case kind::kInt: return kEveryRegion & ~(kRegionBool | kRegionInt);
    case kind::kFloat: return kEveryRegion & ~kRegionFloat;
    case kind::kStr: return kEveryRegion & ~kRegionStr;
    case kind::kBytes: return kEveryRegion & ~kRegionBytes;
    default: return kEveryRegion & ~kRegionOther;
  }
}

// s is not-K for a built-in kind K: it holds every value of the other
// built-in types, so one of them that is not a subclass of t's class refutes.
bool complement_escapes_class(const Node& s, const Node& t, ir::Oracle& oracle) {
  if (!s.is(NodeKind::Complement)) return false;
  KindCode excluded = kind_code(s.operand().get(), oracle);
  if (excluded == ir::kNoKind) return false;
  for (KindCode k = kind::kBool; k <= kind::kDict; ++k) {
    if (k == excluded) continue;
    // bool values are ints: not-int holds no bool.
    if (excluded == kind::kInt && k == kind::kBool) continue;
    if (oracle.kind_is_subclass(k, t.pool_index()) == Tri::No) return true;
  }
  return false;
}

// s every str (or every bytes) and t a refinement of that kind bounding the
// length: the empty value is outside a positive least length, and a value
// one past a greatest length is outside that.
bool length_escapes(const Node& s, const Node& t) {
  if (!s.is(NodeKind::Str) && !s.is(NodeKind::Bytes)) return false;
  if (!t.is(NodeKind::Refinement)) return false;
  RefinementView view = view_refinement(t);
  if (!view.base->is(s.kind())) return false;
  for (const ir::Constraint* c : view.constraints) {
    if (c->kind == ConstraintKind::MaxLen) return true;
    if (c->kind == ConstraintKind::MinLen && c->number > 0) return true;
  }
  return false;
}

}  // namespace

Outcome refutation_search(const Node& s, const Node& t, DecisionContext& context) {
  ir::Oracle& oracle = context.oracle;
  if (t.is(NodeKind::Refinement) && requires_non_empty(t) && admits_empty_collection(s)) {
    return Outcome::Refute;
  }
  RegionSummary rs = region_summary(s);
  if (rs.exact) {
    KindCode k = kind_code(t, oracle);
    if (k != ir::kNoKind && (rs.mask & regions_outside(k)) != 0) return Outcome::Refute;
  }
  if (t.is(NodeKind::Instance) && complement_escapes_class(s, t, oracle)) return Outcome::Refute;
  if (ir::atoms_disjoint(s, t, oracle)) return Outcome::Refute;
  if (length_escapes(s, t)) return Outcome::Refute;
  return Outcome::Undecided;
}

}  // namespace kestrune::decide
