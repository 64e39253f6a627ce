// The set algebra of descriptors: `unite`, `intersect`, `complement` on
// whole descriptors, component by component, and `positive_lines`, which
// turns a negated component into the union of lines it denotes.
//
// Components are combined by the set identities with at most one negation
// kept: not-A or not-B is not-(A and B); not-A and not-B is not-(A or B);
// A and not-B is A minus B; A or not-B is not-(B minus A). A minus B meets
// each line of A with the complement of each line of B in turn, the
// complement of a line being the complement of its atom or of its class
// part. Every union or intersection of whole descriptors takes one unit of
// the OperationBudget; any failure (budget, a line list beyond
// `kMaxLines`, a complement that cannot be expressed) fails the operation.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "descr/descriptor.h"

namespace kestrune::descr {

// Components with more lines than this are not built.
constexpr size_t kMaxLines = 512;

std::optional<Descriptor> unite(const Descriptor& a, const Descriptor& b);
std::optional<Descriptor> intersect(const Descriptor& a, const Descriptor& b);
Descriptor complement(const Descriptor& a);

// The lines of component `c` with the negation resolved.
std::optional<std::vector<Line>> positive_lines(const Component& component, size_t c);

// The meet of two lines of component `c`; nullopt on failure. A line whose
// emptiness is evident is reported through `empty` (and may be dropped).
std::optional<Line> meet_lines(const Line& a, const Line& b, bool* empty);

// True when every component is evidently empty (no lines, not negated).
bool surely_nothing(const Descriptor& d);

}  // namespace kestrune::descr
