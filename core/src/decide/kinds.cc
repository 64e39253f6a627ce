// Kind codes of nodes, through refinements and (optionally) back edges.
#include "decide/kinds.h"

namespace kestrune::decide {

using ir::KindCode;
using ir::Node;
using ir::NodeKind;

const Node& through_refinements(const Node& node) {
  const Node* at = &node;
  while (at->is(NodeKind::Refinement)) at = &at->base().get();
  return *at;
}

KindCode kind_code(const Node& node, ir::Oracle& oracle,
                   const std::vector<ir::Definition>* definitions) {
  const Node* at = &through_refinements(node);
  // A chain of back edges is finite: a definition whose body is only a
  // reference to another is refused as not contractive, but stay bounded.
  size_t hops = 0;
  while (definitions != nullptr && at->is(NodeKind::BackEdge) &&
         at->definition() < definitions->size() && hops++ <= definitions->size()) {
    at = &through_refinements((*definitions)[at->definition()]);
  }
  switch (at->kind()) {
    case NodeKind::None: return kind::kNone;
    case NodeKind::Bool: return kind::kBool;
    case NodeKind::Int: return kind::kInt;
    case NodeKind::Float: return kind::kFloat;
    case NodeKind::Str: return kind::kStr;
    case NodeKind::Bytes: return kind::kBytes;
    case NodeKind::Sequence: return at->is_tuple() ? kind::kTuple : kind::kList;
    case NodeKind::Set: return at->is_frozen() ? kind::kFrozenset : kind::kSet;
    case NodeKind::Record: return kind::kDict;
    case NodeKind::Literal: {
      KindCode k = oracle.constant_kind(at->pool_index());
      return k <= kind::kBytes ? k : ir::kNoKind;
    }
    default: return ir::kNoKind;
  }
}

}  // namespace kestrune::decide
