// String languages as the str component of a descriptor sees them: a
// refinement's patterns and length limits met as automata. Each product is
// checked against the engine's own full-match test and a code-point count
// on sampled strings (ASCII, two-, three- and four-byte code points, and
// bytes that are not UTF-8); emptiness is checked by reading a shortest
// member off the automaton and confirming it with the matcher, and by a
// search of the samples; inclusion between products likewise. The worked
// cases of patterns and lengths come first, as a table.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "regex/dfa_ops.h"
#include "regex/matcher.h"
#include "utf8_reference.h"

namespace kestrune::regex {
namespace {

using namespace std::literals;

using test::code_points;
using test::valid_utf8;

std::string escaped(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", b);
      out += buf;
    }
  }
  return out + "\"";
}

ByteDfaRef must(DfaResult r, std::string_view what) {
  EXPECT_TRUE(r.ok()) << what << ": " << r.message;
  return r.ok() ? r.dfa : all_bytes_dfa();
}

// A pattern as a refinement stores it: the automaton of the text, and the
// matcher the membership test uses. The text inside a group gives the same
// automaton, where the engine takes it: a text that starts with global
// flags ("(?s).+") is refused in a group, as `re` refuses it.
struct Pattern {
  std::string text;
  ByteDfaRef dfa;
  MatcherRef matcher;
};

Pattern pattern(std::string_view text) {
  Pattern p{std::string(text), must(compile_dfa(text), text), nullptr};
  DfaResult grouped = compile_dfa("(?:" + std::string(text) + ")");
  if (grouped.ok()) {
    EXPECT_EQ(*grouped.dfa, *p.dfa) << text;
  } else {
    EXPECT_EQ(grouped.message, "global flags not at the start of the expression at position 3") << text;
  }
  CompileResult m = compile_full_match(text);
  if (auto* ok = std::get_if<MatcherRef>(&m)) {
    p.matcher = *ok;
  } else {
    ADD_FAILURE() << text << ": " << std::get<CompileError>(m).message;
  }
  return p;
}

ByteDfaRef meet(const ByteDfa& a, const ByteDfa& b) { return must(intersect_dfa(a, b), "meet"); }

// A refinement of str: patterns and code-point limits, met into one
// language, with the membership test it stands for.
struct Refinement {
  std::vector<const Pattern*> patterns;
  std::optional<uint64_t> min_len, max_len;

  std::string text() const {
    std::string out = "str";
    for (const Pattern* p : patterns) out += ", Regex(" + escaped(p->text) + ")";
    if (min_len) out += ", MinLen(" + std::to_string(*min_len) + ")";
    if (max_len) out += ", MaxLen(" + std::to_string(*max_len) + ")";
    return out;
  }

  ByteDfaRef language() const {
    ByteDfaRef out = all_utf8_dfa();
    for (const Pattern* p : patterns) out = meet(*out, *p->dfa);
    if (min_len) out = meet(*out, *must(length_dfa(LengthUnit::kCodePoints, true, *min_len), "min"));
    if (max_len) out = meet(*out, *must(length_dfa(LengthUnit::kCodePoints, false, *max_len), "max"));
    return out;
  }

  bool admits(std::string_view s) const {
    if (!valid_utf8(s)) return false;  // not a str
    for (const Pattern* p : patterns) {
      if (!p->matcher->full_match(s)) return false;
    }
    size_t n = code_points(s);
    return (!min_len || n >= *min_len) && (!max_len || n <= *max_len);
  }
};

Refinement refine(std::vector<const Pattern*> patterns, std::optional<uint64_t> min_len = std::nullopt,
                  std::optional<uint64_t> max_len = std::nullopt) {
  return Refinement{std::move(patterns), min_len, max_len};
}

// A shortest string of the language, read off the automaton breadth first
// (with the smallest byte of each class), or none when no accepting state
// is reachable.
std::optional<std::string> shortest_member(const ByteDfa& dfa) {
  std::vector<int> byte_of_class(dfa.class_count(), -1);
  for (int b = 255; b >= 0; --b) byte_of_class[dfa.byte_classes()[b]] = b;
  std::vector<std::optional<std::string>> path(dfa.state_count());
  std::deque<uint32_t> queue{0};
  path[0] = "";
  while (!queue.empty()) {
    uint32_t s = queue.front();
    queue.pop_front();
    if (dfa.accepts(s)) return path[s];
    for (uint32_t c = 0; c < dfa.class_count(); ++c) {
      uint32_t t = dfa.transitions()[static_cast<size_t>(s) * dfa.class_count() + c];
      if (path[t]) continue;
      path[t] = *path[s] + static_cast<char>(byte_of_class[c]);
      queue.push_back(t);
    }
  }
  return std::nullopt;
}

