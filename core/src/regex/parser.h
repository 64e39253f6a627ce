// Pattern parser: `parse_pattern` reads a pattern in Python `re` syntax
// (for `str` patterns) into an `Ast`, or fails with an error text.
//
// Error texts follow Python's wording ("... at position N", N counting code
// points of the pattern, then " (line L, column C)" when the pattern has
// several lines) where Python also rejects the pattern, and the pattern is
// read by Python's tokens (a backslash with the character after it), so the
// same error is found first; `\z` follows the host's syntax
// (regex/host_syntax.h). Constructs that Python accepts but that no finite
// automaton can honour (look-around, back-references, conditionals, atomic
// groups, possessive quantifiers, word boundaries) are refused with texts of
// their own, as are `\N{...}` escapes when the host has installed no
// character names (regex/character_names.h).
// IGNORECASE is resolved here: every literal and class becomes the exact set
// of code points Python's `re` would accept for it (regex/class_set.h),
// including the classes Python's parser makes of alternations of single
// characters (regex/branch_items.h).
#pragma once

#include <string>
#include <string_view>

#include "regex/ast.h"
#include "regex/flags.h"

namespace kestrune::regex {

// Returns true and fills `out` on success; returns false with `error` set.
// Nesting depth is not limited by the call stack (the parser uses its own).
bool parse_pattern(std::string_view pattern, Flags flags, Ast* out, std::string* error);

}  // namespace kestrune::regex
