// The code-point automaton must give the byte matcher's verdict on the same
// text, for text stored one, two or four bytes per character; lone
// surrogates and values past U+10FFFF never match. Long subjects are spoiled
// at many positions so that cuts land on synchronising characters, on
// guesses that hold and on guesses that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "regex/matcher.h"
#include "regex/utf8.h"
#include "regex_match_cases.h"

namespace kestrune::regex {
namespace {

// Records a failure and returns null when the pattern does not compile.
MatcherRef compiled(std::string_view pattern, Flags flags = 0) {
  CompileResult result = compile(pattern, flags);
  EXPECT_TRUE(std::holds_alternative<MatcherRef>(result)) << pattern;
  return std::holds_alternative<MatcherRef>(result) ? std::get<MatcherRef>(result) : nullptr;
}

// `decode_utf8` returns the number of bytes read, or 0 for invalid input. Decoding stops with
// false at the first such sequence, leaving `out` partly filled.
bool decode(std::string_view utf8, std::u32string* out) {
  out->clear();
  for (size_t pos = 0; pos < utf8.size();) {
    uint32_t cp;
    const size_t length = decode_utf8(utf8, pos, &cp);
    if (length == 0) return false;
    out->push_back(cp);
    pos += length;
  }
  return true;
}

// `encode_utf8` fills `bytes` and returns how many it wrote.
std::string encode(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    uint8_t bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), encode_utf8(c, bytes));
  }
  return out;
}

// The verdict of `dfa` on `text` in every width that holds it; fails the
// test when the widths disagree.
bool code_point_verdict(const CodePointDfa& dfa, const std::u32string& text) {
  // An empty text gives 0, so all three widths are checked for it.
  const uint32_t widest = text.empty() ? 0 : *std::max_element(text.begin(), text.end());
  const bool verdict = dfa.full_match(reinterpret_cast<const uint32_t*>(text.data()), text.size());
  // The 16-bit copy is made only when every character fits, so converting each char32_t loses
  // nothing. The same holds for the 8-bit copy below.
  if (widest < 0x10000) {
    const std::u16string narrow(text.begin(), text.end());
    EXPECT_EQ(dfa.full_match(reinterpret_cast<const uint16_t*>(narrow.data()), narrow.size()), verdict);
  }
  if (widest < 0x100) {
    const std::string latin1(text.begin(), text.end());
    EXPECT_EQ(dfa.full_match(reinterpret_cast<const uint8_t*>(latin1.data()), latin1.size()), verdict);
  }
  return verdict;
}

// What the extension calls for a str: the narrowest width that holds the
// text, ASCII flagged.
bool stored_verdict(const Matcher& m, const std::u32string& text) {
  const uint32_t widest = text.empty() ? 0 : *std::max_element(text.begin(), text.end());
  const std::string latin1(text.begin(), text.end());
  const std::u16string ucs2(text.begin(), text.end());
  // For example, a text whose widest character is U+00E9 is stored one byte per character, U+4E00
  // needs two bytes, and U+1F600 needs four.
  const int unit_size = widest < 0x100 ? 1 : widest < 0x10000 ? 2 : 4;
  const void* units = unit_size == 1 ? static_cast<const void*>(latin1.data())
                      : unit_size == 2 ? static_cast<const void*>(ucs2.data())
                                       : static_cast<const void*>(text.data());
  const std::string utf8 = encode(text);
  // The fourth argument marks all-ASCII text. The callback hands over the UTF-8 encoding whenever
  // the matcher asks for it and reports success.
  return m.full_match_units(units, text.size(), unit_size, widest < 0x80, [&](std::string_view* out) {
    *out = utf8;
    return true;
  });
}

TEST(RegexCodePoints, AgreeWithTheMatchCases) {
  for (const cases::MatchCase& c : cases::kMatchCases) {
    MatcherRef m = compiled(c.pattern, c.flags);
    ASSERT_TRUE(m);
    std::u32string text;
    // Subjects that are not valid UTF-8 have no code-point form and are skipped.
    if (!decode(c.subject, &text)) continue;
    EXPECT_EQ(stored_verdict(*m, text), c.expected) << c.pattern << " on \"" << c.subject << "\"";
    // Patterns without an automaton are checked only through `stored_verdict`.
    if (!m->has_dfa()) continue;
    const CodePointDfa* dfa = m->code_points();
    ASSERT_NE(dfa, nullptr) << c.pattern;
    EXPECT_EQ(code_point_verdict(*dfa, text), c.expected) << c.pattern << " on \"" << c.subject << "\"";
  }
}

