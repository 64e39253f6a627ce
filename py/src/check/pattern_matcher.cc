// Anchored compilation of pattern texts: `compile_full_match`.

#include "check/pattern_matcher.h"

#include <variant>

namespace kestrune::py {

// The engine decides full matches by construction, so the stored text is
// compiled as it is. Wrapping it as "\A(?:" + text + ")\z" would let an
// unbalanced text such as "a)|(b" parse as two anchored halves; the engine
// refuses it instead, and its error positions count in the user's text.
CompiledPattern compile_full_match(std::string_view text) {
  regex::CompileResult result = regex::compile_full_match(text);
  if (auto* error = std::get_if<regex::CompileError>(&result)) return {nullptr, error->message};
  return {std::get<regex::MatcherRef>(std::move(result)), {}};
}

}  // namespace kestrune::py
