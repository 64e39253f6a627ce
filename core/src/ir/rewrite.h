// Rewriting the numbered leaves of a term: `rewrite_leaves`.
//
// A `LeafMap` says what becomes of pool indices (literals, instances and the
// pool-backed constraints) and of references (back edges, placeholders).
// `rewrite_leaves` rebuilds only the nodes above a changed leaf and returns
// nullopt when nothing changed, so untouched subtrees stay shared. Changed
// lists are re-interned with their positions kept, except union and
// intersection operands, which are re-sorted and deduplicated (renumbered
// leaves may sort differently); no other lattice law is applied.
// Relocation, pruning of definitions and placeholder substitution are all
// instances of it.
#pragma once

#include <cstdint>
#include <optional>

#include "ir/node.h"

namespace kestrune::ir {

class LeafMap {
 public:
  virtual ~LeafMap() = default;
  // The new pool index of a pool entry (return `index` to keep it).
  virtual uint64_t pool_index(uint64_t index) const = 0;
  // The replacement of a BackEdge or Placeholder node, or nullopt to keep it.
  virtual std::optional<Node> reference(const Node& node) const = 0;
};

std::optional<Node> rewrite_leaves(const Node& node, const LeafMap& map);

}  // namespace kestrune::ir
