// Bounds and lengths of refinements: the tightest of them, and whether they
// contradict each other.
//
// Bound constants are compared through the oracle. Comparing them says
// something about the values only when the values and the constants are of
// the built-in comparable kinds (bool, int, float, str, bytes), whose order is
// transitive; callers check the values' kind, and a bound constant of any
// other kind makes the bounds unusable.
#pragma once

#include <cstdint>
#include <span>

#include "ir/node.h"
#include "ir/oracle.h"

namespace kestrune::decide {

struct Bound {
  bool present = false;
  uint64_t index = 0;  // pool index of the bound constant
  bool exclusive = false;
};

struct TightestBounds {
  Bound lower;
  Bound upper;
  bool usable = true;     // every bound constant is of a comparable kind
  bool uncertain = false;  // a comparison was declined: a kept bound may not be the tightest
  bool integral = true;    // every bound constant is a bool, int or float
};

TightestBounds tightest_bounds(std::span<const ir::Constraint* const> constraints,
                               ir::Oracle& oracle);

// True when no value of a comparable kind meets both bounds; `integers_only`
// when the values are known to be ints (or bools), which lets a range without
// an integer in it count as a contradiction.
bool bounds_contradict(const TightestBounds& bounds, bool integers_only, ir::Oracle& oracle);

// True when the length limits leave no length: the least MaxLen is below the
// greatest MinLen.
bool lengths_contradict(std::span<const ir::Constraint* const> constraints);

}  // namespace kestrune::decide
