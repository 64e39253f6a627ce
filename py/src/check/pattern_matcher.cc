// Binding of the pattern matcher to the regular-expression engine:
// `compile_pattern`, `compile_full_match`.
//
// The engine lives in the core (regex/matcher.h). A build without it refuses
// every pattern with a fixed text, so schemas with patterns fail to build
// rather than accept values they should not.

#include "check/pattern_matcher.h"

#if __has_include("regex/matcher.h")
#include "regex/matcher.h"
#define KESTRUNE_HAVE_REGEX 1
#endif

namespace kestrune::py {

#ifdef KESTRUNE_HAVE_REGEX
namespace {

class EngineMatcher final : public PatternMatcher {
 public:
  explicit EngineMatcher(regex::MatcherRef matcher) : matcher_(std::move(matcher)) {}
  bool full_match(std::string_view utf8) const override { return matcher_->full_match(utf8); }

 private:
  regex::MatcherRef matcher_;
};

}  // namespace

CompiledPattern compile_pattern(std::string_view text) {
  regex::CompileResult result = regex::compile(text, 0);
  if (auto* error = std::get_if<regex::CompileError>(&result)) return {nullptr, error->message};
  return {std::make_shared<const EngineMatcher>(std::get<regex::MatcherRef>(std::move(result))), {}};
}
#else
CompiledPattern compile_pattern(std::string_view) {
  return {nullptr, "this build has no regular-expression engine"};
}
#endif

CompiledPattern compile_full_match(std::string_view text) {
  std::string anchored;
  anchored.reserve(text.size() + 10);
  anchored.append("\\A(?:").append(text).append(")\\z");
  CompiledPattern first = compile_pattern(anchored);
  if (first.matcher) return first;
  anchored.resize(anchored.size() - 3);
  anchored.append("\n)\\z");
  CompiledPattern second = compile_pattern(anchored);
  if (second.matcher) return second;
  return first;
}

}  // namespace kestrune::py
