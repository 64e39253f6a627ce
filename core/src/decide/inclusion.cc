// The driver of structural inclusion: identity, regions, structural
// equality and assumptions, literal sets, then the shapes of s and t; an
// undecided shape falls back on the emptiness of s, and a refutation is only
// answered once s is known to have a member.
#include "decide/inclusion.h"

#include <algorithm>

#include "decide/descriptor_fallback.h"
#include "decide/emptiness.h"
#include "decide/inclusion_steps.h"
#include "decide/kinds.h"
#include "decide/region.h"
#include "ir/compare.h"
#include "ir/container.h"
#include "ir/literal_set.h"
#include "ir/atoms.h"
#include "ir/lattice.h"
#include "ir/region_mask.h"

namespace kestrune::decide {

using ir::Node;
using ir::NodeKind;
using ir::Tri;

namespace {


// Both sides literal sets: an s literal is covered by the same constant in t,
// or by being unequal to itself (it then admits nothing). Uncovered literals
// that t's constants are all different from refute.
Outcome literal_sets(const Node& s, const Node& t, ir::Oracle& oracle) {
  std::vector<uint64_t> ss;
  std::vector<uint64_t> ts;
  if (!ir::literal_set(s, ss) || !ir::literal_set(t, ts)) return Outcome::Undecided;
  // Operands are in canonical order, which for literals is pool order.
  std::sort(ts.begin(), ts.end());
  std::vector<uint64_t> uncovered;
  bool incomplete = false;
  for (uint64_t k : ss) {
    if (std::binary_search(ts.begin(), ts.end(), k)) continue;
    switch (oracle.constants_differ(k, k)) {
      case Tri::Yes: continue;
      case Tri::No: uncovered.push_back(k); break;
      default: incomplete = true; break;
    }
  }
  if (uncovered.empty()) return incomplete ? Outcome::Undecided : Outcome::Proved;
  if (oracle.literals_disjoint(uncovered, ts) == Tri::Yes) return Outcome::Refute;
  return Outcome::Undecided;
}

// A literal subject is tested as a value: its own constant is a member of s,
// so a constant outside t refutes; a constant inside t proves when the
// literal admits that one value only (for a float, zero also admits -0.0).
Outcome literal_subject(const Node& s, const Node& t, ir::Oracle& oracle) {
  uint64_t k = s.pool_index();
  Tri differs = oracle.constants_differ(k, k);
  if (differs == Tri::Yes) return Outcome::Proved;
  if (differs != Tri::No) return Outcome::Undecided;
  Tri member = oracle.leaf_included(s, t);
  if (member == Tri::No) return Outcome::Refuted;
  if (member != Tri::Yes) return Outcome::Undecided;
  if (oracle.constant_kind(k) == kind::kFloat) {
    ir::LeafValue value = oracle.literal_value(k);
    if (value.tag != ir::LeafValue::Float || value.floating == 0.0) return Outcome::Undecided;
  }
  return Outcome::Proved;
}

// Every member of a node is hashable: scalars, literals of built-in scalar
// types, frozensets and tuples of hashable items.
bool members_hashable(const Node& n, ir::Oracle& oracle) {
  switch (n.kind()) {
    case NodeKind::Nothing:
    case NodeKind::None:
    case NodeKind::Bool:
    case NodeKind::Int:
    case NodeKind::Float:
    case NodeKind::Str:
    case NodeKind::Bytes:
      return true;
    case NodeKind::Literal:
      return oracle.constant_kind(n.pool_index()) <= kind::kBytes;
    case NodeKind::Set:
      return n.is_frozen();
    case NodeKind::Sequence:
      if (!n.is_tuple()) return false;
      for (const Node& item : n.prefix()) {
        if (!members_hashable(item, oracle)) return false;
      }
      return !n.tail() || members_hashable(n.tail().get(), oracle);
    case NodeKind::Refinement:
      return members_hashable(n.base().get(), oracle);
    case NodeKind::Union:
      return std::all_of(n.operands().begin(), n.operands().end(),
                         [&oracle](const Node& o) { return members_hashable(o, oracle); });
    case NodeKind::Intersection:
      return std::any_of(n.operands().begin(), n.operands().end(),
                         [&oracle](const Node& o) { return members_hashable(o, oracle); });
    default:
      return false;
  }
}

// Sets of the same kind compare their elements. An element outside t's
// element refutes only when it can be put in a set (it is hashable).
Outcome set_inclusion(const Node& s, const Node& t, const InclusionCall& include) {
  Verdict v = include(s.element().get(), t.element().get());
  if (v == Verdict::Refuted) {
    return members_hashable(s.element().get(), include.context.oracle) ? Outcome::Refute
                                                                       : Outcome::Undecided;
  }
  return outcome_of(v);
}

// An operand refuted within t that is within every other operand is s
// itself, so s is refuted too; an inclusion that rested on a pair still
// under proof does not count.
bool operand_is_whole(const Node& s, const Node& operand, const InclusionCall& include) {
  uint64_t hits = include.context.assumption_hits;
  for (const Node& other : s.operands()) {
    if (&other == &operand) continue;
    if (include(operand, other) != Verdict::Proved) return false;
  }
  return include.context.assumption_hits == hits;
}

// s an intersection: one operand of s within t, or s within one operand of a
// union t, proves; an operand that is all of s and not within t refutes. A
// class with required attributes is refuted by a class it does not derive
// from, or by kinds its instances cannot have.
Outcome subject_intersection(const Node& s, const Node& t, const InclusionCall& include) {
  const Node* refuted = nullptr;
  for (const Node& operand : s.operands()) {
    Verdict v = include(operand, t);
    if (v == Verdict::Proved) return Outcome::Proved;
    if (v == Verdict::Refuted && refuted == nullptr) refuted = &operand;
  }
  if (refuted != nullptr && operand_is_whole(s, *refuted, include)) return Outcome::Refuted;
  if (t.is(NodeKind::Union)) {
    for (const Node& operand : t.operands()) {
      if (include(s, operand) == Verdict::Proved) return Outcome::Proved;
    }
  }
  const ir::NodeList& ops = s.operands();
  if (ops.size() != 2) return Outcome::Undecided;
  const Node* instance = nullptr;
  if (ops[0].is(NodeKind::Instance) && ops[1].is(NodeKind::Object)) instance = &ops[0];
  if (ops[1].is(NodeKind::Instance) && ops[0].is(NodeKind::Object)) instance = &ops[1];
  if (instance == nullptr) return Outcome::Undecided;
  DecisionContext& context = include.context;
  ir::Oracle& oracle = context.oracle;
  if (t.is(NodeKind::Instance) && oracle.leaf_included(*instance, t) == Tri::No) {
    return Outcome::Refute;
  }
  auto kind_excluded = [&](const Node& candidate) {
    ir::KindCode k = kind_code(candidate, oracle, &context.definitions);
    return k != ir::kNoKind &&
           oracle.class_derives_kind(instance->pool_index(), k) == Tri::No;
  };
  if (t.is(NodeKind::Union)) {
    if (std::all_of(t.operands().begin(), t.operands().end(), kind_excluded)) return Outcome::Refute;
  } else if (kind_excluded(t)) {
    return Outcome::Refute;
  }
  return Outcome::Undecided;
}

// t a complement of u.
Outcome complement_candidate(const Node& s, const Node& t, const InclusionCall& include) {
  DecisionContext& context = include.context;
  const Node& u = t.operand().get();
  // not v within not u exactly when u within v; a member of u outside v is a
  // member of s outside t.
  if (s.is(NodeKind::Complement)) return outcome_of(include(u, s.operand().get()));
  if (ir::atoms_disjoint(s, u, context.oracle)) return Outcome::Proved;
  Node both = ir::meet({s, u}, context.definitions);
  if (emptiness_verdict(both, context) == Verdict::Proved) return Outcome::Proved;
  uint64_t hits = context.assumption_hits;
  if (include(s, u) != Verdict::Proved) return Outcome::Undecided;
  // s within u and within its complement: s is empty. A member of s refutes,
  // unless the proof of s within u rested on a pair still under proof.
  Verdict empty = emptiness_verdict(s, context);
  if (empty == Verdict::Proved) return Outcome::Proved;
  if (empty == Verdict::Refuted && context.assumption_hits == hits) return Outcome::Refuted;
  return Outcome::Undecided;
}

Outcome candidate_back_edge(const Node& s, const Node& t, const InclusionCall& include) {
  include.assumptions.emplace_back(s, t);
  Verdict v = include(s, include.context.definitions[t.definition()]);
  include.assumptions.pop_back();
  return outcome_of(v);
}

bool on_assumption_stack(const Node& s, const Node& t, const AssumptionStack& assumptions) {
  for (const auto& [a, b] : assumptions) {
    if (ir::nodes_equal(a, s) && ir::nodes_equal(b, t)) return true;
  }
  return false;
}

bool has_constraint(const Node& refinement, ir::ConstraintKind kind) {
  return std::any_of(refinement.constraints().begin(), refinement.constraints().end(),
                     [kind](const ir::Constraint& c) { return c.kind == kind; });
}

// Both refine one scalar kind, and a pattern, a divisor or a float bound is
// involved: what the constraint-by-constraint comparison leaves open and
// the descriptors' languages and number sets settle. Lengths and int bounds
// alone are not worth the automata.
bool scalar_refinements(const Node& s, const Node& t) {
  const Node& bs = s.base().get();
  if (!bs.is(t.base().get().kind())) return false;
  if (bs.is(NodeKind::Float)) return true;
  if (!bs.is(NodeKind::Str) && !bs.is(NodeKind::Bytes) && !bs.is(NodeKind::Int)) return false;
  for (const Node* r : {&s, &t}) {
    if (has_constraint(*r, ir::ConstraintKind::Regex) ||
        has_constraint(*r, ir::ConstraintKind::MultipleOf)) {
      return true;
    }
  }
  return false;
}

Outcome by_shape(const Node& s, const Node& t, const InclusionCall& include) {
  DecisionContext& context = include.context;
  const size_t definitions = context.definitions.size();
  if (s.is(NodeKind::Literal)) {
    Outcome o = literal_subject(s, t, context.oracle);
    if (o != Outcome::Undecided) return o;
  }
  if (s.is(NodeKind::Instance) && !t.is(NodeKind::Union)) {
    Outcome o = class_subject(s, t, context.oracle);
    if (o != Outcome::Undecided) return o;
  }
  if (s.is(NodeKind::Union)) {
    AllOf all;
    for (const Node& operand : s.operands()) {
      Verdict v = include(operand, t);
      if (v == Verdict::Refuted) return Outcome::Refuted;
      all.add(outcome_of(v));
    }
    return all.result();
  }
  if (t.is(NodeKind::Intersection)) {
    AllOf all;
    for (const Node& operand : t.operands()) {
      Verdict v = include(s, operand);
      if (v == Verdict::Refuted) return Outcome::Refuted;
      all.add(outcome_of(v));
    }
    return all.result();
  }
  if (s.is(NodeKind::Intersection)) return subject_intersection(s, t, include);
  if (s.is(NodeKind::Container) && t.is(NodeKind::Union)) {
    Outcome o = container_inclusion(s, t, include);
    if (o != Outcome::Undecided) return o;
  }
  if (t.is(NodeKind::Union)) return union_inclusion(s, t, include);
  if (s.is(NodeKind::Refinement) && s.constraints().empty()) {
    return outcome_of(include(s.base().get(), t));
  }
  if (t.is(NodeKind::Refinement) && t.constraints().empty()) {
    return outcome_of(include(s, t.base().get()));
  }
  if (s.is(NodeKind::BackEdge) && s.definition() < definitions) {
    return outcome_of(unfold_subject(s, t, include));
  }
  // Before a refined s is judged by its base alone: a candidate reference
  // may unfold to a union holding s itself.
  if (t.is(NodeKind::BackEdge) && t.definition() < definitions) {
    return candidate_back_edge(s, t, include);
  }
  if (s.is(NodeKind::Refinement) && !t.is(NodeKind::Refinement)) {
    if (include(s.base().get(), t) == Verdict::Proved) return Outcome::Proved;
    return refutation_search(s, t, context);
  }
  if (s.is(NodeKind::Container) || t.is(NodeKind::Container)) {
    Outcome o = container_inclusion(s, t, include);
    if (o != Outcome::Undecided) return o;
    return refutation_search(s, t, context);
  }
  switch (t.kind()) {
    case NodeKind::Sequence:
      if (s.is(NodeKind::Sequence) && s.is_tuple() == t.is_tuple()) {
        return sequence_inclusion(s, t, include);
      }
      break;
    case NodeKind::Set:
      if (s.is(NodeKind::Set) && s.is_frozen() == t.is_frozen()) return set_inclusion(s, t, include);
      break;
    case NodeKind::Record:
      if (s.is(NodeKind::Record)) return record_inclusion(s, t, include);
      break;
    case NodeKind::Object:
      if (s.is(NodeKind::Object)) return object_inclusion(s, t, include);
      break;
    case NodeKind::Refinement:
      if (s.is(NodeKind::Refinement)) {
        Outcome o = refinement_inclusion(s, t, include);
        if (o == Outcome::Undecided && scalar_refinements(s, t)) {
          // Patterns, divisors and bounds constraint by constraint decide
          // little; the two sets themselves (languages, number sets) do.
          o = outcome_of(descriptor_inclusion(s, t, context));
        }
        return o == Outcome::Undecided ? refutation_search(s, t, context) : o;
      }
      break;
    case NodeKind::Complement:
      return complement_candidate(s, t, include);
    default:
      break;
  }
  return refutation_search(s, t, context);
}

Outcome steps(const Node& s, const Node& t, const InclusionCall& include) {
  RegionSummary rs = region_summary(s);
  RegionSummary rt = region_summary(t);
  if (rs.exact && rt.exact) {
    return (rs.mask & ~rt.mask) == 0 ? Outcome::Proved : Outcome::Refute;
  }
  if (ir::nodes_equal(s, t)) return Outcome::Proved;
  if (on_assumption_stack(s, t, include.assumptions)) {
    ++include.context.assumption_hits;
    return Outcome::Proved;
  }
  Outcome literals = literal_sets(s, t, include.context.oracle);
  if (literals != Outcome::Undecided) return literals;
  if (rt.exact && rt.mask == kEveryRegion) return Outcome::Proved;
  return by_shape(s, t, include);
}

bool surely_inhabited(const Node& s) {
  switch (s.kind()) {
    case NodeKind::Anything:
    case NodeKind::None:
    case NodeKind::Bool:
    case NodeKind::Int:
    case NodeKind::Float:
    case NodeKind::Str:
    case NodeKind::Bytes:
    case NodeKind::Set:
      return true;
    case NodeKind::Container:  // an empty one or a pattern; type[C] is asked
      return ir::form_of(s) != ir::ContainerForm::Type;
    case NodeKind::Sequence:
      return s.prefix().empty();
    case NodeKind::Record:
      return std::none_of(s.fields().begin(), s.fields().end(),
                          [](const ir::Field& f) { return f.required != 0; });
    case NodeKind::Union:
      return std::any_of(s.operands().begin(), s.operands().end(), surely_inhabited);
    default:
      return false;
  }
}

// A refutation stands once s has a member; an empty s is included in
// everything.
Verdict confirm_refutation(const Node& s, DecisionContext& context) {
  if (surely_inhabited(s)) return Verdict::Refuted;
  return emptiness_verdict(s, context);
}

// The shapes did not settle it: an empty s is included, and so is any s in a
// t that holds every value.
Verdict emptiness_fallback(const Node& s, const Node& t, DecisionContext& context) {
  if (emptiness_verdict(s, context) == Verdict::Proved) return Verdict::Proved;
  RegionSummary rt = region_summary(t);
  if (rt.exact && rt.mask == kEveryRegion) return Verdict::Proved;
  if (t.is(NodeKind::Union)) {
    RegionMask covered = 0;
    for (const Node& operand : t.operands()) {
      RegionSummary part = region_summary(operand);
      if (part.exact) covered |= part.mask;
    }
    if (covered == kEveryRegion) return Verdict::Proved;
  }
  return Verdict::Undecided;
}

}  // namespace

Outcome class_subject(const Node& s, const Node& t, ir::Oracle& oracle) {
  switch (oracle.leaf_included(s, t)) {
    case Tri::Yes: return Outcome::Proved;
    case Tri::No: return Outcome::Refute;
    default: return Outcome::Undecided;
  }
}

Verdict unfold_subject(const Node& s, const Node& t, const InclusionCall& include) {
  include.assumptions.emplace_back(s, t);
  Verdict v = include(include.context.definitions[s.definition()], t);
  include.assumptions.pop_back();
  return v;
}

Verdict structural_inclusion(const Node& s, const Node& t, DecisionContext& context,
                             AssumptionStack& assumptions) {
  if (&s == &t) return Verdict::Proved;
  StepScope step(context);
  if (!step.ok()) return Verdict::Undecided;
  InclusionCall include{context, assumptions};
  switch (steps(s, t, include)) {
    case Outcome::Proved: return Verdict::Proved;
    case Outcome::Refuted: return Verdict::Refuted;
    case Outcome::Refute: return confirm_refutation(s, context);
    case Outcome::Undecided: break;
  }
  return emptiness_fallback(s, t, context);
}

}  // namespace kestrune::decide
