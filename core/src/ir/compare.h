// Comparisons and hashing of schema terms.
//
// Within one schema (equal pool indices name the same constant):
// `nodes_equal` and the canonical order `node_order`, a total order consistent
// with it. Across two schemas: `schemas_equal`, which resolves constants in
// each schema's own pool and compares unordered lists as multisets, and
// `schema_hash` (SipHash-1-3, zero key) which hashes equal schemas alike.
#pragma once

#include <cstdint>

#include "ir/node.h"
#include "ir/schema.h"

namespace kestrune::ir {

enum class Order : int8_t { Less = -1, Equal = 0, Greater = 1 };

bool nodes_equal(const Node& a, const Node& b);
Order node_order(const Node& a, const Node& b);
bool constraints_equal(const Constraint& a, const Constraint& b);
// The canonical order of constraints: variant first, then the payload number,
// or for `Regex` the texts bytewise and then by length.
Order constraint_order(const Constraint& a, const Constraint& b);

bool schemas_equal(const Schema& a, const Schema& b);
int64_t schema_hash(const Schema& schema);  // never -1

// Sorts by the canonical order and removes elements equal to their predecessor.
void sort_unique(std::vector<Node>& nodes);

}  // namespace kestrune::ir
