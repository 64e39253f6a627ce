// Matcher behaviour: agreement with Python's `re.fullmatch` on the shared
// case table, invalid UTF-8 input, and the reading of stored pattern texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <variant>

#include "regex/dfa_ops.h"
#include "regex/matcher.h"
#include "regex_match_cases.h"

namespace kestrune::regex {
namespace {

using namespace std::literals;
using cases::kMatchCases;
using cases::MatchCase;

TEST(RegexMatch, AgreesWithPythonFullmatch) {
  for (const MatchCase& c : kMatchCases) {
    CompileResult compiled = compile(c.pattern, c.flags);
    ASSERT_TRUE(std::holds_alternative<MatcherRef>(compiled))
        << "pattern " << c.pattern << ": " << std::get<CompileError>(compiled).message;
    const MatcherRef& m = std::get<MatcherRef>(compiled);
    EXPECT_EQ(m->full_match(c.subject), c.expected)
        << "pattern \"" << c.pattern << "\" flags " << c.flags << " subject \"" << c.subject << "\"";
  }
}

TEST(RegexMatch, InvalidUtf8NeverMatches) {
  for (std::string_view pattern : {"(?s).*"sv, "[^a]*"sv, "\\W*"sv, "(?s).{1,4}"sv}) {
    MatcherRef m = std::get<MatcherRef>(compile(pattern));
    EXPECT_TRUE(m->full_match("--"));
    for (std::string_view bad : {"\xff"sv, "\xc0\x80"sv, "\xed\xa0\x80"sv, "\xf4\x90\x80\x80"sv,
                                 "\xe2\x82"sv, "a\x80"sv}) {
      EXPECT_FALSE(m->full_match(bad)) << pattern;
    }
  }
}

TEST(RegexMatch, FastLoopAgreesWithThePlainAutomaton) {
  // The matcher steps two bytes at a time through small tables, skips
  // self-loops and stops at the dead state; ByteDfa::contains steps one
  // byte at a time. Long random inputs near the language exercise all paths.
  const char* patterns[] = {"[A-Za-z_][A-Za-z0-9_]*", "(?:ab|cd)*e?", "[0-9a-f]{4}(?:-[0-9a-f]{4})*",
                            "\\w+(?: \\w+)*", "(?s).*x.{3}", "a*b*c*d*", "(?:[^x]|x[^y])*"};
  const char pieces[] = "abcdexy_-09 ";
  std::mt19937 rng(11);
  for (const char* pattern : patterns) {
    MatcherRef m = std::get<MatcherRef>(compile(pattern));
    ByteDfaRef dfa = compile_dfa(pattern).dfa;
    ASSERT_NE(dfa, nullptr);
    for (int round = 0; round < 300; ++round) {
      std::string s;
      size_t len = rng() % 70;
      for (size_t i = 0; i < len; ++i) s.push_back(pieces[rng() % (sizeof(pieces) - 1)]);
      if (round % 3 == 0) s = std::string(rng() % 40, 'a') + "e";
      ASSERT_EQ(m->full_match(s), dfa->contains(s)) << pattern << " on " << s;
    }
  }
}

TEST(RegexMatch, CompileFullMatchReadsStoredTexts) {
  // A verbose pattern ending in a comment, and inline flags at the front.
  MatcherRef verbose = std::get<MatcherRef>(compile_full_match("(?x)a+ # trailing comment"));
  EXPECT_TRUE(verbose->full_match("aaa"));
  EXPECT_FALSE(verbose->full_match("aab"));
  MatcherRef folded = std::get<MatcherRef>(compile_full_match("(?i)a+"));
  EXPECT_TRUE(folded->full_match("aAa"));
  // The wrapped spelling is accepted too (inline flags inside it are not:
  // see the refusal tests).
  MatcherRef wrapped = std::get<MatcherRef>(compile("\\A(?:(?i:ab))\\z"));
  EXPECT_TRUE(wrapped->full_match("AB"));
  // A text that is only balanced inside the wrapper is refused.
  EXPECT_TRUE(std::holds_alternative<CompileError>(compile_full_match("a)|(b")));
}

}  // namespace
}  // namespace kestrune::regex
