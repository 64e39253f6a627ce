// Matching never backtracks: patterns that take exponential time in a
// backtracking engine answer correctly on long inputs, on both the DFA
// built at construction and the lazy DFA (including with a cache so small
// that it is emptied at every step).
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "regex/lazy_dfa.h"
#include "regex/matcher.h"
#include "regex/parser.h"
#include "regex/program.h"
#include "regex/subset.h"

namespace kestrune::regex {
namespace {

MatcherRef must_compile(std::string_view pattern) {
  CompileResult r = compile(pattern);
  EXPECT_TRUE(std::holds_alternative<MatcherRef>(r)) << pattern;
  return std::get<MatcherRef>(r);
}

TEST(RegexLinear, NestedQuantifiersOnLongInputs) {
  const std::string as(10000, 'a');
  struct Case {
    const char* pattern;
    std::string subject;
    bool expected;
  } cases[] = {
      {"(a+)+b", as, false},
      {"(a+)+b", as + "b", true},
      {"(a|a)*c", as, false},
      {"(a|aa)*", as, true},
      {"(a*)*$\n", as + "\n", true},
      {"(a*)*$", as + "\n", false},
      {"(?:a?){500}a{500}", std::string(1000, 'a'), true},
      {"(?:a?){500}a{500}", std::string(1001, 'a'), false},
      {"(.*)*x(.*)*", as, false},
      {"(\\w+\\s?)*!", as + "?", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(must_compile(c.pattern)->full_match(c.subject), c.expected) << c.pattern;
  }
}

TEST(RegexLinear, LargeAutomataFallBackToTheLazyDfa) {
  // The DFA of "the 20th byte from the end is a" has 2^21 states: too many
  // to build ahead, so matching goes through the lazy cache.
  MatcherRef m = must_compile("(?:a|b)*a(?:a|b){20}");
  EXPECT_FALSE(m->has_dfa());
  std::string s;
  for (int i = 0; i < 200000; ++i) s.push_back("ab"[(i * 7 + i / 3) % 2]);
  std::string yes = s + "a" + std::string(20, 'b');
  std::string no = s + "b" + std::string(20, 'a');
  EXPECT_TRUE(m->full_match(yes));
  EXPECT_FALSE(m->full_match(no));
  EXPECT_FALSE(m->full_match(yes + "c"));
}

TEST(RegexLinear, LazyDfaAgreesWithEagerDfaUnderCacheResets) {
  const char* patterns[] = {"(a|b)*abb", "(?m)(^a|b$\n)+", "[\\w.-]+@\\w+\\.\\w+",
                            "x{3,5}y?$", "(?i)[k-s]+\\d*", "(?s).{2,3}\\Z"};
  const char* subjects[] = {"ababb",      "abab",   "a\nb\n",  "a\na",       "jo.e@ex.com",
                            "j@ex",       "xxx",    "xxxxxy\n", "xxxxxxy",   "\u212aLS12",
                            "\n\n\n",     "",       "ab",      "\xc3\xa9" "x"};
  for (const char* pattern : patterns) {
    MatcherRef m = must_compile(pattern);
    ASSERT_TRUE(m->has_dfa());
    Ast ast;
    Program program;
    std::string error;
    ASSERT_TRUE(parse_pattern(pattern, 0, &ast, &error) && compile_program(ast, &program, &error));
    ByteClassMap classes = compute_byte_classes(program);
    LazyDfa warm(program, classes);
    for (const char* subject : subjects) {
      bool expected = m->full_match(subject);
      EXPECT_EQ(lazy_full_match(program, classes, subject), expected) << pattern;
      EXPECT_EQ(lazy_full_match(program, classes, subject, 1), expected) << pattern;
      EXPECT_EQ(warm.full_match(subject), expected) << pattern;
    }
  }
}

}  // namespace
}  // namespace kestrune::regex
