// Flattening of nested refinements into one base and one constraint list.
#include "decide/refinement_view.h"

#include <algorithm>

namespace kestrune::decide {

using ir::ConstraintKind;
using ir::Node;
using ir::NodeKind;

// True when at least one constraint from any level of the chain has this kind. With no constraints
// it is false.
bool RefinementView::has(ConstraintKind kind) const {
  return std::any_of(constraints.begin(), constraints.end(),
                     [kind](const ir::Constraint* c) { return c->kind == kind; });
}

// True when every constraint's kind appears in kinds. It is vacuously true with no constraints, so
// an unrefined base passes any only() check.
bool RefinementView::only(std::initializer_list<ConstraintKind> kinds) const {
  return std::all_of(constraints.begin(), constraints.end(), [&kinds](const ir::Constraint* c) {
    return std::find(kinds.begin(), kinds.end(), c->kind) != kinds.end();
  });
}

RefinementView view_refinement(const Node& node) {
  RefinementView view;
  const Node* at = &node;
  // Constraints from outer levels are pushed first and the innermost level's last. The loop ends
  // at the first node that is not a refinement, so base is never one.
  while (at->is(NodeKind::Refinement)) {
    for (const ir::Constraint& c : at->constraints()) view.constraints.push_back(&c);
    at = &at->base().get();
  }
  view.base = at;
  return view;
}

}  // namespace kestrune::decide