// Strings over pieces that exercise the patterns below: ASCII letters and
// digits, a line feed, two-byte (é, à, ſ), three-byte (€, the Kelvin sign,
// a CJK ideograph) and four-byte (an emoji, a Gothic letter) code points,
// and bytes that are no UTF-8 (a stray continuation, 0xFF, an encoded
// surrogate, a truncated sequence).
std::vector<std::string> samples(size_t count, unsigned seed) {
  static const char* kPieces[] = {"a", "a", "b", "x", "y", "z", "k", "s", "K", "0", "7", "9",
                                  "\n", " ", "\xc3\xa9", "\xc3\xa0", "\xc5\xbf", "\xe2\x82\xac",
                                  "\xe2\x84\xaa", "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
                                  "\xf0\x90\x8c\xb0", "\x80", "\xff", "\xed\xa0\x80", "\xe2\x82"};
  std::mt19937 rng(seed);
  std::vector<std::string> out{""};
  for (const char* p : kPieces) out.push_back(p);
  while (out.size() < count) {
    std::string s;
    size_t len = rng() % 6;
    for (size_t i = 0; i < len; ++i) s += kPieces[rng() % std::size(kPieces)];
    out.push_back(s);
  }
  for (const char* run : {"0", "a", "\xc3\xa9", "\xf0\x9f\x98\x80"}) {
    std::string s;
    for (int n = 0; n < 6; ++n) out.push_back(s += run);
  }
  return out;
}

