// The regions of values a node's set may touch.
#pragma once

#include <cstdint>
#include <optional>
#include "ir/node.h"

namespace kestrune::ir {

// Seven regions of values: bit 0 None, 1 bool, 2 int that is not bool,
// 3 float, 4 str, 5 bytes, 6 every other value.
using RegionMask = uint8_t;
constexpr RegionMask kEveryRegion = 127;

// The regions a node's set may touch, or nullopt when the node is opaque
// (literals, containers, classes, references, refinements with constraints).
std::optional<RegionMask> region_mask(const Node& node);

}  // namespace kestrune::ir
