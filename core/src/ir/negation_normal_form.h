// Negation normal form: complements pushed down to atoms, nested refinements
// merged, and a few decisions folded on the way (a meet of disjoint kinds is
// `Nothing`, a join covering every region of values is `Anything`).
//
// Construction never folds by meaning; this rewrite does, with the NullOracle
// only, so no host code runs and every fold keeps the set unchanged.
#pragma once

#include <variant>
#include <vector>

#include "ir/finalise.h"
#include "ir/node.h"
#include "ir/schema.h"

namespace kestrune::ir {

// The negation normal form of a node (back edges are not followed).
Node nnf(const Node& node);
// The complement of a node already in negation normal form, in that form.
Node negate(const Node& node);

// The negation normal form of the root and of every definition, the pool
// kept (new references, same indices), finalised.
std::variant<Schema, BuildError> simplify_schema(const Schema& schema);

}  // namespace kestrune::ir
