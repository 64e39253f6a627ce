// Counting the distinct set elements a node admits.
#include "decide/distinct_values.h"

#include <algorithm>

namespace kestrune::decide {

using ir::Node;
using ir::NodeKind;

DistinctValues distinct_value_bounds(const Node& node, ir::Oracle& oracle) {
  switch (node.kind()) {
    case NodeKind::Anything:
    case NodeKind::Int:
    case NodeKind::Float:
    case NodeKind::Str:
    case NodeKind::Bytes:
      return {kUnbounded, kUnbounded};
    case NodeKind::None:
      return {1, 1};
    case NodeKind::Bool:
      return {2, 2};
    case NodeKind::Nothing:
      return {0, 0};
    case NodeKind::Literal: {
      uint64_t k = node.pool_index();
      switch (oracle.constants_differ(k, k)) {
        // A constant of a built-in scalar type is hashable; one of another
        // type may not be, so it is not counted as surely admitted.
        case ir::Tri::No:
          return {oracle.constant_kind(k) <= 5 ? uint64_t{1} : uint64_t{0}, 1};
        case ir::Tri::Yes:
          return {0, 0};
        default:
          return {0, kUnbounded};
      }
    }
    case NodeKind::Set:
      // The empty frozenset is hashable; no mutable set is.
      return {node.is_frozen() ? uint64_t{1} : uint64_t{0}, kUnbounded};
    case NodeKind::Union: {
      DistinctValues out{0, 0};
      for (const Node& operand : node.operands()) {
        DistinctValues part = distinct_value_bounds(operand, oracle);
        out.least = std::max(out.least, part.least);
        out.greatest = (out.greatest > kUnbounded - part.greatest) ? kUnbounded
                                                                   : out.greatest + part.greatest;
      }
      return out;
    }
    default:
      return {0, kUnbounded};
  }
}

}  // namespace kestrune::decide
