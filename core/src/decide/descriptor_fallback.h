// The second tier of every decision: set descriptors, which settle boolean
// combinations of leaf sets per kind that the structural pass cannot fold.
//
// This is the one place where the query entries hand over an undecided
// structural answer. Descriptors are not built yet, so both questions answer
// undecided (which is always sound): an undecided structural answer is
// final.
#pragma once

#include "decide/context.h"
#include "decide/verdict.h"
#include "ir/node.h"

namespace kestrune::decide {

Verdict descriptor_emptiness(const ir::Node& node, DecisionContext& context);
Verdict descriptor_inclusion(const ir::Node& s, const ir::Node& t, DecisionContext& context);

}  // namespace kestrune::decide
