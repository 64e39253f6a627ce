// Full-match matchers for stored `Regex` texts: `compile_full_match`.
//
// The engine (regex/matcher.h) compiles a pattern text into a shared
// immutable `Matcher` whose `full_match(utf8)` tells whether the whole of a
// text matches; one matcher is shared by every thread that checks values with
// it. `compile_full_match(text)` builds the matcher a stored `Regex` text is
// checked with: the text anchored at both ends.
#pragma once

#include <string>
#include <string_view>

#include "regex/matcher.h"

namespace kestrune::py {

using MatcherRef = regex::MatcherRef;

// Either a matcher or the engine's reason for refusing the text.
struct CompiledPattern {
  MatcherRef matcher;  // null when the engine refused the text
  std::string error;
};

// Compiles "\A(?:" + text + ")\z"; when the engine refuses that, retries with a
// line feed before the closing parenthesis (a verbose-mode text ending in a
// comment would otherwise comment it out). When both fail, the error is the
// first attempt's.
CompiledPattern compile_full_match(std::string_view text);

}  // namespace kestrune::py
