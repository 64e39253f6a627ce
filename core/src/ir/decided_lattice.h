// Join and meet that also fold what the NullOracle can decide.
#pragma once

#include <vector>
#include "ir/node.h"

namespace kestrune::ir {

// Sorts and deduplicates the operands, then folds: the join of nothing is
// `Nothing`, and a join holding x and not-x, covering every region, or
// holding the complements of two disjoint atoms is `Anything`. Consumes the
// buffer.
Node decided_join(std::vector<Node>& operands);
// The twin: the meet of nothing is `Anything`, and a meet holding x and
// not-x, two disjoint atoms, or operands with no region in common is
// `Nothing`. Consumes the buffer.
Node decided_meet(std::vector<Node>& operands);

}  // namespace kestrune::ir
