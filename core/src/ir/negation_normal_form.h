// Negation normal form: complements pushed down to atoms, nested refinements
// merged, and a few decisions folded on the way (a meet of disjoint kinds is
// `Nothing`, a join covering every region of values is `Anything`).
//
// Construction never folds by meaning; this rewrite does, with the NullOracle
// only, so no host code runs and every fold keeps the set unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "ir/finalise.h"
#include "ir/node.h"
#include "ir/schema.h"

namespace kestrune::ir {

// Seven regions of values: bit 0 None, 1 bool, 2 int that is not bool,
// 3 float, 4 str, 5 bytes, 6 every other value.
using RegionMask = uint8_t;
constexpr RegionMask kEveryRegion = 127;

// The regions a node's set may touch, or nullopt when the node is opaque
// (literals, containers, classes, references, refinements with constraints).
std::optional<RegionMask> region_mask(const Node& node);

// Sorts and deduplicates the operands, then folds: the join of nothing is
// `Nothing`, and a join holding x and not-x, covering every region, or
// holding the complements of two disjoint atoms is `Anything`. Consumes the
// buffer.
Node decided_join(std::vector<Node>& operands);
// The twin: the meet of nothing is `Anything`, and a meet holding x and
// not-x, two disjoint atoms, or operands with no region in common is
// `Nothing`. Consumes the buffer.
Node decided_meet(std::vector<Node>& operands);

// The negation normal form of a node (back edges are not followed).
Node nnf(const Node& node);
// The complement of a node already in negation normal form, in that form.
Node negate(const Node& node);

// The negation normal form of the root and of every definition, the pool
// kept (new references, same indices), finalised.
std::variant<Schema, BuildError> simplify_schema(const Schema& schema);

}  // namespace kestrune::ir
