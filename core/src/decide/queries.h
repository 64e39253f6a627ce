// The query entries behind the relation methods of a validator.
//
// Each runs the structural pass and, when it answers undecided, the
// descriptor fallback. A query owns one `WorkBudget` (the context's), shared
// by every step of it, both directions of an equivalence included.
#pragma once

#include "decide/context.h"
#include "descr/verdict.h"
#include "ir/node.h"

namespace kestrune::decide {

// Proved: empty; Refuted: inhabited.
Verdict query_emptiness(const ir::Node& root, DecisionContext& context);

// Proved: every value of s is one of t.
Verdict query_inclusion(const ir::Node& s, const ir::Node& t, DecisionContext& context);

// Proved only when both inclusions are; the second is not asked when the
// first is not proved (its verdict is then the answer).
Verdict query_equivalence(const ir::Node& a, const ir::Node& b, DecisionContext& context);

}  // namespace kestrune::decide
