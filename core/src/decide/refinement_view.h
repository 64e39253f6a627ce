// A refinement seen as one base and one constraint list.
//
// A value belongs to a chain of nested refinements when it belongs to the
// innermost base and meets every constraint of every level, so the decisions
// read a chain as that base with all the constraints together.
#pragma once

#include <vector>

#include "ir/node.h"

namespace kestrune::decide {

struct RefinementView {
  const ir::Node* base = nullptr;  // never a refinement
  std::vector<const ir::Constraint*> constraints;

  bool has(ir::ConstraintKind kind) const;
  bool only(std::initializer_list<ir::ConstraintKind> kinds) const;
};

// Any node: a non-refinement is its own base with no constraints.
RefinementView view_refinement(const ir::Node& node);

}  // namespace kestrune::decide
