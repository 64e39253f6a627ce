// The size measures of terms, each shared subterm measured once:
// `TermMeasures`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "ir/node.h"

namespace kestrune::ir {

// The walks that remember the nodes they passed by address (to pass a
// shared subtree once) start remembering after this many visits: a small
// term is walked per occurrence, without the cost of a map.
constexpr size_t kRememberAfter = 512;

// Whether `node` is of a kind that has children (for_each_child).
inline bool has_children(const Node& node) {
  switch (node.kind()) {
    case NodeKind::Sequence:
    case NodeKind::Set:
    case NodeKind::Record:
    case NodeKind::Union:
    case NodeKind::Intersection:
    case NodeKind::Complement:
    case NodeKind::Object:
    case NodeKind::Refinement:
    case NodeKind::Container:
      return true;
    default:
      return false;
  }
}

// Measures terms, remembering the measures of every node with children it
// walked, so that the terms of one schema (its root and definitions) cost
// the number of their distinct nodes however often those are shared. The
// terms measured must stay alive and unchanged while it is used.
class TermMeasures {
 public:
  struct Measures {
    uint64_t depth;    // 1 for a node without children
    uint64_t nodes;    // per occurrence, a refinement 1 + its constraints; saturating
    bool unresolved;   // holds a placeholder not active on this thread
  };

  Measures of(const Node& node);

 private:
  std::unordered_map<const Node*, Measures> memo_;
};

}  // namespace kestrune::ir
