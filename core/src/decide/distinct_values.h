// How many distinct set elements a node is known to admit.
//
// `distinct_value_bounds` gives (least, greatest): the node surely admits at
// least `least` values that can be told apart as elements of a set, and
// surely no more than `greatest` (kUnbounded stands for no limit). Only
// hashable values can be set elements, so a kind whose values are never
// hashable (a mutable set, a list, a dict) counts as admitting none for
// `least`; `greatest` is always a safe over-count.
#pragma once

#include <cstdint>

#include "ir/node.h"
#include "ir/oracle.h"

namespace kestrune::decide {

constexpr uint64_t kUnbounded = UINT64_MAX;

struct DistinctValues {
  uint64_t least = 0;
  uint64_t greatest = kUnbounded;
};

DistinctValues distinct_value_bounds(const ir::Node& node, ir::Oracle& oracle);

}  // namespace kestrune::decide
