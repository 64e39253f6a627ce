// s within a union t: within one operand; a fixed sequence split across
// several sequence operands position by position; the emptiness of s when
// every operand is disjoint from it; then a back edge, a refinement or a
// class of s answered as a whole.
#include <span>

#include "decide/emptiness.h"
#include "decide/inclusion_steps.h"
#include "ir/compare.h"
#include "ir/atoms.h"
#include "ir/intern.h"
#include "ir/lattice.h"

namespace kestrune::decide {

using ir::Node;
using ir::NodeKind;

namespace {

// Product decomposition: s (a fixed sequence) lies in the union of the
// candidates when, with T the first of them, every piece of s outside T (s
// with one position narrowed to the part outside T's position) lies in the
// remaining candidates. A position of s that is empty empties s.
bool covered_by_products(const Node& piece, std::span<const Node* const> candidates,
                         const InclusionCall& include) {
  DecisionContext& context = include.context;
  if (!context.budget.take()) return false;
  const ir::NodeList& items = piece.prefix();
  for (const Node& item : items) {
    if (emptiness_verdict(item, context) == Verdict::Proved) return true;
  }
  if (candidates.empty()) return false;
  const Node& first = *candidates.front();
  for (size_t b = 0; b < items.size(); ++b) {
    const Node& outer = first.prefix()[b];
    if (include(items[b], outer) == Verdict::Proved) continue;
    std::vector<Node> narrowed_items(items.begin(), items.end());
    narrowed_items[b] = ir::meet({items[b], ir::complement(outer)}, context.definitions);
    Node narrowed = Node::sequence(piece.is_tuple(), ir::intern_nodes(narrowed_items), {});
    if (!covered_by_products(narrowed, candidates.subspan(1), include)) return false;
  }
  return true;
}

bool fixed_sequence_covered(const Node& s, const Node& t, const InclusionCall& include) {
  std::vector<const Node*> candidates;
  for (const Node& operand : t.operands()) {
    if (operand.is(NodeKind::Sequence) && operand.is_tuple() == s.is_tuple() && !operand.tail() &&
        operand.prefix().size() == s.prefix().size()) {
      candidates.push_back(&operand);
    }
  }
  if (candidates.empty()) return false;
  return covered_by_products(s, candidates, include);
}

// No value of s is in any operand of t.
bool disjoint_from_every_operand(const Node& s, const Node& t, DecisionContext& context) {
  for (const Node& operand : t.operands()) {
    if (ir::atoms_disjoint(s, operand, context.oracle)) continue;
    Node both = ir::meet({s, operand}, context.definitions);
    if (emptiness_verdict(both, context) != Verdict::Proved) return false;
  }
  return true;
}

}  // namespace

Outcome union_inclusion(const Node& s, const Node& t, const InclusionCall& include) {
  DecisionContext& context = include.context;
  for (const Node& operand : t.operands()) {
    if (ir::nodes_equal(s, operand)) return Outcome::Proved;
  }
  bool some_refuted = false;
  for (const Node& operand : t.operands()) {
    Verdict v = include(s, operand);
    if (v == Verdict::Proved) return Outcome::Proved;
    if (v == Verdict::Refuted) some_refuted = true;
  }
  if (s.is(NodeKind::Sequence) && !s.tail() && fixed_sequence_covered(s, t, include)) {
    return Outcome::Proved;
  }
  if (some_refuted && disjoint_from_every_operand(s, t, context)) {
    // s within a union of sets disjoint from it: s must be empty.
    return outcome_of(emptiness_verdict(s, context));
  }
  if (s.is(NodeKind::BackEdge) && s.definition() < context.definitions.size()) {
    return outcome_of(unfold_subject(s, t, include));
  }
  if (s.is(NodeKind::Refinement) && include(s.base().get(), t) == Verdict::Proved) {
    return Outcome::Proved;
  }
  if (s.is(NodeKind::Instance)) return class_subject(s, t, context.oracle);
  return Outcome::Undecided;
}

}  // namespace kestrune::decide