TEST(DescrStringLanguage, WorkedCases) {
  Pattern a_plus = pattern("a+"), a_star = pattern("a*"), digits = pattern("[0-9]+");
  auto empty = [](const Refinement& r) { return is_empty(*r.language()); };
  // Whether every member of `a` is a member of `b`, as the decisions ask:
  // `a` minus `b` is empty.
  auto within = [](const Refinement& a, const Refinement& b) {
    return is_empty(*meet(*a.language(), *complement_dfa(*b.language())));
  };
  struct Case {
    const char* what;
    bool got, want;
  };
  const Case cases[] = {
      {"a+ within a*", within(refine({&a_plus}), refine({&a_star})), true},
      {"a* within a+", within(refine({&a_star}), refine({&a_plus})), false},
      {"[0-9]+, MaxLen(2) empty", empty(refine({&digits}, std::nullopt, 2)), false},
      {"[0-9]+, MinLen(3), MaxLen(2) empty", empty(refine({&digits}, 3, 2)), true},
      {"[0-9]+, MaxLen(0) empty", empty(refine({&digits}, std::nullopt, 0)), true},
      {"MinLen(2) within MinLen(3)", within(refine({}, 2), refine({}, 3)), false},
      {"MaxLen(1) within MaxLen(4)", within(refine({}, std::nullopt, 1), refine({}, std::nullopt, 4)), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // The witness that refutes a* within a+ is the empty string.
  EXPECT_EQ(shortest_member(*meet(*a_star.dfa, *complement_dfa(*a_plus.dfa))), ""s);

  // Lengths count code points: two code points of two bytes each, and one
  // of four.
  ByteDfaRef min2 = must(length_dfa(LengthUnit::kCodePoints, true, 2), "min2");
  ByteDfaRef max1 = must(length_dfa(LengthUnit::kCodePoints, false, 1), "max1");
  ByteDfaRef two_e = must(literal_dfa("\xc3\xa9\xc3\xa9"), "ee");
  EXPECT_FALSE(is_empty(*meet(*min2, *two_e)));
  EXPECT_TRUE(is_empty(*meet(*max1, *two_e)));
  EXPECT_FALSE(is_empty(*meet(*max1, *must(literal_dfa("\xf0\x9f\x98\x80"), "emoji"))));
  // Counted in bytes the same string is too long for MaxLen(3).
  EXPECT_TRUE(is_empty(*meet(*must(length_dfa(LengthUnit::kBytes, false, 3), "b3"), *two_e)));
  // The shortest member of MinLen(2) is two one-byte code points.
  EXPECT_EQ(shortest_member(*meet(*all_utf8_dfa(), *min2)), "\0\0"s);

  // Look-around and back-references have no automaton: the decision is
  // left undecided.
  for (const char* text : {"(?=a)a", "a(?!b)", "(?<=a)b", "(a)\\1"}) {
    DfaResult r = compile_dfa("(?:"s + text + ")");
    EXPECT_EQ(r.status, DfaStatus::kInvalidPattern) << text;
    EXPECT_EQ(r.dfa, nullptr) << text;
  }

  // The complement of all str values, within str and within bytes.
  ByteDfaRef not_str = complement_dfa(*all_utf8_dfa());
  EXPECT_TRUE(is_empty(*meet(*not_str, *all_utf8_dfa())));
  EXPECT_FALSE(is_empty(*meet(*not_str, *all_bytes_dfa())));
  std::optional<std::string> not_utf8 = shortest_member(*meet(*not_str, *all_bytes_dfa()));
  ASSERT_TRUE(not_utf8.has_value());
  EXPECT_FALSE(valid_utf8(*not_utf8));
}

const char* const kPatterns[] = {
    "a+", "a*", "", "[0-9]+", "\\d{2,4}", ".*", "(?s).+", "\\w+", "[^a]*", "\\S\\s?",
    "(ab|\xe2\x82\xac)*", "\xc3\xa9+", "[\xc3\xa0-\xc3\xbf]*x?", "\\w{2}", "x|yy|zzz",
    "[\\u0800-\\uFFFF]+", "\\U0001F600?[a-z]{1,3}", "[^\\x00-\\x7f]", "(?i:k)+", "(?i:s)\\w",
    "a$", "(?i)k+", "a\\Z", "(?m:^a$\\n?)*", "[ab]*b[ab]?", "\\D*[07]", ".",
};

// Every product of up to two patterns and up to two limits admits exactly
// the sampled strings that the matcher and the code-point count admit, and
// is empty exactly when it has no member: a non-empty one yields a shortest
// member the matcher confirms, an empty one admits no sample.
TEST(DescrStringLanguage, ProductsAgreeWithMatching) {
  std::vector<Pattern> patterns;
  for (const char* text : kPatterns) patterns.push_back(pattern(text));
  const std::vector<std::string> strings = samples(700, 15);
  std::mt19937 rng(2026);
  const uint64_t kLimits[] = {0, 1, 2, 3, 5};
  int empties = 0, inhabited = 0;
  for (int round = 0; round < 400; ++round) {
    Refinement r;
    size_t count = rng() % 3;
    for (size_t k = 0; k < count; ++k) r.patterns.push_back(&patterns[rng() % patterns.size()]);
    if (rng() % 2) r.min_len = kLimits[rng() % std::size(kLimits)];
    if (rng() % 2) r.max_len = kLimits[rng() % std::size(kLimits)];
    ByteDfaRef lang = r.language();
    bool found = false;
    for (const std::string& s : strings) {
      bool want = r.admits(s);
      found = found || want;
      ASSERT_EQ(lang->contains(s), want) << r.text() << " on " << escaped(s);
    }
    std::optional<std::string> member = shortest_member(*lang);
    ASSERT_EQ(is_empty(*lang), !member.has_value()) << r.text();
    if (member) {
      ++inhabited;
      EXPECT_TRUE(r.admits(*member)) << r.text() << " member " << escaped(*member);
    } else {
      ++empties;
      EXPECT_FALSE(found) << r.text();
    }
  }
  // Both answers came up often.
  EXPECT_GT(empties, 20);
  EXPECT_GT(inhabited, 100);
}

// Inclusion between products, decided as emptiness of a difference: a
// refuted inclusion comes with a member of the first outside the second
// (confirmed by the matcher), and an inclusion found has no sample against
// it.
TEST(DescrStringLanguage, InclusionAgreesWithMatching) {
  std::vector<Pattern> patterns;
  for (const char* text : kPatterns) patterns.push_back(pattern(text));
  const std::vector<std::string> strings = samples(500, 31);
  std::mt19937 rng(15);
  const uint64_t kLimits[] = {0, 1, 2, 4};
  auto random_refinement = [&] {
    Refinement r;
    size_t count = 1 + rng() % 2;
    for (size_t k = 0; k < count; ++k) r.patterns.push_back(&patterns[rng() % patterns.size()]);
    if (rng() % 3 == 0) r.min_len = kLimits[rng() % std::size(kLimits)];
    if (rng() % 3 == 0) r.max_len = kLimits[rng() % std::size(kLimits)];
    return r;
  };
  int included = 0, refuted = 0;
  for (int round = 0; round < 600; ++round) {
    Refinement a = random_refinement(), b = random_refinement();
    ByteDfaRef difference = meet(*a.language(), *complement_dfa(*b.language()));
    std::optional<std::string> witness = shortest_member(*difference);
    if (witness) {
      ++refuted;
      EXPECT_TRUE(a.admits(*witness) && !b.admits(*witness))
          << a.text() << " within " << b.text() << ": " << escaped(*witness);
    } else {
      ++included;
      for (const std::string& s : strings) {
        ASSERT_FALSE(a.admits(s) && !b.admits(s)) << a.text() << " within " << b.text() << ": "
                                                  << escaped(s);
      }
    }
  }
  EXPECT_GT(included, 30);
  EXPECT_GT(refuted, 100);
}

}  // namespace
}  // namespace kestrune::regex
