// Structural inclusion: whether every value of a subject s is a value of a
// candidate t.
//
// `Proved` is a proof; `Refuted` rests on a member of s that t lacks (a class
// is assumed to have an instance of its own); everything else is
// `Undecided`. Recursion is handled by coinduction: when a step unfolds a
// back edge on either side it pushes the pair on the `AssumptionStack`, and a
// pair met again while it is on the stack counts as proved. Every recursive
// reference sits under a constructor, so a pair can only recur one level down
// in the values, which is what makes that sound for finite values.
#pragma once

#include <utility>
#include <vector>

#include "decide/context.h"
#include "descr/verdict.h"
#include "ir/node.h"

namespace kestrune::decide {

using AssumptionStack = std::vector<std::pair<ir::Node, ir::Node>>;

Verdict structural_inclusion(const ir::Node& s, const ir::Node& t, DecisionContext& context,
                             AssumptionStack& assumptions);

}  // namespace kestrune::decide
