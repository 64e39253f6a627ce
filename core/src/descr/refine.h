// Refinement constraints applied to a translated base: `refine`.
//
// Each constraint narrows the components it speaks of and requires the base
// to have no other non-empty component (the translation fails otherwise):
//   Ge, Gt, Le, Lt    bool, int, float; the bound an int or a float
//   MultipleOf        bool, int; the divisor an int with 1 <= |d| <= 4096
//   MinLen, MaxLen    str (code points), bytes, list, tuple
//   Regex             str; the bytes component becomes empty, since a
//                     pattern never admits a bytes value
//   Predicate         never (nothing is inferred from a predicate)
// Bounds and divisors are answered by a value's own comparison and
// remainder, which are the built-in ones only for the built-in kinds: a
// line that requires a class (an int or float subclass may compare as it
// likes) makes the translation fail. Lengths and patterns read the stored
// data of any str, bytes, list or tuple, so class requirements stay.
#pragma once

#include <optional>

#include "descr/descriptor.h"
#include "ir/node.h"
#include "ir/oracle.h"

namespace kestrune::descr {

std::optional<Descriptor> refine(Descriptor base, const ir::ConstraintList& constraints,
                                 ir::Oracle& oracle);

}  // namespace kestrune::descr