TEST(RegexCodePoints, ClassifyEveryCodePointAsTheBytesDo) {
  const char* patterns[] = {"\\w", "(?s).", "\\d", "(?i)[k\u00df]", "[^a\u0100-\u07ff\U00010000-\U0001ffff]",
                            "[\u00e9\u4e00-\u9fff\U0001f600]x?"};
  for (const char* pattern : patterns) {
    MatcherRef m = compiled(pattern);
    ASSERT_TRUE(m);
    const CodePointDfa* dfa = m->code_points();
    ASSERT_NE(dfa, nullptr) << pattern;
    // Checks every value up to U+10FFFF. Surrogates are expected never to match; the others must
    // match exactly when their UTF-8 encoding does. Values below 0x10000 are also checked as a
    // single 16-bit unit.
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
      const bool surrogate = c >= 0xD800 && c < 0xE000;
      const bool bytes = !surrogate && m->full_match(encode(std::u32string(1, c)));
      ASSERT_EQ(dfa->full_match(&c, 1), bytes) << pattern << " on U+" << std::hex << c;
      if (c < 0x10000) {
        const uint16_t unit = static_cast<uint16_t>(c);
        ASSERT_EQ(dfa->full_match(&unit, 1), bytes) << pattern << " on U+" << std::hex << c;
      }
    }
    // Values past U+10FFFF, up to the largest 32-bit value, never match.
    for (uint32_t past : {0x110000u, 0x1100FFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) EXPECT_FALSE(dfa->full_match(&past, 1));
  }
}

// One long-text case: `unit` repeated with `separator` between copies and wrapped in `prefix` and
// `suffix`.
struct Case {
  const char* pattern;
  std::u32string unit;  // repeated with `separator` between prefix and suffix
  std::u32string separator;
  std::u32string prefix = U"";
  std::u32string suffix = U"";
};

