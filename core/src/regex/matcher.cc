// Matcher construction and the matching loop: `compile`,
// `compile_full_match`, `Matcher::full_match`.
#include "regex/matcher.h"

#include "regex/ast.h"
#include "regex/determinize.h"
#include "regex/lazy_dfa.h"
#include "regex/minimize.h"
#include "regex/parser.h"

namespace kestrune::regex {

Matcher::Matcher(Program program, bool build_dfa) : program_(std::move(program)) {
  RawDfa raw;
  if (build_dfa && determinize(program_, kMatcherDfaBytes, &raw)) {
    ByteDfaRef dfa = minimize(raw);
    has_dfa_ = true;
    classes_ = dfa->byte_classes();
    stride_ = dfa->class_count();
    start_ = 0;
    accept_ = dfa->accept();
    table_ = dfa->transitions();
    for (uint32_t& t : table_) t *= stride_;
    for (uint32_t s = 0; s < dfa->state_count(); ++s) {
      if (dfa->accepts(s)) continue;
      bool sink = true;
      for (uint32_t c = 0; c < stride_ && sink; ++c) sink = dfa->transitions()[s * stride_ + c] == s;
      if (sink) dead_ = s * stride_;
    }
  } else {
    lazy_classes_ = compute_byte_classes(program_);
  }
}

bool Matcher::full_match(std::string_view utf8) const {
  if (!has_dfa_) return lazy_full_match(program_, lazy_classes_, utf8);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const uint8_t* end = p + utf8.size();
  const uint32_t* table = table_.data();
  const uint16_t* classes = classes_.data();
  uint32_t s = start_;
  while (end - p >= 8) {
    s = table[s + classes[p[0]]];
    s = table[s + classes[p[1]]];
    s = table[s + classes[p[2]]];
    s = table[s + classes[p[3]]];
    s = table[s + classes[p[4]]];
    s = table[s + classes[p[5]]];
    s = table[s + classes[p[6]]];
    s = table[s + classes[p[7]]];
    p += 8;
    if (s == dead_) return false;
  }
  while (p < end) s = table[s + classes[*p++]];
  return accept_[s / stride_] != 0;
}

CompileResult compile(std::string_view pattern, Flags flags) {
  constexpr Flags kKnown = kIgnoreCase | kLocale | kMultiline | kDotAll | kUnicode | kVerbose | kAscii;
  if (flags & ~kKnown) return CompileError{"unsupported flags " + std::to_string(flags & ~kKnown)};
  Ast ast;
  std::string error;
  if (!parse_pattern(pattern, flags, &ast, &error)) return CompileError{std::move(error)};
  Program program;
  if (!compile_program(ast, &program, &error)) return CompileError{std::move(error)};
  return std::make_shared<const Matcher>(std::move(program), true);
}

CompileResult compile_full_match(std::string_view text) { return compile(text, 0); }

}  // namespace kestrune::regex
