// The descriptor fallback of the query entries (see descriptor_fallback.h).
#include "decide/descriptor_fallback.h"

#include <exception>

#include "descr/component_algebra.h"
#include "descr/emptiness.h"
#include "descr/operation_budget.h"
#include "descr/translate.h"

namespace kestrune::decide {

using descr::Polarity;

namespace {

// Proved when every component is empty; Refuted when a component that
// neither translation approximated is inhabited (the descriptor is exactly
// the set there, so its member is a witness); Undecided otherwise.
Verdict settle(const descr::Descriptor& d, uint32_t approximate) {
  Verdict out = Verdict::Proved;
  for (size_t c = 0; c < descr::kComponents; ++c) {
    Verdict v = descr::component_verdict(d.components[c], c);
    if (v == Verdict::Refuted && (approximate & (1u << c)) == 0) return Verdict::Refuted;
    if (v != Verdict::Proved) out = Verdict::Undecided;
  }
  return out;
}

Verdict emptiness(const ir::Node& node, DecisionContext& context) {
  descr::Translation s = descr::translate(node, context.oracle, context.definitions, Polarity::Positive);
  if (!s.descriptor) return Verdict::Undecided;
  descr::OperationBudgetScope operations;
  return settle(*s.descriptor, s.approximate);
}

Verdict inclusion(const ir::Node& s, const ir::Node& t, DecisionContext& context) {
  descr::Translation ds = descr::translate(s, context.oracle, context.definitions, Polarity::Positive);
  if (!ds.descriptor) return Verdict::Undecided;
  {
    descr::OperationBudgetScope operations;
    if (descr::descriptor_verdict(*ds.descriptor) == Verdict::Proved) return Verdict::Proved;
  }
  descr::Translation dt = descr::translate(t, context.oracle, context.definitions, Polarity::Negative);
  if (!dt.descriptor) return Verdict::Undecided;
  descr::OperationBudgetScope operations;
  std::optional<descr::Descriptor> outside =
      descr::intersect(*ds.descriptor, descr::complement(*dt.descriptor));
  if (!outside) return Verdict::Undecided;
  return settle(*outside, ds.approximate | dt.approximate);
}

}  // namespace

Verdict descriptor_emptiness(const ir::Node& node, DecisionContext& context) {
  try {
    return emptiness(node, context);
  } catch (const std::exception&) {  // an allocation refused: nothing is claimed
    return Verdict::Undecided;
  }
}

Verdict descriptor_inclusion(const ir::Node& s, const ir::Node& t, DecisionContext& context) {
  try {
    return inclusion(s, t, context);
  } catch (const std::exception&) {
    return Verdict::Undecided;
  }
}

}  // namespace kestrune::decide
