// The size measures of a term: `TermMeasures`, and `schema_depth`,
// `schema_node_count` and `holds_unresolved_placeholder` over one term.
//
// A subtree shared by several parents (one allocation reached along several
// paths, as combining a validator with itself makes) counts once per
// occurrence, but is walked once: the measures of each node with children
// are remembered by its address, which is the same on every path through a
// shared allocation (a term of a few hundred occurrences is walked per
// occurrence, without the map). The walks keep an explicit stack (a BackEdge
// has no children, so recursion adds nothing).
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "ir/finalise.h"
#include "ir/measures.h"

namespace kestrune::ir {

namespace {

constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }

// The node itself, without its children.
TermMeasures::Measures own_measures(const Node& node) {
  uint64_t nodes = 1;
  if (node.is(NodeKind::Refinement)) nodes += node.constraints().size();
  const bool unresolved =
      node.is(NodeKind::Placeholder) && !placeholder_active(node.placeholder_id());
  return {1, nodes, unresolved};
}

// The measures of `top` by a walk of every occurrence, or nullopt when that
// passes kRememberAfter visits.
std::optional<TermMeasures::Measures> measures_per_occurrence(const Node& top) {
  struct Entry {
    const Node* node;
    uint64_t depth;
  };
  std::vector<Entry> stack{{&top, 1}};
  TermMeasures::Measures measures{0, 0, false};
  for (size_t visits = 0; !stack.empty(); ++visits) {
    if (visits == kRememberAfter) return std::nullopt;
    const Entry at = stack.back();
    stack.pop_back();
    const TermMeasures::Measures own = own_measures(*at.node);
    measures.depth = std::max(measures.depth, at.depth);
    measures.nodes = saturating_add(measures.nodes, own.nodes);
    measures.unresolved = measures.unresolved || own.unresolved;
    for_each_child(*at.node, [&stack, &at](const Node& child) {
      stack.push_back({&child, at.depth + 1});
    });
  }
  return measures;
}

}  // namespace

TermMeasures::Measures TermMeasures::of(const Node& top) {
  if (!has_children(top)) return own_measures(top);
  if (auto known = memo_.find(&top); known != memo_.end()) return known->second;
  if (std::optional<Measures> small = measures_per_occurrence(top)) return *small;
  struct Entry {
    const Node* node;
    bool expanded;  // its children are pushed above it, or measured already
  };
  std::vector<Entry> stack{{&top, false}};
  while (!stack.empty()) {
    Entry& at = stack.back();
    const Node* node = at.node;
    if (!at.expanded) {
      if (memo_.contains(node)) {
        stack.pop_back();
        continue;
      }
      at.expanded = true;  // `at` is not used past the pushes below
      for_each_child(*node, [this, &stack](const Node& child) {
        if (has_children(child) && !memo_.contains(&child)) stack.push_back({&child, false});
      });
      continue;
    }
    stack.pop_back();
    Measures measures = own_measures(*node);
    for_each_child(*node, [this, &measures](const Node& child) {
      const Measures below = has_children(child) ? memo_.at(&child) : own_measures(child);
      measures.depth = std::max(measures.depth, below.depth + 1);
      measures.nodes = saturating_add(measures.nodes, below.nodes);
      measures.unresolved = measures.unresolved || below.unresolved;
    });
    memo_.emplace(node, measures);
  }
  return memo_.at(&top);
}

uint64_t schema_depth(const Node& node) { return TermMeasures().of(node).depth; }

uint64_t schema_node_count(const Node& node) { return TermMeasures().of(node).nodes; }

bool holds_unresolved_placeholder(const Node& node) { return TermMeasures().of(node).unresolved; }

}  // namespace kestrune::ir
