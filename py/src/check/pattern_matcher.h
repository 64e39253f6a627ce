// The regular-expression engine as the extension sees it: `compile_pattern`,
// `compile_full_match` and `PatternMatcher::full_match`.
//
// `compile_pattern(text)` compiles a pattern text exactly as given (inline
// flags at its front, no flags word) into a shared immutable matcher, or
// answers the engine's error text. `compile_full_match(text)` builds the
// matcher a stored `Regex` text is checked with: the text anchored at both
// ends. `full_match(utf8)` tells whether the whole of a UTF-8 text matches. A matcher never changes after it is built, so one
// matcher is shared by every thread that checks values with it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kestrune::py {

class PatternMatcher {
 public:
  virtual ~PatternMatcher() = default;
  virtual bool full_match(std::string_view utf8) const = 0;
};

using MatcherRef = std::shared_ptr<const PatternMatcher>;

// Either a matcher or the engine's reason for refusing the text.
struct CompiledPattern {
  MatcherRef matcher;  // null when the engine refused the text
  std::string error;
};

CompiledPattern compile_pattern(std::string_view text);

// Compiles "\A(?:" + text + ")\z"; when the engine refuses that, retries with a
// line feed before the closing parenthesis (a verbose-mode text ending in a
// comment would otherwise comment it out). When both fail, the error is the
// first attempt's.
CompiledPattern compile_full_match(std::string_view text);

}  // namespace kestrune::py
