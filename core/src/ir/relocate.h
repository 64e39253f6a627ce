// Renumbering a node's pool indices and definition indices for another build.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include "ir/node.h"

namespace kestrune::ir {

struct RelocationContext {
  std::span<const uint64_t> pool_map;  // old pool index -> new pool index
  uint64_t definition_offset = 0;
};

// A relocated copy, or nullopt when nothing changes (the caller keeps its node).
std::optional<Node> relocate(const Node& node, const RelocationContext& context);

}  // namespace kestrune::ir
