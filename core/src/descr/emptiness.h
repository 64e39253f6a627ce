// Emptiness of descriptors: `descriptor_verdict`, `component_verdict`,
// `line_verdict`.
//
// A line is empty when its atom is, or when every class line of its class
// part is; a component is inhabited by its first inhabited line; a
// descriptor is empty when all twelve components are. Nothing here fails:
// what cannot be settled (a budget spent, two unrelated required classes,
// an undecided nested descriptor) is undecided.
#pragma once

#include <cstddef>

#include "descr/verdict.h"
#include "descr/descriptor.h"

namespace kestrune::descr {

// Proved: empty; Refuted: inhabited.
decide::Verdict line_verdict(const Line& line, size_t c);
decide::Verdict component_verdict(const Component& component, size_t c);
decide::Verdict descriptor_verdict(const Descriptor& d);

// Emptiness of the union of the components in `mask` (bit c for component c).
decide::Verdict components_verdict(const Descriptor& d, uint32_t mask);

}  // namespace kestrune::descr
