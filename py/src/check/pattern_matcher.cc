// Anchored compilation of pattern texts: `compile_full_match`.

#include "check/pattern_matcher.h"

#include <variant>

namespace kestrune::py {
namespace {

CompiledPattern compile_text(const std::string& text) {
  regex::CompileResult result = regex::compile(text, 0);
  if (auto* error = std::get_if<regex::CompileError>(&result)) return {nullptr, error->message};
  return {std::get<regex::MatcherRef>(std::move(result)), {}};
}

}  // namespace

CompiledPattern compile_full_match(std::string_view text) {
  std::string anchored;
  anchored.reserve(text.size() + 10);
  anchored.append("\\A(?:").append(text).append(")\\z");
  CompiledPattern first = compile_text(anchored);
  if (first.matcher) return first;
  anchored.resize(anchored.size() - 3);
  anchored.append("\n)\\z");
  CompiledPattern second = compile_text(anchored);
  if (second.matcher) return second;
  return first;
}

}  // namespace kestrune::py
