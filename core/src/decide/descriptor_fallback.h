// The second tier of every decision: set descriptors (descr/), which settle
// boolean combinations of leaf sets per kind that the structural pass cannot
// fold. Entry points: `descriptor_emptiness` and `descriptor_inclusion`.
//
// Emptiness translates the node in positive polarity (the descriptor holds
// its set) and decides the twelve components. Inclusion translates s in
// positive and t in negative polarity (t's descriptor is held by t's set),
// and decides s AND NOT t. A proof rests on those approximations alone; a
// refutation (an inhabited component) only on a component neither
// translation approximated. A failed translation, a spent budget and anything undecided
// below answer undecided; nothing here raises.
#pragma once

#include "decide/context.h"
#include "descr/verdict.h"
#include "ir/node.h"

namespace kestrune::decide {

// Proved: empty; Refuted: inhabited.
Verdict descriptor_emptiness(const ir::Node& node, DecisionContext& context);
// Proved: every value of s is one of t; Refuted: some is not.
Verdict descriptor_inclusion(const ir::Node& s, const ir::Node& t, DecisionContext& context);

}  // namespace kestrune::decide
