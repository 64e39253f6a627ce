// Structural emptiness: whether a node denotes the empty set.
//
// The answer is a `Verdict` (Proved = empty, Refuted = inhabited), an
// `approximate` flag and a region mask. A result that is not approximate is
// exact: the node denotes precisely the union of the regions in the mask,
// which is what lets a complement be decided from its operand. Recursion is
// read as the least fixed point: a back edge met again while its definition
// is being expanded (it is on the `ExpansionStack`) is empty, so a definition
// that can only be built from itself denotes nothing. The one assumption made
// is that a class with plain instance checks has an instance.
#pragma once

#include <cstdint>
#include <vector>

#include "decide/context.h"
#include "decide/region.h"
#include "descr/verdict.h"
#include "ir/node.h"

namespace kestrune::decide {

struct Emptiness {
  Verdict verdict = Verdict::Undecided;
  bool approximate = true;
  RegionMask mask = 0;
};

using ExpansionStack = std::vector<uint64_t>;

Emptiness structural_emptiness(const ir::Node& node, DecisionContext& context,
                               ExpansionStack& expansions);

// The verdict alone, asked with a fresh expansion stack (as every other
// decision asks it).
Verdict emptiness_verdict(const ir::Node& node, DecisionContext& context);

// Parts of the pass that live in their own files.
Emptiness meet_emptiness(const ir::Node& intersection, DecisionContext& context,
                         ExpansionStack& expansions);
Emptiness refinement_emptiness(const ir::Node& refinement, DecisionContext& context,
                               ExpansionStack& expansions);

}  // namespace kestrune::decide
