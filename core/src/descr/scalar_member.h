// A member of one scalar component of a descriptor: `scalar_member`.
//
// For the None, bool, int, float, str and bytes components: a value of a
// line without class requirements (a member of the built-in type itself),
// read from its atom: the int nearest zero, some float, a shortest string.
// Nothing is reported for the other components, for lines that require or
// exclude classes, or when the negation of a component cannot be resolved.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "descr/descriptor.h"

namespace kestrune::descr {

struct ScalarMember {
  size_t component = component::kNone;
  bool boolean = false;
  Int128 integer = 0;
  double floating = 0.0;
  std::string bytes;  // str (UTF-8, lone surrogates in three-byte form) or bytes
};

std::optional<ScalarMember> scalar_member(const Descriptor& d, size_t c);

// The decimal digits of `v`, with a leading '-' when negative.
std::string decimal_text(Int128 v);

}  // namespace kestrune::descr
