// Disjointness of atoms, as far as the oracle can tell.
#pragma once

#include "ir/node.h"
#include "ir/oracle.h"

namespace kestrune::ir {

// True only when no value belongs to both atoms.
bool atoms_disjoint(const Node& x, const Node& y, Oracle& oracle);

}  // namespace kestrune::ir
