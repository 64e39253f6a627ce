// When the law of the excluded middle may fold a join or meet.
#pragma once

#include <span>
#include <vector>
#include "ir/node.h"
#include "ir/oracle.h"
#include "ir/schema.h"

namespace kestrune::ir {

// True when some operand is Complement(x), x is eligible (no predicate, no
// placeholder, no dangling back edge, and every Instance vouched plain by
// `oracle`) and x equals another operand of the list.
bool eligible_for_middle_law(std::span<const Node> operands, Oracle& oracle,
                             const std::vector<Definition>& definitions);

}  // namespace kestrune::ir
