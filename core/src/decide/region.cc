// The region summary of a node: exact for scalar kinds and bounds, and for
// unions, intersections and complements built only of exact parts.
#include "decide/region.h"

namespace kestrune::decide {

using ir::Node;
using ir::NodeKind;

// Int covers both the bool bit and the plain-int bit (2 | 4 = 6) because bool values are ints.
// Nothing, like every kind not listed, gets 0.
RegionMask scalar_regions(NodeKind kind) {
  switch (kind) {
    case NodeKind::Anything: return kEveryRegion;
    case NodeKind::None: return kRegionNone;
    case NodeKind::Bool: return kRegionBool;
    case NodeKind::Int: return kRegionBool | kRegionInt;
    case NodeKind::Float: return kRegionFloat;
    case NodeKind::Str: return kRegionStr;
    case NodeKind::Bytes: return kRegionBytes;
    default: return 0;
  }
}

// The summary is built recursively. A union ORs its operands' masks, and an intersection ANDs
// them. Exactness survives only if every operand is exact.
RegionSummary region_summary(const Node& node) {
  switch (node.kind()) {
    case NodeKind::Anything:
    // Nothing reaches the default of scalar_regions, so it summarises as mask 0 and exact, which
    // is no values at all.
    case NodeKind::Nothing:
    case NodeKind::None:
    case NodeKind::Bool:
    case NodeKind::Int:
    case NodeKind::Float:
    case NodeKind::Str:
    case NodeKind::Bytes:
      return {scalar_regions(node.kind()), true};
    case NodeKind::Union: {
      // A union with no operands stays {0, exact}, which is nothing.
      RegionSummary out{0, true};
      for (const Node& operand : node.operands()) {
        RegionSummary part = region_summary(operand);
        out.mask |= part.mask;
        out.exact = out.exact && part.exact;
      }
      return out;
    }
    case NodeKind::Intersection: {
      // Starting from every region, an intersection with no operands summarises as all 127 regions
      // and exact.
      RegionSummary out{kEveryRegion, true};
      for (const Node& operand : node.operands()) {
        RegionSummary part = region_summary(operand);
        out.mask &= part.mask;
        out.exact = out.exact && part.exact;
      }
      return out;
    }
    case NodeKind::Complement: {
      RegionSummary part = region_summary(node.operand().get());
      // The mask is flipped within the seven bits. For example, not-Int gives 127 & ~6 = 121, and
      // stays exact. An inexact operand keeps the result inexact.
      return {static_cast<RegionMask>(kEveryRegion & ~part.mask), part.exact};
    }
    case NodeKind::Refinement:
      // A refinement without constraints holds exactly its base's values. Any constraint cuts
      // inside a region, so the summary gives up as inexact.
      if (node.constraints().empty()) return region_summary(node.base().get());
      return {0, false};
    default:
      return {0, false};
  }
}

}  // namespace kestrune::decide
