// Top-level regions of values and the region summary of a node.
//
// Every value lies in exactly one of seven regions: None, bool, the ints that
// are not bools, float, str, bytes, and everything else. A `RegionMask` has
// one bit per region (127 is every value). A node's `RegionSummary` is a mask
// and an `exact` flag; exact means the node denotes precisely the union of the
// regions in its mask, which is what lets two exact summaries decide
// inclusion by their bits alone.
#pragma once

#include <cstdint>

#include "ir/node.h"

namespace kestrune::decide {

using RegionMask = uint8_t;

constexpr RegionMask kRegionNone = 1;
constexpr RegionMask kRegionBool = 2;
constexpr RegionMask kRegionInt = 4;  // ints that are not bools
constexpr RegionMask kRegionFloat = 8;
constexpr RegionMask kRegionStr = 16;
constexpr RegionMask kRegionBytes = 32;
constexpr RegionMask kRegionOther = 64;
constexpr RegionMask kEveryRegion = 127;

struct RegionSummary {
  RegionMask mask = 0;
  bool exact = false;
};

// The mask of a scalar kind (Anything to Bytes); 0 for every other kind.
RegionMask scalar_regions(ir::NodeKind kind);

// Pure: asks no oracle and takes no budget.
RegionSummary region_summary(const ir::Node& node);

}  // namespace kestrune::decide
