// The lattice constructors: `join`, `meet` and `complement`.
//
// Join and meet flatten one level of their own kind, absorb or drop the
// bounds, sort in canonical order, deduplicate, and apply excluded middle
// (join) or non-contradiction (meet) to eligible terms, judged with the
// NullOracle. Complement removes double negation and swaps the bounds.
#include "ir/compare.h"
#include "ir/intern.h"
#include "ir/lattice.h"
#include "ir/middle_law.h"

namespace kestrune::ir {

namespace {

// The shared body of join and meet. `own` is the kind being built (flattened),
// `identity` the bound that is dropped, `absorbing` the bound that wins.
Node combine(std::vector<Node>& operands, const std::vector<Definition>& definitions, NodeKind own,
             NodeKind identity, NodeKind absorbing) {
  // An operand in normal form is its own join (meet); a lone identity bound
  // still goes the long way, which clears its spelled_any flag.
  if (operands.size() == 1 && !operands[0].is(identity)) return std::move(operands[0]);
  NodeBuffer buffer;
  for (Node& operand : operands) {
    NodeKind kind = operand.kind();
    if (kind == identity) continue;
    if (kind == absorbing) return std::move(operand);
    if (kind == own) {
      for (const Node& inner : operand.operands()) buffer->push_back(inner);
    } else {
      buffer->push_back(std::move(operand));
    }
  }
  sort_unique(*buffer);
  if (buffer->size() >= 2) {
    NullOracle oracle;
    if (eligible_for_middle_law(*buffer, oracle, definitions)) {
      return absorbing == NodeKind::Anything ? Node::anything() : Node::nothing();
    }
  }
  if (buffer->empty()) {
    return identity == NodeKind::Anything ? Node::anything() : Node::nothing();
  }
  if (buffer->size() == 1) return std::move((*buffer)[0]);
  NodeList list = intern_nodes(*buffer);
  return own == NodeKind::Union ? Node::union_of(std::move(list))
                                : Node::intersection_of(std::move(list));
}

}  // namespace

Node join(std::vector<Node> operands, const std::vector<Definition>& definitions) {
  return combine(operands, definitions, NodeKind::Union, NodeKind::Nothing, NodeKind::Anything);
}

Node meet(std::vector<Node> operands, const std::vector<Definition>& definitions) {
  return combine(operands, definitions, NodeKind::Intersection, NodeKind::Anything,
                 NodeKind::Nothing);
}

Node complement(Node node) {
  switch (node.kind()) {
    case NodeKind::Anything:
      return Node::nothing();
    case NodeKind::Nothing:
      return Node::anything();
    case NodeKind::Complement:
      // Copying the operand only raises counts; moving it out of a shared
      // allocation would race with another thread's cache lookup.
      return node.operand().get();
    default:
      return Node::complement_of(intern_node(std::move(node)));
  }
}

}  // namespace kestrune::ir
