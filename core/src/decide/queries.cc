// The query entries: structural pass first, descriptors for what it leaves
// undecided.
#include "decide/queries.h"

#include "decide/descriptor_fallback.h"
#include "decide/emptiness.h"
#include "decide/inclusion.h"

namespace kestrune::decide {

Verdict query_emptiness(const ir::Node& root, DecisionContext& context) {
  Verdict v = emptiness_verdict(root, context);
  // Only an undecided structural answer reaches the descriptor fallback; a proved or refuted one
  // is final.
  if (v != Verdict::Undecided) return v;
  return descriptor_emptiness(root, context);
}

Verdict query_inclusion(const ir::Node& s, const ir::Node& t, DecisionContext& context) {
  // Each query starts with an empty stack, so pairs assumed during one query never count as proved
  // in another.
  AssumptionStack assumptions;
  Verdict v = structural_inclusion(s, t, context, assumptions);
  if (v != Verdict::Undecided) return v;
  return descriptor_inclusion(s, t, context);
}

Verdict query_equivalence(const ir::Node& a, const ir::Node& b, DecisionContext& context) {
  Verdict forward = query_inclusion(a, b, context);
  if (forward != Verdict::Proved) return forward;
  // With the forward inclusion proved, the reverse verdict is the whole answer.
  return query_inclusion(b, a, context);
}

}  // namespace kestrune::decide