TEST(RegexCodePoints, AgreeWithTheBytesOnLongAndSpoiledTexts) {
  const Case cases[] = {
      {"[^\\W\\d]\\w*", U"gr\u00f6\u00dfe_\u043c\u0438\u044049\u6f22\u5b57", U"", U"\u00df"},
      {"[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+", U"j\u00f6hn.d\u0153+\u043c\u0438\u0440", U"", U"", U"@ex\u00e4mple.com"},
      {"\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d+Z", U"\u0663\u0664\u0665\u0666", U"",
       U"\u0662\u0660\u0662\u0664-\u0660\u0661-\u0660\u0662T\u0660\u0663:\u0660\u0664:\u0660\u0665.", U"Z"},
      {"(?:gr\u00fc\u00dfe|\u043c\u0438\u0440|\u6f22\u5b57|caf\u00e9)(?: (?:gr\u00fc\u00dfe|\u043c\u0438\u0440|"
       "\u6f22\u5b57|caf\u00e9))*",
       U"\u6f22\u5b57 caf\u00e9 \u043c\u0438\u0440 gr\u00fc\u00dfe", U" "},
      // four-byte characters, Latin-1 only text, a case-insensitive loop
      {"[\U0001f600-\U0001f64fa-z]+(?:,[\U0001f600-\U0001f64fa-z]+)*", U"\U0001f600ab\U0001f64f", U","},
      {"[\u00c0-\u00ff ]*", U"\u00e9t\u00e9 \u00ff", U""},
      {"(?i)(?:stra\u00dfe|kelvin)+", U"STRA\u1e9eE\u212aELVIN", U""},
      // no synchronising characters near the cuts: guesses that hold (the
      // first) and guesses that fail (the last two read the same text)
      {"(?:x[\u00e4b]*y)*(?:z[\u00e4b]*w)*", U"\u00e4b", U"", U"x", U"y"},
      {"(?:x[\u00e4b]*y)*(?:z[\u00e4b]*w)*", U"\u00e4b", U"", U"z", U"w"},
      {"(?:x[\u00e4b]*y)*(?:z[\u00e4bc]*w)*", U"\u00e4b", U"", U"z",
       U"c\u00e4b\u00e4b\u00e4b\u00e4b\u00e4b\u00e4b\u00e4b\u00e4b\u00e4b\u00e4b\u00e4bw"},
      {"(?s).*", U"\u0416\u00e9\U0001f600\n", U""},
      // ASCII word lists, which go by code points even when ASCII
      {"(?:alpha|bravo|charlie|delta)(?: (?:alpha|bravo|charlie|delta))*", U"charlie alpha delta bravo", U" "},
  };
  const std::u32string replacements[] = {U"a", U"0", U"-", U" ", U"\u00e9", U"\u0416", U"\U0001f600",
                                         U"\u0663", std::u32string(1, 0xD800), std::u32string(1, 0x110000)};
  size_t checked = 0;
  for (const Case& c : cases) {
    MatcherRef m = compiled(c.pattern);
    ASSERT_TRUE(m && m->has_dfa()) << c.pattern;
    const CodePointDfa* dfa = m->code_points();
    ASSERT_NE(dfa, nullptr) << c.pattern;
    std::vector<std::u32string> bases;
    std::u32string base = c.unit;
    // For example, unit "ab" with separator " " gives bases "ab", "ab ab", "ab ab ab" and so on,
    // until the repeated part reaches 400 characters.
    while (base.size() < 400) {
      bases.push_back(c.prefix + base + c.suffix);
      base += c.separator + c.unit;
    }
    size_t matched = 0;
    for (const std::u32string& b : bases) {
      std::vector<std::u32string> subjects{b};
      // About a hundred evenly spaced positions per base. Each position yields a truncation, a
      // deletion, a duplicated character and one subject for each replacement, including a
      // surrogate and a value past U+10FFFF.
      const size_t step = std::max<size_t>(1, b.size() / 100);
      for (size_t i = 0; i < b.size(); i += step) {
        subjects.push_back(b.substr(0, i));
        subjects.push_back(b.substr(0, i) + b.substr(i + 1));
        subjects.push_back(b.substr(0, i) + b[i] + b.substr(i));
        for (const std::u32string& r : replacements) subjects.push_back(b.substr(0, i) + r + b.substr(i + 1));
      }
      for (const std::u32string& subject : subjects) {
        // Text UTF-8 cannot hold (a surrogate, past U+10FFFF) never matches.
        const bool encodable = std::all_of(subject.begin(), subject.end(), [](char32_t ch) {
          return ch < 0x110000 && (ch < 0xD800 || ch >= 0xE000);
        });
        // The expected verdict comes from the byte matcher on the UTF-8 encoding of the subject.
        const bool expected = encodable && m->full_match(encode(subject));
        matched += expected;
        ASSERT_EQ(code_point_verdict(*dfa, subject), expected)
            << c.pattern << " on \"" << encode(subject) << "\" (" << subject.size() << " characters)";
        // `stored_verdict` needs a UTF-8 encoding, so it is checked only on encodable subjects.
        if (encodable) ASSERT_EQ(stored_verdict(*m, subject), expected) << c.pattern;
        ++checked;
      }
    }
    EXPECT_GT(matched, 10u) << c.pattern;  // the unspoiled bases match
  }
  // Makes sure the spoiling loops actually produced a large number of subjects.
  EXPECT_GT(checked, 50000u);
}

TEST(RegexCodePoints, BuiltOnceAndSharedBetweenThreads) {
  MatcherRef m = compiled("[^\\W\\d]\\w*(?:-\\w+)*");
  ASSERT_TRUE(m);
  std::vector<const CodePointDfa*> seen(8);
  std::vector<std::thread> threads;
  // Eight threads ask for the automaton at once. They must all see one pointer, and a later call
  // must return that same pointer.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = m->code_points(); });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (const CodePointDfa* dfa : seen) EXPECT_EQ(dfa, seen[0]);
  EXPECT_EQ(m->code_points(), seen[0]);
}

TEST(RegexCodePoints, NoneWhenMatchingRunsLazily) {
  // This pattern has no automaton, so `code_points` gives null.
  MatcherRef m = compiled("\\w{100}");
  ASSERT_TRUE(m);
  ASSERT_FALSE(m->has_dfa());
  EXPECT_EQ(m->code_points(), nullptr);
}

}  // namespace
}  // namespace kestrune::regex
