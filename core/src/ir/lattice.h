// The lattice normal form: join, meet and complement.
//
// The constructors apply the laws of a bounded lattice with complement
// (identity, absorption by the bounds, flattening, canonical sorting,
// deduplication, double negation, excluded middle for eligible terms) and
// nothing that depends on what the operands mean.
#pragma once

#include <vector>
#include "ir/node.h"
#include "ir/schema.h"

namespace kestrune::ir {

Node join(std::vector<Node> operands, const std::vector<Definition>& definitions);
Node meet(std::vector<Node> operands, const std::vector<Definition>& definitions);
Node complement(Node node);

}  // namespace kestrune::ir
