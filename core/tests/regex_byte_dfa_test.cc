// ByteDfa languages: compiled patterns agree with the matcher, products and
// complements agree with membership on sampled strings, equal languages
// give identical automata, emptiness, length languages, the process-wide
// automata, and the size limit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "regex/dfa_ops.h"
#include "utf8_reference.h"
#include "regex_match_cases.h"

namespace kestrune::regex {
namespace {

using namespace std::literals;

// Records a failure labelled with `what` and the result's message when the result is not ok, then
// returns the automaton either way.
ByteDfaRef must(DfaResult r, std::string_view what) {
  EXPECT_TRUE(r.ok()) << what << ": " << r.message;
  return r.dfa;
}

// Compiles with no flags; a failure is labelled with the pattern text.
ByteDfaRef pattern(std::string_view p) { return must(compile_dfa(p), p); }

using test::code_points;
using test::valid_utf8;

// Random strings over a small alphabet of interesting bytes and sequences.
std::vector<std::string> samples(size_t count, unsigned seed) {
  // The pieces mix single bytes and multi-byte sequences, some of them not valid UTF-8 alone.
  static const char* kPieces[] = {"a", "b", "c", "0", "7", "\n", "-", ".", "@", "\xc3\xa9",
                                  "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x80", "\xff", "\xed\xa0\x80"};
  std::mt19937 rng(seed);
  // The empty string is always the first sample.
  std::vector<std::string> out{""};
  while (out.size() < count) {
    std::string s;
    // Each sample has 0 to 6 pieces. Seeding `rng` with `seed` gives the same samples on every
    // run.
    size_t len = rng() % 7;
    for (size_t i = 0; i < len; ++i) s += kPieces[rng() % std::size(kPieces)];
    out.push_back(s);
  }
  return out;
}

TEST(RegexByteDfa, MembershipAgreesWithPythonTable) {
  for (const cases::MatchCase& c : cases::kMatchCases) {
    // Every shared match case is compiled with its own flags, and membership must equal the case's
    // expected verdict.
    ByteDfaRef dfa = must(compile_dfa(c.pattern, c.flags), c.pattern);
    EXPECT_EQ(dfa->contains(c.subject), c.expected) << c.pattern << " / " << c.subject;
  }
}

// All 100 ordered pairs of the ten patterns are checked point by point on the same 400 samples.
// Union and intersection can fail, so their results go through `must`, while the complement is
// returned directly.
TEST(RegexByteDfa, OperationsAgreeWithMembership) {
  const char* patterns[] = {"a+", "[ab]*c?", "\\d{1,2}", ".*@.*", "(?i)A.", "", "\\w+",
                            "(?s).{2}", "a$\n", "(?m)^a$\n^b"};
  std::vector<std::string> strings = samples(400, 7);
  for (const char* p : patterns) {
    for (const char* q : patterns) {
      ByteDfaRef a = pattern(p), b = pattern(q);
      ByteDfaRef u = must(union_dfa(*a, *b), "union");
      ByteDfaRef i = must(intersect_dfa(*a, *b), "intersection");
      ByteDfaRef na = complement_dfa(*a);
      for (const std::string& s : strings) {
        bool in_a = a->contains(s), in_b = b->contains(s);
        ASSERT_EQ(u->contains(s), in_a || in_b) << p << " | " << q << " on " << s;
        ASSERT_EQ(i->contains(s), in_a && in_b) << p << " & " << q << " on " << s;
        ASSERT_EQ(na->contains(s), !in_a) << "~" << p << " on " << s;
      }
      // A language minus itself is empty.
      EXPECT_TRUE(is_empty(*must(intersect_dfa(*a, *complement_dfa(*a)), "a-a")));
    }
  }
}

// `==` compares automata, so each pair must come out identical however the language was written or
// built.
TEST(RegexByteDfa, EqualLanguagesGiveIdenticalAutomata) {
  EXPECT_EQ(*pattern("a+"), *pattern("aa*"));
  EXPECT_EQ(*pattern("(a|b)*"), *pattern("[ab]*"));
  EXPECT_EQ(*pattern("(a*b*)*"), *pattern("(?:b|a)*"));
  EXPECT_EQ(*pattern("(?i)k"), *pattern("[kK\u212a]"));
  EXPECT_EQ(*pattern("x{2,3}"), *pattern("xx|xxx"));
  EXPECT_EQ(*pattern("a$"), *pattern("a\\Z"));  // a full match cannot end before "\n"
  // Built by different operations.
  ByteDfaRef ab_cd = must(union_dfa(*must(literal_dfa("ab"), "ab"), *must(literal_dfa("cd"), "cd")),
                          "union");
  EXPECT_EQ(*ab_cd, *pattern("ab|cd"));
  EXPECT_EQ(*must(intersect_dfa(*pattern("[a-z]*"), *pattern("[m-q0-9]*")), "meet"),
            *pattern("[m-q]*"));
  EXPECT_EQ(*complement_dfa(*complement_dfa(*pattern("\\w+"))), *pattern("\\w+"));
  // Pattern languages already lie within UTF-8, so intersecting with all of UTF-8 changes nothing.
  EXPECT_EQ(*must(intersect_dfa(*all_utf8_dfa(), *pattern("(?s).*")), "utf8"), *pattern("(?s).*"));
  EXPECT_EQ(*must(intersect_dfa(*all_utf8_dfa(), *all_bytes_dfa()), "all"), *all_utf8_dfa());
  // Different languages differ.
  EXPECT_NE(*pattern("a*"), *pattern("a+"));
}

TEST(RegexByteDfa, Emptiness) {
  EXPECT_FALSE(is_empty(*pattern("a+")));
  // The empty pattern accepts the empty string, so its language is not empty.
  EXPECT_FALSE(is_empty(*pattern("")));
  EXPECT_TRUE(is_empty(*must(intersect_dfa(*pattern("a+"), *pattern("b+")), "a&b")));
  EXPECT_TRUE(is_empty(*pattern("[^\\x00-\\U0010FFFF]")));
  // Nothing can follow \Z, so no string matches.
  EXPECT_TRUE(is_empty(*pattern("a\\Zb")));
  EXPECT_TRUE(is_empty(*complement_dfa(*all_bytes_dfa())));
  // The complement of all UTF-8 strings is empty within UTF-8, not within bytes.
  ByteDfaRef not_utf8 = complement_dfa(*all_utf8_dfa());
  EXPECT_FALSE(is_empty(*not_utf8));
  EXPECT_TRUE(is_empty(*must(intersect_dfa(*not_utf8, *all_utf8_dfa()), "meet")));
  // a+ is within a*, not the converse.
  EXPECT_TRUE(is_empty(*must(intersect_dfa(*pattern("a+"), *complement_dfa(*pattern("a*"))), "")));
  EXPECT_FALSE(is_empty(*must(intersect_dfa(*pattern("a*"), *complement_dfa(*pattern("a+"))), "")));
}

TEST(RegexByteDfa, LengthLanguages) {
  auto digits = pattern("[0-9]+");
  // The second argument selects a lower bound (true) or an upper bound (false) on length. This is
  // shown by the four checks in the sampled loop below.
  auto max2 = must(length_dfa(LengthUnit::kCodePoints, false, 2), "max2");
  auto min3 = must(length_dfa(LengthUnit::kCodePoints, true, 3), "min3");
  auto max0 = must(length_dfa(LengthUnit::kCodePoints, false, 0), "max0");
  auto digits_max2 = must(intersect_dfa(*digits, *max2), "d&max2");
  EXPECT_FALSE(is_empty(*digits_max2));
  EXPECT_TRUE(is_empty(*must(intersect_dfa(*digits_max2, *min3), "d&max2&min3")));
  EXPECT_TRUE(is_empty(*must(intersect_dfa(*digits, *max0), "d&max0")));

  for (uint64_t n : {0, 1, 2, 5}) {
    auto cp_min = must(length_dfa(LengthUnit::kCodePoints, true, n), "cp min");
    auto cp_max = must(length_dfa(LengthUnit::kCodePoints, false, n), "cp max");
    auto b_min = must(length_dfa(LengthUnit::kBytes, true, n), "b min");
    auto b_max = must(length_dfa(LengthUnit::kBytes, false, n), "b max");
    for (const std::string& s : samples(600, static_cast<unsigned>(n) + 1)) {
      bool utf8 = valid_utf8(s);
      // Code-point length languages contain only valid UTF-8, while byte length languages accept
      // any bytes.
      EXPECT_EQ(cp_min->contains(s), utf8 && code_points(s) >= n) << s;
      EXPECT_EQ(cp_max->contains(s), utf8 && code_points(s) <= n) << s;
      EXPECT_EQ(b_min->contains(s), s.size() >= n) << s;
      EXPECT_EQ(b_max->contains(s), s.size() <= n) << s;
    }
  }
  // Two code points of two bytes each: four bytes, length 2.
  EXPECT_TRUE(must(length_dfa(LengthUnit::kCodePoints, true, 2), "")->contains("\xc3\xa9\xc3\xa9"));
  EXPECT_FALSE(must(length_dfa(LengthUnit::kCodePoints, false, 1), "")->contains("\xc3\xa9\xc3\xa9"));
  // Length languages equal their pattern spellings.
  EXPECT_EQ(*must(length_dfa(LengthUnit::kCodePoints, true, 3), ""), *pattern("(?s).{3,}"));
  EXPECT_EQ(*must(length_dfa(LengthUnit::kCodePoints, false, 4), ""), *pattern("(?s).{0,4}"));
}

TEST(RegexByteDfa, ProcessWideAutomata) {
  // The all-bytes automaton is a single state, and every call returns the same shared instance.
  EXPECT_EQ(all_bytes_dfa()->state_count(), 1u);
  EXPECT_EQ(all_bytes_dfa().get(), all_bytes_dfa().get());
  for (const std::string& s : samples(3000, 99)) {
    EXPECT_TRUE(all_bytes_dfa()->contains(s));
    EXPECT_EQ(all_utf8_dfa()->contains(s), valid_utf8(s)) << s;
  }
  // Every sequence in this list must be rejected, and every one in the next list accepted.
  for (std::string_view bad : {"\xc0\xaf"sv, "\xe0\x80\xaf"sv, "\xed\xbf\xbf"sv, "\xf4\x90\x80\x80"sv,
                               "\xf5\x80\x80\x80"sv}) {
    EXPECT_FALSE(all_utf8_dfa()->contains(bad));
  }
  for (std::string_view good : {"\xc2\x80"sv, "\xe0\xa0\x80"sv, "\xed\x9f\xbf"sv, "\xee\x80\x80"sv,
                                "\xf0\x90\x80\x80"sv, "\xf4\x8f\xbf\xbf"sv}) {
    EXPECT_TRUE(all_utf8_dfa()->contains(good));
  }
  // Any-string patterns denote exactly the valid UTF-8 strings.
  EXPECT_EQ(*pattern("(?s).*"), *all_utf8_dfa());
}

TEST(RegexByteDfa, SizeLimitIsAStatus) {
  // 2^21 states: past the limit.
  DfaResult big = compile_dfa("(?:a|b)*a(?:a|b){20}");
  EXPECT_EQ(big.status, DfaStatus::kTooLarge);
  EXPECT_EQ(big.dfa, nullptr);
  // With 8 repetitions in place of 20, the automaton fits within the limit.
  EXPECT_TRUE(compile_dfa("(?:a|b)*a(?:a|b){8}").ok());
  // A literal of kMaxDfaBytes bytes is refused, while one of 1000 bytes is accepted.
  EXPECT_EQ(literal_dfa(std::string(kMaxDfaBytes, 'x')).status, DfaStatus::kTooLarge);
  EXPECT_TRUE(literal_dfa(std::string(1000, 'x')).ok());
  // Both a huge lower bound in code points and an upper bound of UINT64_MAX bytes are refused as
  // too large.
  EXPECT_EQ(length_dfa(LengthUnit::kCodePoints, true, 1u << 30).status, DfaStatus::kTooLarge);
  EXPECT_EQ(length_dfa(LengthUnit::kBytes, false, UINT64_MAX).status, DfaStatus::kTooLarge);
  // A million repetitions through nesting are also refused.
  EXPECT_EQ(compile_dfa("(?:a{1000}){1000}").status, DfaStatus::kTooLarge);
  // Refused patterns carry the engine's text.
  DfaResult refused = compile_dfa("(?=a)a");
  EXPECT_EQ(refused.status, DfaStatus::kInvalidPattern);
  EXPECT_EQ(refused.message, "look-ahead assertion (?=...) is not supported at position 0");
}

}  // namespace
}  // namespace kestrune::regex
