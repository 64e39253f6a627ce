// Minimisation to canonical form: `minimize` turns a complete RawDfa into
// the minimal ByteDfa of its language, in the canonical numbering described
// in regex/byte_dfa.h (coarsest byte classes, breadth-first states).
#pragma once

#include "regex/byte_dfa.h"
#include "regex/determinize.h"

namespace kestrune::regex {

// States unreachable from state 0 are dropped. Partition refinement runs in
// O(classes * states * log states) (Hopcroft's splitting with the smaller
// half), so long chains such as counted repetitions stay cheap.
ByteDfaRef minimize(const RawDfa& dfa);

}  // namespace kestrune::regex
