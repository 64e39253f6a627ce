// Patterns the engine refuses, with the exact error text: Python's own
// wording (and position) for what Python rejects too, and a "... is not
// supported" text for what Python accepts but no automaton can honour.
#include <gtest/gtest.h>

#include <string_view>
#include <variant>

#include "regex/host_syntax.h"
#include "regex/matcher.h"

namespace kestrune::regex {
namespace {

struct Refusal {
  std::string_view pattern;
  std::string_view message;
};

const Refusal kUnsupported[] = {
    {"(?=a)a", "look-ahead assertion (?=...) is not supported at position 0"},
    {"(?!a)b", "look-ahead assertion (?!...) is not supported at position 0"},
    {"x(?<=a)b", "look-behind assertion (?<=...) is not supported at position 1"},
    {"(?<!a)b", "look-behind assertion (?<!...) is not supported at position 0"},
    {"(a)\\1", "back-reference \\1 is not supported at position 3"},
    {"(?P<n>a)(?P=n)", "back-reference (?P=n) is not supported at position 8"},
    {"(a)(?(1)a|b)", "conditional group (?(...)...) is not supported at position 3"},
    {"(?>a)", "atomic group (?>...) is not supported at position 0"},
    {"a*+", "possessive quantifier is not supported at position 1"},
    {"ab?+", "possessive quantifier is not supported at position 2"},
    {"a{1,2}+", "possessive quantifier is not supported at position 1"},
    {"\\bfoo", "word boundary \\b is not supported at position 0"},
    {"a\\B", "word boundary \\B is not supported at position 1"},
    {"\\N{DIGIT ONE}",
     "named character escape \\N{...} without character names is not supported at position 0"},
    {"(?a)\\w", "ASCII-only matching (?a) is not supported at position 0"},
    {"(?:a{1000}){1000}",
     "pattern is too large: its compiled program would exceed 8388608 bytes"},
};

const Refusal kMalformed[] = {
    {"(?L)a", "bad inline flags: cannot use 'L' flag with a str pattern at position 3"},
    {"\\1", "invalid group reference 1 at position 1"},
    {"(?P=x)", "unknown group name 'x' at position 4"},
    {"a{2,1}", "min repeat greater than max repeat at position 2"},
    {"a{4294967295}", "the repetition number is too large at position 2"},
    {"*", "nothing to repeat at position 0"},
    {"^*", "nothing to repeat at position 1"},
    {"(?i)*", "nothing to repeat at position 4"},
    {"a**", "multiple repeat at position 2"},
    {"a{2}{3}", "multiple repeat at position 4"},
    {")", "unbalanced parenthesis at position 0"},
    {"a(b", "missing ), unterminated subpattern at position 1"},
    {"[a", "unterminated character set at position 0"},
    {"[]", "unterminated character set at position 0"},
    {"[z-a]", "bad character range z-a at position 1"},
    {"[a-\\d]", "bad character range a-\\d at position 1"},
    {"\\q", "bad escape \\q at position 0"},
    {"\\", "bad escape (end of pattern) at position 0"},
    {"\\x4", "incomplete escape \\x4 at position 0"},
    {"\\U00110000", "bad escape \\U00110000 at position 0"},
    {"\\400", "octal escape value \\400 outside of range 0-0o377 at position 0"},
    {"[\\8]", "bad escape \\8 at position 1"},
    {"(?P<1a>x)", "bad character in group name '1a' at position 4"},
    {"(?P<a>x)(?P<a>y)",
     "redefinition of group name 'a' as group 2; was group 1 at position 12"},
    {"(?P<>x)", "missing group name at position 4"},
    {"(?P<\u00b2>x)", "bad character in group name '\u00b2' at position 4"},
    {"(?<a>x)", "unknown extension ?<a at position 1"},
    {"(?z)", "unknown extension ?z at position 1"},
    {"(?i", "missing -, : or ) at position 3"},
    {"(?-i)a", "missing : at position 4"},
    {"(?i-i:a)", "bad inline flags: flag turned on and off at position 5"},
    {"(?-u:a)", "bad inline flags: cannot turn off flags 'a', 'u' and 'L' at position 4"},
    {"a(?i)", "global flags not at the start of the expression at position 1"},
    // Global flags after an anchor, inside a group or in a later alternative.
    {"^(?i)a", "global flags not at the start of the expression at position 1"},
    {"\\A(?x) a b", "global flags not at the start of the expression at position 2"},
    {"\\Z(?i)", "global flags not at the start of the expression at position 2"},
    {"(?:(?i)a)", "global flags not at the start of the expression at position 3"},
    {"(?:)(?i)a", "global flags not at the start of the expression at position 4"},
    {"\\A(?:(?i)ab)\\z", "global flags not at the start of the expression at position 5"},
    {"(?i)|(?m)a", "global flags not at the start of the expression at position 5"},
    {"|(?i)a", "global flags not at the start of the expression at position 1"},
    {"[\\z]", "bad escape \\z at position 1"},
    // Python reads by tokens (a backslash and the character after it), one
    // token ahead of its parser, and adds the line and column to the
    // position of an error in a pattern of several lines.
    {"*\\", "bad escape (end of pattern) at position 1"},
    {")\\", "unbalanced parenthesis at position 0"},
    {"(?x)a# c\\", "bad escape (end of pattern) at position 8"},
    {"[\\x41-\\d]", "bad character range \\x-\\d at position 3"},
    {"(?P<a\\>b>c)", "bad character in group name 'a\\\\>b' at position 4"},
    {"\\N{DIGIT\\}", "missing }, unterminated name at position 3"},
    {"(?\\x41)", "unknown extension ?\\x at position 1"},
    {"(?x)a\nb)", "unbalanced parenthesis at position 7 (line 2, column 2)"},
    {"ab\nc\nde)", "unbalanced parenthesis at position 7 (line 3, column 3)"},
    {"a\n(?i)b", "global flags not at the start of the expression at position 2 (line 2, column 1)"},
    {"(?#abc", "missing ), unterminated comment at position 0"},
    // Positions count code points, not bytes.
    {"\xc3\xa9\xc3\xa9)", "unbalanced parenthesis at position 2"},
    {"a\xff", "pattern is not valid UTF-8"},
};

void expect_refused(const Refusal& r) {
  CompileResult result = compile(r.pattern);
  ASSERT_TRUE(std::holds_alternative<CompileError>(result)) << r.pattern;
  EXPECT_EQ(std::get<CompileError>(result).message, r.message) << r.pattern;
}

TEST(RegexRefusal, NonRegularConstructsAreRefused) {
  for (const Refusal& r : kUnsupported) expect_refused(r);
}

TEST(RegexRefusal, MalformedPatternsUsePythonsWording) {
  for (const Refusal& r : kMalformed) expect_refused(r);
}

// Global flags after comments and other global flags; comments read by
// tokens, so that an escaped ")" or line feed does not end them.
TEST(RegexRefusal, AcceptedAsPythonAcceptsThem) {
  for (std::string_view pattern : {"(?#c)(?i)a", "(?i)(?m)a", "(?x) (?i)a", "(?x)# c\n(?i)a",
                                   "(?#a\\)b)c", "(?x)a # c\\\n(?i)b)"}) {
    EXPECT_TRUE(std::holds_alternative<MatcherRef>(compile(pattern))) << pattern;
  }
}

// `\z` is read as `re` reads it from Python 3.14 on, and refused as the
// older `re` refuses it once a host installs that syntax.
TEST(RegexRefusal, EndOfTextZFollowsTheHostSyntax) {
  EXPECT_TRUE(std::holds_alternative<MatcherRef>(compile("a\\z")));
  set_host_syntax(HostSyntax{.end_of_text_z = false});
  expect_refused({"a\\z", "bad escape \\z at position 1"});
  expect_refused({"(?i)ab|c\\z", "bad escape \\z at position 8"});
  EXPECT_TRUE(std::holds_alternative<MatcherRef>(compile("a\\Z")));
  set_host_syntax(HostSyntax{});
  EXPECT_TRUE(std::holds_alternative<MatcherRef>(compile("a\\z")));
}

TEST(RegexRefusal, RefusedFlags) {
  auto message = [](Flags flags) {
    CompileResult r = compile("a", flags);
    return std::holds_alternative<CompileError>(r) ? std::get<CompileError>(r).message : "";
  };
  EXPECT_EQ(message(kAscii), "ASCII-only matching (re.ASCII) is not supported by this engine");
  EXPECT_EQ(message(kLocale), "cannot use LOCALE flag with a str pattern");
  EXPECT_EQ(message(128), "unsupported flags 128");
  EXPECT_TRUE(std::holds_alternative<MatcherRef>(compile("a", kUnicode | kIgnoreCase)));
}

}  // namespace
}  // namespace kestrune::regex
