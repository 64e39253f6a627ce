// The constants of a literal, or of a union made only of literals.
#pragma once

#include <cstdint>
#include <vector>

#include "ir/node.h"

namespace kestrune::ir {

// Appends the pool indices of `n`'s constants when it is a literal or a union
// of literals only; false (nothing appended) otherwise.
bool literal_set(const Node& n, std::vector<uint64_t>& indices);

}  // namespace kestrune::ir
