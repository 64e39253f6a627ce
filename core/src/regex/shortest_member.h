// A shortest string of a ByteDfa's language: `shortest_member`.
//
// Breadth-first from the start state, so the result has the least length;
// among the bytes of one class (which all lead to the same state) it takes a
// lowercase letter, a digit, an uppercase letter or other printable ASCII
// before anything else, so members of text languages read as text.
#pragma once

#include <optional>
#include <string>

#include "regex/byte_dfa.h"

namespace kestrune::regex {

// Empty when the language is.
std::optional<std::string> shortest_member(const ByteDfa& dfa);

}  // namespace kestrune::regex
