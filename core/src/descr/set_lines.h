// Set lines, the atoms of the set and frozenset components: `set_meet`,
// `set_complement`, `set_verdict`.
//
// A set line admits the sets whose elements all lie in `elements` and that,
// for each descriptor N of `outside`, hold some element outside N. A set's
// elements are hashable, so lists, sets and dicts never count as elements
// when a line is decided.
#pragma once

#include <optional>
#include <vector>

#include "descr/verdict.h"
#include "descr/descriptor.h"

namespace kestrune::descr {

std::optional<SetLine> set_meet(const SetLine& a, const SetLine& b);

// The complement within all sets, as a union of lines: some element outside
// `elements`, or, for one N of `outside`, every element inside N.
std::vector<SetLine> set_complement(const SetLine& a);

// Proved: no set is admitted; Refuted: some is.
decide::Verdict set_verdict(const SetLine& a);

}  // namespace kestrune::descr
