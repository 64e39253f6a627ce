// The matcher's table loop takes shortcuts on long inputs: forced runs
// checked sixteen bytes at a time, jump rows that read a byte and the run
// after it, self-loops skipped a block at a time, and inputs cut at a
// synchronising byte and matched as two interleaved halves. Each shortcut
// has edges (a run that does not fit before the end, a cut near the end, a
// refused byte at any offset of a block), so the patterns below are chosen
// to produce each one and every subject is compared with the lazy DFA,
// which simulates the program without any of those tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "regex/lazy_dfa.h"
#include "regex/matcher.h"
#include "regex/parser.h"
#include "regex/program.h"
#include "regex/subset.h"

namespace kestrune::regex {
namespace {

struct Case {
  const char* pattern;
  const char* unit;  // repeated with `separator` between prefix and suffix
  const char* separator;
  const char* prefix = "";
  const char* suffix = "";
};

// Subjects built by repeating the unit up to about 700 bytes (long enough
// for four streams), then spoiled in several ways at every position of
// the short ones and at about 150 positions of the long ones.
std::vector<std::string> subjects_for(const Case& c) {
  static const std::string kReplacements[] = {"a", "0", "-", " ", ",", "_", "\xc3\xa9", "\xff", "Z"};
  std::vector<std::string> bases;
  std::string base = c.unit;
  while (base.size() < 700) {
    bases.push_back(c.prefix + base + c.suffix);
    base += std::string(c.separator) + c.unit;
  }
  std::vector<std::string> out;
  for (const std::string& b : bases) {
    out.push_back(b);
    const size_t step = std::max<size_t>(1, b.size() / 150);
    for (size_t i = 0; i < b.size(); i += step) {
      out.push_back(b.substr(0, i));                     // cut short
      out.push_back(b.substr(0, i) + b.substr(i + 1));  // one byte dropped
      for (const std::string& r : kReplacements) out.push_back(b.substr(0, i) + r + b.substr(i + 1));
      out.push_back(b.substr(0, i) + b[i] + b.substr(i));  // one byte doubled
    }
  }
  return out;
}

TEST(RegexFastPaths, AgreeWithTheLazyDfaOnLongAndSpoiledInputs) {
  const Case cases[] = {
      // forced runs, separators as synchronising bytes
      {"[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"
       "(?:,[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})*",
       "123e4567-e89b-12d3-a456-426614174000", ","},
      // jump rows: every word leaves the branching state into a forced run
      {"(?:alpha|bravo|charlie|delta|echo|foxtrot|golf)(?: (?:alpha|bravo|charlie|delta|echo|foxtrot|golf))*",
       "charlie delta echo alpha golf", " "},
      // words sharing prefixes: branching states that are not jump rows
      {"(?:abc|abd|abxyz|b)(?:;(?:abc|abd|abxyz|b))*", "abxyz;abc;b;abd", ";"},
      // self-loops with up to four ranges, and more than four
      {"[A-Za-z_][A-Za-z0-9_]*", "x1_B", ""},
      {"[A-Za-z_][A-Za-z0-9_$]*", "y$2", ""},
      {"[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+", "john.doe+", "", "", "x@ex-ample.com"},
      // fixed fields, fractions of any length
      {"\\d{4}-\\d{2}-\\d{2}(?:T\\d{2}:\\d{2}:\\d{2}(?:\\.\\d+)?(?:Z|[+-]\\d{2}:\\d{2})?)?",
       "1234567", "", "2024-01-02T03:04:05.", "Z"},
      // multi-byte text: forced runs through UTF-8 sequences
      {"(?:\u00e9t\u00e9|\u00fcber)(?:/(?:\u00e9t\u00e9|\u00fcber))*", "\u00e9t\u00e9/\u00fcber", "/"},
      {"(?i)(?:straße|kelvin)+", "STRA\u1e9eE\u212aELVIN", ""},
      // long fixed runs and an accepting state inside a run
      {"(?:abcdefghijklmnopqrstuvwxyz0123456789)+(?:xy)?", "abcdefghijklmnopqrstuvwxyz0123456789", ""},
      {"(?:ab(?:cd)?)+", "abcdab", ""},
      // no synchronising bytes near the cuts: guessed states, right (the
      // first loop) and wrong (the second loop reads the same bytes)
      {"(?:x[ab]*y)*(?:z[ab]*w)*", "ab", "", "x", "y"},
      {"(?:x[ab]*y)*(?:z[ab]*w)*", "ab", "", "z", "w"},
      {"(?:x[ab]*y)*(?:z[ab]*w)*", "ab", "", "xabyz", "w"},
      {"(?:x[ab]*y)*(?:z[abc]*w)*", "ab", "", "z", "cabababababababababababababababababababw"},
      {"\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d+Z", "\u0663\u0664\u0665\u0666", "",
       "2024-01-02T03:04:05.", "Z"},
      // a dense table without pairs and no special states
      {"(?:[a-m][n-z]|[0-4][5-9]|[A-F][G-L]|[!-/][:-@])*", "anAG05!:", ""},
  };
  size_t checked = 0;
  for (const Case& c : cases) {
    CompileResult compiled = compile(c.pattern);
    ASSERT_TRUE(std::holds_alternative<MatcherRef>(compiled)) << c.pattern;
    const MatcherRef& m = std::get<MatcherRef>(compiled);
    ASSERT_TRUE(m->has_dfa()) << c.pattern;
    Ast ast;
    Program program;
    std::string error;
    ASSERT_TRUE(parse_pattern(c.pattern, 0, &ast, &error) && compile_program(ast, &program, &error));
    const ByteClassMap classes = compute_byte_classes(program);
    LazyDfa lazy(program, classes);
    size_t matched = 0;
    for (const std::string& subject : subjects_for(c)) {
      const bool expected = lazy.full_match(subject);
      matched += expected;
      ASSERT_EQ(m->full_match(subject), expected) << c.pattern << " on \"" << subject << "\"";
      ++checked;
    }
    EXPECT_GT(matched, 10u) << c.pattern;  // the unspoiled bases match
  }
  EXPECT_GT(checked, 100000u);
}

}  // namespace
}  // namespace kestrune::regex
