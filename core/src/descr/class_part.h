// Class parts of lines: `meet_class_parts`, `complement_class_part`,
// `class_part_verdict`.
//
// Class identities and ancestries come from the oracle, for classes with
// plain instance and subclass checks only; an instance of a class is an
// instance of each of its ancestors, which is all that is assumed, beside
// that every class has an instance.
#pragma once

#include <cstddef>
#include <optional>

#include "descr/verdict.h"
#include "descr/descriptor.h"

namespace kestrune::descr {

ClassPart meet_class_parts(const ClassPart& a, const ClassPart& b);

// The complement within every value; fails for a union of two or more
// class lines.
std::optional<ClassPart> complement_class_part(const ClassPart& part);

// Proved: no value of component `c`'s kind meets the part; Refuted: some
// does; Undecided otherwise (two required classes, a required class of
// another kind than the component's, or an excluded class every value of
// the kind may be an instance of: `object`, or the kind's own type).
decide::Verdict class_part_verdict(const ClassPart& part, size_t c);

}  // namespace kestrune::descr
