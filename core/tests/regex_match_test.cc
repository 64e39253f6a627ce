// Matcher behaviour against Python's `re.fullmatch`: a table of
// (pattern, flags, subject, expected) whose expected column was taken from
// Python 3.11, covering literals and escapes, classes, Unicode categories,
// `.`, quantifiers, groups, anchors in every position, and inline and
// passed flags (IGNORECASE with Python's special case equivalences).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "regex/matcher.h"

namespace kestrune::regex {
namespace {

using namespace std::literals;

struct MatchCase {
  std::string_view pattern;
  Flags flags;
  std::string_view subject;
  bool expected;
};

// Flags: 2 IGNORECASE, 8 MULTILINE, 16 DOTALL, 64 VERBOSE.
const MatchCase kMatchCases[] = {
    {"abc"sv, 0, "abc"sv, true},
    {"abc"sv, 0, "ab"sv, false},
    {"abc"sv, 0, "abcd"sv, false},
    {"abc"sv, 0, ""sv, false},
    {""sv, 0, ""sv, true},
    {""sv, 0, "a"sv, false},
    {"a\\.b\\-c\\\\"sv, 0, "a.b-c\\"sv, true},
    {"a\\.b\\-c\\\\"sv, 0, "axb-c\\"sv, false},
    {"\\x41\\u00e9\\U0001F600\\101\\0\\07\\n\\t"sv, 0, "Aé😀A\x00\x07\n\t"sv, true},
    {"\\x41\\u00e9\\U0001F600\\101\\0\\07\\n\\t"sv, 0, "A"sv, false},
    {"café|日本"sv, 0, "café"sv, true},
    {"café|日本"sv, 0, "日本"sv, true},
    {"café|日本"sv, 0, "cafe"sv, false},
    {"[a-cx-z]+"sv, 0, "abxz"sv, true},
    {"[a-cx-z]+"sv, 0, "abd"sv, false},
    {"[a-cx-z]+"sv, 0, ""sv, false},
    {"[^a-c]"sv, 0, "d"sv, true},
    {"[^a-c]"sv, 0, "a"sv, false},
    {"[^a-c]"sv, 0, "é"sv, true},
    {"[^a-c]"sv, 0, "😀"sv, true},
    {"[^a-c]"sv, 0, "\n"sv, true},
    {"[^a-c]"sv, 0, ""sv, false},
    {"[]a]"sv, 0, "]"sv, true},
    {"[]a]"sv, 0, "a"sv, true},
    {"[]a]"sv, 0, "b"sv, false},
    {"[^]a]"sv, 0, "]"sv, false},
    {"[^]a]"sv, 0, "b"sv, true},
    {"[a-]"sv, 0, "-"sv, true},
    {"[a-]"sv, 0, "a"sv, true},
    {"[a-]"sv, 0, "b"sv, false},
    {"[\\d\\s]+"sv, 0, "1 2\t٣"sv, true},
    {"[\\d\\s]+"sv, 0, "1a"sv, false},
    {"[\\w.-]+@[\\w-]+\\.\\w+"sv, 0, "john.doe@example.com"sv, true},
    {"[\\w.-]+@[\\w-]+\\.\\w+"sv, 0, "x@y"sv, false},
    {"[\\w.-]+@[\\w-]+\\.\\w+"sv, 0, "élève@école.fr"sv, true},
    {"[\\x00-\\x7f]*"sv, 0, "abc\x7f"sv, true},
    {"[\\x00-\\x7f]*"sv, 0, "ab\xc2\x80"sv, false},
    {"[\\u0100-\\U0010FFFF]"sv, 0, "Ā"sv, true},
    {"[\\u0100-\\U0010FFFF]"sv, 0, "\xf4\x8f\xbf\xbf"sv, true},
    {"[\\u0100-\\U0010FFFF]"sv, 0, "ÿ"sv, false},
    {"[\\b]"sv, 0, "\x08"sv, true},
    {"[\\b]"sv, 0, "b"sv, false},
    {"\\d+"sv, 0, "0123"sv, true},
    {"\\d+"sv, 0, "٣٤"sv, true},
    {"\\d+"sv, 0, "²"sv, false},
    {"\\d+"sv, 0, "a"sv, false},
    {"\\D"sv, 0, "a"sv, true},
    {"\\D"sv, 0, "1"sv, false},
    {"\\D"sv, 0, "²"sv, true},
    {"\\w+"sv, 0, "abc_123"sv, true},
    {"\\w+"sv, 0, "éß中"sv, true},
    {"\\w+"sv, 0, "²"sv, true},
    {"\\w+"sv, 0, "a-b"sv, false},
    {"\\W"sv, 0, "-"sv, true},
    {"\\W"sv, 0, "a"sv, false},
    {"\\W"sv, 0, "_"sv, false},
    {"\\W"sv, 0, " "sv, true},
    {"\\s+"sv, 0, " \t\n\x0d\x0c\x0b"sv, true},
    {"\\s+"sv, 0, "\x1c\x1d\x1e\x1f\xc2\x85\xc2\xa0\xe2\x80\xa8\xe3\x80\x80"sv, true},
    {"\\s+"sv, 0, "a"sv, false},
    {"\\S"sv, 0, "a"sv, true},
    {"\\S"sv, 0, " "sv, false},
    {"\\S"sv, 0, "\xc2\xa0"sv, false},
    {"."sv, 0, "a"sv, true},
    {"."sv, 0, "\n"sv, false},
    {"."sv, 0, "\x0d"sv, true},
    {"."sv, 0, "😀"sv, true},
    {"."sv, 0, ""sv, false},
    {"."sv, 16, "\n"sv, true},
    {"(?s)."sv, 0, "\n"sv, true},
    {"(?s:.)(?-s:.)"sv, 0, "\n\n"sv, false},
    {"(?s:.)(?-s:.)"sv, 0, "\na"sv, true},
    {"a*"sv, 0, ""sv, true},
    {"a*"sv, 0, "aaaa"sv, true},
    {"a*"sv, 0, "aab"sv, false},
    {"a+?"sv, 0, ""sv, false},
    {"a+?"sv, 0, "a"sv, true},
    {"a+?"sv, 0, "aaa"sv, true},
    {"a??b"sv, 0, "b"sv, true},
    {"a??b"sv, 0, "ab"sv, true},
    {"a??b"sv, 0, "aab"sv, false},
    {"a{3}"sv, 0, "aa"sv, false},
    {"a{3}"sv, 0, "aaa"sv, true},
    {"a{3}"sv, 0, "aaaa"sv, false},
    {"a{2,4}"sv, 0, "a"sv, false},
    {"a{2,4}"sv, 0, "aa"sv, true},
    {"a{2,4}"sv, 0, "aaaa"sv, true},
    {"a{2,4}"sv, 0, "aaaaa"sv, false},
    {"a{2,}"sv, 0, "a"sv, false},
    {"a{2,}"sv, 0, "aa"sv, true},
    {"a{2,}"sv, 0, "aaaaaaa"sv, true},
    {"a{,2}"sv, 0, ""sv, true},
    {"a{,2}"sv, 0, "aa"sv, true},
    {"a{,2}"sv, 0, "aaa"sv, false},
    {"a{,}"sv, 0, ""sv, true},
    {"a{,}"sv, 0, "aaaa"sv, true},
    {"a{0}b"sv, 0, "b"sv, true},
    {"a{0}b"sv, 0, "ab"sv, false},
    {"a{2,3}?"sv, 0, "aa"sv, true},
    {"a{2,3}?"sv, 0, "aaa"sv, true},
    {"a{2,3}?"sv, 0, "a"sv, false},
    {"x{}"sv, 0, "x{}"sv, true},
    {"x{}"sv, 0, "x"sv, false},
    {"x{1,2"sv, 0, "x{1,2"sv, true},
    {"x{a}"sv, 0, "x{a}"sv, true},
    {"(ab|c){2}"sv, 0, "abc"sv, true},
    {"(ab|c){2}"sv, 0, "cab"sv, true},
    {"(ab|c){2}"sv, 0, "ab"sv, false},
    {"(ab|c){2}"sv, 0, "abab"sv, true},
    {"(a|ab)(c|bcd)(d*)"sv, 0, "abcd"sv, true},
    {"(a|ab)(c|bcd)(d*)"sv, 0, "abcdd"sv, true},
    {"(a|ab)(c|bcd)(d*)"sv, 0, "ac"sv, true},
    {"(?:a*)*"sv, 0, ""sv, true},
    {"(?:a*)*"sv, 0, "aaa"sv, true},
    {"(?:a*)*"sv, 0, "b"sv, false},
    {"(a*)+b"sv, 0, "b"sv, true},
    {"(a*)+b"sv, 0, "aaab"sv, true},
    {"(a*)+b"sv, 0, "aaa"sv, false},
    {"(|a)+"sv, 0, ""sv, true},
    {"(|a)+"sv, 0, "aa"sv, true},
    {"cat|dog|"sv, 0, "cat"sv, true},
    {"cat|dog|"sv, 0, "dog"sv, true},
    {"cat|dog|"sv, 0, ""sv, true},
    {"cat|dog|"sv, 0, "catdog"sv, false},
    {"(?P<year>\\d{4})-(?P<m>\\d\\d)"sv, 0, "2024-01"sv, true},
    {"(?P<year>\\d{4})-(?P<m>\\d\\d)"sv, 0, "2024-1"sv, false},
    {"(?:x)(y)"sv, 0, "xy"sv, true},
    {"a(?#comment)b"sv, 0, "ab"sv, true},
    {"^abc$"sv, 0, "abc"sv, true},
    {"^abc$"sv, 0, "abc\n"sv, false},
    {"^abc$"sv, 0, "xabc"sv, false},
    {"abc$"sv, 0, "abc"sv, true},
    {"abc$"sv, 0, "abc\n"sv, false},
    {"abc$\n"sv, 0, "abc\n"sv, true},
    {"abc$\n"sv, 0, "abc"sv, false},
    {"abc\n$"sv, 0, "abc\n"sv, true},
    {"a$$\n"sv, 0, "a\n"sv, true},
    {"a$\n$"sv, 0, "a\n"sv, true},
    {"a$b"sv, 0, "ab"sv, false},
    {"a$b"sv, 0, "a\nb"sv, false},
    {"a\\Z"sv, 0, "a"sv, true},
    {"a\\Z"sv, 0, "a\n"sv, false},
    {"\\Aa\\Z\n"sv, 0, "a\n"sv, false},
    {"a\\z"sv, 0, "a"sv, true},
    {"a\\z"sv, 0, "a\n"sv, false},
    {"(?m)a$\nb"sv, 0, "a\nb"sv, true},
    {"(?m)a$\nb"sv, 0, "ab"sv, false},
    {"(?m)a\n^b"sv, 0, "a\nb"sv, true},
    {"(?m)^a$"sv, 0, "a"sv, true},
    {"(?m)^a$"sv, 0, "a\n"sv, false},
    {"(?m)a$\n^$\n"sv, 0, "a\n\n"sv, true},
    {"(?m)(^a\n)*"sv, 0, "a\na\n"sv, true},
    {"(?m)(^a\n)*"sv, 0, "a\nb\n"sv, false},
    {"a^b"sv, 0, "ab"sv, false},
    {"(?m)a^b"sv, 0, "ab"sv, false},
    {"(?m)a\n^"sv, 0, "a\n"sv, true},
    {"(?m)$\n^"sv, 0, "\n"sv, true},
    {"x*^a"sv, 0, "a"sv, true},
    {"x*^a"sv, 0, "xa"sv, false},
    {"(?:^|,)a"sv, 0, "a"sv, true},
    {"(?:^|,)a"sv, 0, ",a"sv, true},
    {"a(?:$|,)"sv, 0, "a"sv, true},
    {"a(?:$|,)"sv, 0, "a,"sv, true},
    {"a(?:$|,)"sv, 0, "a\n"sv, false},
    {"(?m)a(?:$|,)"sv, 0, "a"sv, true},
    {"(?m)a(?:$|,)"sv, 0, "a,"sv, true},
    {"(?m)a(?:$|,)"sv, 0, "a\n"sv, false},
    {".*$"sv, 0, "abc"sv, true},
    {".*$"sv, 0, "abc\n"sv, false},
    {".*$"sv, 0, "ab\nc"sv, false},
    {".*$"sv, 8, "ab\nc"sv, false},
    {"(.|\n)*$"sv, 0, "ab\nc\n"sv, true},
    {"(.|\n)*$"sv, 0, "ab\n\n"sv, true},
    {"abc"sv, 2, "ABC"sv, true},
    {"abc"sv, 2, "aBc"sv, true},
    {"abc"sv, 2, "abd"sv, false},
    {"(?i)[a-c]+"sv, 0, "AbC"sv, true},
    {"(?i)[a-c]+"sv, 0, "d"sv, false},
    {"(?i)[^a]"sv, 0, "A"sv, false},
    {"(?i)[^a]"sv, 0, "b"sv, true},
    {"(?i)k"sv, 0, "K"sv, true},
    {"(?i)k"sv, 0, "k"sv, true},
    {"(?i)k"sv, 0, "K"sv, true},
    {"(?i)K"sv, 0, "k"sv, true},
    {"(?i)K"sv, 0, "K"sv, true},
    {"(?i)[k-m]"sv, 0, "K"sv, true},
    {"(?i)[k-m]"sv, 0, "L"sv, true},
    {"(?i)s"sv, 0, "ſ"sv, true},
    {"(?i)s"sv, 0, "S"sv, true},
    {"(?i)ß"sv, 0, "ẞ"sv, true},
    {"(?i)ß"sv, 0, "ss"sv, false},
    {"(?i)ẞ"sv, 0, "ß"sv, true},
    {"(?i)İ"sv, 0, "i"sv, true},
    {"(?i)İ"sv, 0, "I"sv, true},
    {"(?i)İ"sv, 0, "ı"sv, true},
    {"(?i)i"sv, 0, "İ"sv, true},
    {"(?i)i"sv, 0, "ı"sv, true},
    {"(?i)i"sv, 0, "I"sv, true},
    {"(?i)σ"sv, 0, "Σ"sv, true},
    {"(?i)σ"sv, 0, "ς"sv, true},
    {"(?i)[ςx]"sv, 0, "Σ"sv, true},
    {"(?i)[ςx]"sv, 0, "σ"sv, true},
    {"(?i)𐐀"sv, 0, "𐐨"sv, true},
    {"(?i)[𐐀x]"sv, 0, "𐐀"sv, false},
    {"(?i)[𐐀x]"sv, 0, "𐐨"sv, false},
    {"(?i)[𐐀x]"sv, 0, "X"sv, true},
    {"(?i)[𐐀-𐐁]"sv, 0, "𐐨"sv, true},
    {"(?i)[𐐀-𐐁]"sv, 0, "𐐀"sv, true},
    {"(?i)[\\w]"sv, 0, "A"sv, true},
    {"(?i)[\\Wa]"sv, 0, "A"sv, true},
    {"(?i)[\\Wa]"sv, 0, "-"sv, true},
    {"(?i:a)b"sv, 0, "Ab"sv, true},
    {"(?i:a)b"sv, 0, "AB"sv, false},
    {"(?i)a(?-i:b)"sv, 0, "Ab"sv, true},
    {"(?i)a(?-i:b)"sv, 0, "AB"sv, false},
    {"a b # comment\n c"sv, 64, "abc"sv, true},
    {"a b # comment\n c"sv, 64, "a b c"sv, false},
    {"(?x)a\\ b [ ]c"sv, 0, "a b c"sv, true},
    {"(?x)a{1, 2}"sv, 0, "a{1,2}"sv, true},
    {"(?x)a{1, 2}"sv, 0, "a"sv, false},
    {"(?x)a #x"sv, 0, "a"sv, true},
    {"(?x: a b )c d"sv, 0, "abc d"sv, true},
    {"(?x: a b )c d"sv, 0, "abcd"sv, false},
    {"(?x)a (?-x: b )"sv, 0, "a b "sv, true},
    {"(?x)a (?-x: b )"sv, 0, "ab"sv, false},
    {"(?xi)a B"sv, 0, "Ab"sv, true},
    {"(?u)\\w"sv, 0, "é"sv, true},
};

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

TEST(RegexMatch, CompileFullMatchReadsStoredTexts) {
  // A verbose pattern ending in a comment, and inline flags at the front.
  MatcherRef verbose = std::get<MatcherRef>(compile_full_match("(?x)a+ # trailing comment"));
  EXPECT_TRUE(verbose->full_match("aaa"));
  EXPECT_FALSE(verbose->full_match("aab"));
  MatcherRef folded = std::get<MatcherRef>(compile_full_match("(?i)a+"));
  EXPECT_TRUE(folded->full_match("aAa"));
  // The wrapped spelling is accepted too, inline flags included.
  MatcherRef wrapped = std::get<MatcherRef>(compile("\\A(?:(?i)ab)\\z"));
  EXPECT_TRUE(wrapped->full_match("AB"));
  // A text that is only balanced inside the wrapper is refused.
  EXPECT_TRUE(std::holds_alternative<CompileError>(compile_full_match("a)|(b")));
}

}  // namespace
}  // namespace kestrune::regex
