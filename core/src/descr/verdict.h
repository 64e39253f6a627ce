// The answer of every set-relation decision.
//
// For emptiness `Proved` reads "empty" and `Refuted` reads "inhabited"; for
// inclusion `Proved` reads "subset" and `Refuted` "not a subset". `Undecided`
// is what every question gets that the procedures cannot settle: a declined
// oracle answer, an exhausted budget, a missing definition. Only `Proved` and
// `Refuted` are ever claims.
//
// It sits with the descriptors, the lowest layer that answers with it; the
// decisions above use it as their own, hence its namespace.
#pragma once

#include <cstdint>

namespace kestrune::decide {

enum class Verdict : uint8_t { Proved = 0, Refuted = 1, Undecided = 2 };

}  // namespace kestrune::decide
