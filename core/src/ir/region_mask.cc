// The regions of values a node may touch: `region_mask`.
//
// The scalar kinds map to their region (an `int` schema admits `bool`, so it
// covers two); unions and intersections combine their operands' masks, a
// complement inverts its operand's; a refinement without constraints is its
// base. Every other node is opaque: its set cuts across regions in a way the
// mask cannot tell without asking about constants or classes.
#include "ir/region_mask.h"

namespace kestrune::ir {

std::optional<RegionMask> region_mask(const Node& node) {
  switch (node.kind()) {
    case NodeKind::Anything:
      return kEveryRegion;
    case NodeKind::Nothing:
      return 0;
    case NodeKind::None:
      return 1;
    case NodeKind::Bool:
      return 2;
    case NodeKind::Int:
      return 6;
    case NodeKind::Float:
      return 8;
    case NodeKind::Str:
      return 16;
    case NodeKind::Bytes:
      return 32;
    case NodeKind::Union:
    case NodeKind::Intersection: {
      bool is_union = node.is(NodeKind::Union);
      RegionMask mask = is_union ? 0 : kEveryRegion;
      for (const Node& operand : node.operands()) {
        std::optional<RegionMask> inner = region_mask(operand);
        if (!inner) return std::nullopt;
        mask = is_union ? (mask | *inner) : (mask & *inner);
      }
      return mask;
    }
    case NodeKind::Complement: {
      std::optional<RegionMask> inner = region_mask(node.operand().get());
      if (!inner) return std::nullopt;
      return static_cast<RegionMask>(kEveryRegion & ~*inner);
    }
    case NodeKind::Refinement:
      if (!node.constraints().empty()) return std::nullopt;
      return region_mask(node.base().get());
    default:
      return std::nullopt;
  }
}

}  // namespace kestrune::ir
