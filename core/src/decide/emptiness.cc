// The driver of structural emptiness: leaves, containers, unions,
// complements, classes and back edges. Intersections and refinements have
// files of their own.
#include "decide/emptiness.h"

#include <algorithm>

#include "ir/container.h"

namespace kestrune::decide {

using ir::Node;
using ir::NodeKind;
using ir::Tri;

namespace {

// An undecided result is always approximate with an empty mask, so a complement over it stays
// undecided.
constexpr Emptiness kUndecided{Verdict::Undecided, true, 0};

// An approximate result carries no regions, because its mask is never read.
Emptiness approximate(Verdict verdict) { return {verdict, true, 0}; }

// A list of components that must all be inhabited (sequence positions,
// required fields): the first empty one empties the whole; an undecided one
// leaves it undecided unless a later one is empty.
template <class Items, class NodeOf>
Emptiness all_required(const Items& items, NodeOf node_of, DecisionContext& context,
                       ExpansionStack& expansions) {
  // Components mapped to null, such as optional fields, are skipped. The loop stops at the first
  // empty component. A list with no components counts as inhabited.
  bool undecided = false;
  for (const auto& item : items) {
    const Node* component = node_of(item);
    if (component == nullptr) continue;
    Verdict v = structural_emptiness(*component, context, expansions).verdict;
    if (v == Verdict::Proved) return approximate(Verdict::Proved);
    if (v == Verdict::Undecided) undecided = true;
  }
  return approximate(undecided ? Verdict::Undecided : Verdict::Refuted);
}

// The result starts exact and empty, and each operand's mask is added to it. A Refuted operand
// outweighs an Undecided one. The loop stops once the result is approximate and not Proved.
Emptiness union_emptiness(const Node& node, DecisionContext& context, ExpansionStack& expansions) {
  Emptiness out{Verdict::Proved, false, 0};
  for (const Node& operand : node.operands()) {
    Emptiness part = structural_emptiness(operand, context, expansions);
    if (part.verdict == Verdict::Refuted) {
      out.verdict = Verdict::Refuted;
    } else if (part.verdict == Verdict::Undecided && out.verdict != Verdict::Refuted) {
      out.verdict = Verdict::Undecided;
    }
    out.mask |= part.mask;
    out.approximate = out.approximate || part.approximate;
    if (out.approximate && out.verdict != Verdict::Proved) break;
  }
  return out;
}

// Only an exact operand can be complemented. The complement's regions are every region outside the
// operand's, so an operand covering every region gives mask 0, which is empty.
Emptiness complement_emptiness(const Node& node, DecisionContext& context,
                               ExpansionStack& expansions) {
  Emptiness inner = structural_emptiness(node.operand().get(), context, expansions);
  if (inner.approximate) return kUndecided;
  RegionMask mask = static_cast<RegionMask>(kEveryRegion & ~inner.mask);
  return {mask == 0 ? Verdict::Proved : Verdict::Refuted, false, mask};
}

Emptiness back_edge_emptiness(const Node& node, DecisionContext& context,
                              ExpansionStack& expansions) {
  uint64_t d = node.definition();
  // A definition already being expanded is read as empty: this is the least fixed point.
  if (std::find(expansions.begin(), expansions.end(), d) != expansions.end()) {
    return approximate(Verdict::Proved);
  }
  if (d >= context.definitions.size()) return kUndecided;
  // The index is pushed only for this expansion and popped afterwards, so sibling branches can
  // unfold the same definition again.
  expansions.push_back(d);
  Emptiness out = structural_emptiness(context.definitions[d], context, expansions);
  expansions.pop_back();
  return out;
}

}  // namespace

Emptiness structural_emptiness(const Node& node, DecisionContext& context,
                               ExpansionStack& expansions) {
  // When the budget or depth is spent, nothing is taken and the step answers undecided.
  StepScope step(context);
  if (!step.ok()) return kUndecided;
  switch (node.kind()) {
    case NodeKind::Placeholder:
      return kUndecided;
    case NodeKind::Nothing:
      return {Verdict::Proved, false, 0};
    case NodeKind::Anything:
    case NodeKind::None:
    case NodeKind::Bool:
    case NodeKind::Int:
    case NodeKind::Float:
    case NodeKind::Str:
    case NodeKind::Bytes:
      return {Verdict::Refuted, false, scalar_regions(node.kind())};
    case NodeKind::Literal:
      // A constant unequal to itself admits nothing; one equal to itself admits itself.
      switch (context.oracle.constants_differ(node.pool_index(), node.pool_index())) {
        case Tri::No: return approximate(Verdict::Refuted);
        case Tri::Yes: return approximate(Verdict::Proved);
        default: return kUndecided;
      }
    case NodeKind::Sequence:
      // Only the prefix positions are required here. With none, the sequence counts as inhabited.
      if (node.prefix().empty()) return approximate(Verdict::Refuted);
      return all_required(node.prefix(), [](const Node& n) { return &n; }, context, expansions);
    case NodeKind::Set:
      return approximate(Verdict::Refuted);
    case NodeKind::Container:
      // An empty one, a pattern, or for type[C] the class C, when it answers
      // subclass tests plainly.
      if (ir::form_of(node) != ir::ContainerForm::Type) return approximate(Verdict::Refuted);
      // type[C] has the member C only when the oracle says C answers subclass tests plainly.
      return approximate(context.oracle.plain_class(node.items()[0]) == Tri::Yes
                             ? Verdict::Refuted
                             : Verdict::Undecided);
    case NodeKind::Record:
    case NodeKind::Object:
      return all_required(
          node.fields(), [](const ir::Field& f) { return f.required ? &f.node : nullptr; },
          context, expansions);
    case NodeKind::Union:
      return union_emptiness(node, context, expansions);
    case NodeKind::Intersection:
      return meet_emptiness(node, context, expansions);
    case NodeKind::Complement:
      return complement_emptiness(node, context, expansions);
    case NodeKind::Instance:
      return approximate(context.oracle.plain_class(node) == Tri::Yes ? Verdict::Refuted
                                                                      : Verdict::Undecided);
    case NodeKind::Refinement:
      if (node.constraints().empty()) {
        // A refinement without constraints is its base.
        return structural_emptiness(node.base().get(), context, expansions);
      }
      return refinement_emptiness(node, context, expansions);
    case NodeKind::BackEdge:
      return back_edge_emptiness(node, context, expansions);
  }
  // Kinds that no case returns for end up undecided.
  return kUndecided;
}

Verdict emptiness_verdict(const Node& node, DecisionContext& context) {
  // Each call starts with an empty stack, so no earlier expansion counts as empty.
  ExpansionStack expansions;
  return structural_emptiness(node, context, expansions).verdict;
}

}  // namespace kestrune::decide
