// The lattice normal form: join, meet and complement, and the import of a
// finished schema into a build.
//
// The constructors apply the laws of a bounded lattice with complement
// (identity, absorption by the bounds, flattening, canonical sorting,
// deduplication, double negation, excluded middle for eligible terms) and
// nothing that depends on what the operands mean.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "ir/node.h"
#include "ir/oracle.h"
#include "ir/schema.h"

namespace kestrune::ir {

Node join(std::vector<Node> operands, const std::vector<Definition>& definitions);
Node meet(std::vector<Node> operands, const std::vector<Definition>& definitions);
Node complement(Node node);

// True when some operand is Complement(x), x is eligible (no predicate, no
// placeholder, no dangling back edge, and every Instance vouched plain by
// `oracle`) and x equals another operand of the list.
bool eligible_for_middle_law(std::span<const Node> operands, Oracle& oracle,
                             const std::vector<Definition>& definitions);

struct RelocationContext {
  std::span<const uint64_t> pool_map;  // old pool index -> new pool index
  uint64_t definition_offset = 0;
};

// A relocated copy, or nullopt when nothing changes (the caller keeps its node).
std::optional<Node> relocate(const Node& node, const RelocationContext& context);

// Adds the schema's pool and definitions to the builder and returns its root
// in the builder's numbering.
Node import_schema(SchemaBuilder& builder, const Schema& schema);

// True only when no value belongs to both atoms.
bool atoms_disjoint(const Node& x, const Node& y, Oracle& oracle);

}  // namespace kestrune::ir
