// The size measures of a term: `schema_depth`, `schema_node_count` and
// `holds_unresolved_placeholder`.
//
// Each is one walk with an explicit stack over child enumeration (a BackEdge
// has no children, so recursion adds nothing); a subtree shared by several
// parents is walked once per occurrence.
#include <limits>
#include <vector>

#include "ir/finalise.h"

namespace kestrune::ir {

uint64_t schema_depth(const Node& node) {
  struct Entry {
    const Node* node;
    uint64_t depth;
  };
  std::vector<Entry> stack{{&node, 1}};
  uint64_t deepest = 0;
  while (!stack.empty()) {
    Entry at = stack.back();
    stack.pop_back();
    if (at.depth > deepest) deepest = at.depth;
    for_each_child(*at.node, [&stack, &at](const Node& child) {
      stack.push_back({&child, at.depth + 1});
    });
  }
  return deepest;
}

uint64_t schema_node_count(const Node& node) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  std::vector<const Node*> stack{&node};
  uint64_t count = 0;
  while (!stack.empty()) {
    const Node* at = stack.back();
    stack.pop_back();
    uint64_t own = 1;
    if (at->is(NodeKind::Refinement)) own += at->constraints().size();
    count = count > kMax - own ? kMax : count + own;
    for_each_child(*at, [&stack](const Node& child) { stack.push_back(&child); });
  }
  return count;
}

bool holds_unresolved_placeholder(const Node& node) {
  std::vector<const Node*> stack{&node};
  while (!stack.empty()) {
    const Node* at = stack.back();
    stack.pop_back();
    if (at->is(NodeKind::Placeholder) && !placeholder_active(at->placeholder_id())) return true;
    for_each_child(*at, [&stack](const Node& child) { stack.push_back(&child); });
  }
  return false;
}

}  // namespace kestrune::ir
