// Shortest members of automata: the least length, a member of the language,
// text before other bytes, and nothing for an empty language.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "regex/dfa_ops.h"
#include "regex/shortest_member.h"

namespace kestrune::regex {
namespace {

struct Case {
  std::string_view pattern;
  std::optional<std::string> shortest;
};

TEST(ShortestMember, IsALeastMemberPreferringText) {
  const Case cases[] = {
      {"[0-9]{4}", "0000"},
      {"ord-[0-9]{6}", "ord-000000"},
      {"a|bc", "a"},
      {"x*", ""},
      {"[A-Z]{2,4}-[0-9]", "AA-0"},
      {"[^a]", "b"},            // a letter before any other code point
      {"\\n", "\n"},            // no text in the language: its own byte
      {"é+", "é"},              // a whole code point
      {"(ab|c){3}", "ccc"},     // shortest, then preferred
  };
  for (const Case& c : cases) {
    DfaResult compiled = compile_dfa(c.pattern);
    ASSERT_TRUE(compiled.ok()) << c.pattern;
    std::optional<std::string> found = shortest_member(*compiled.dfa);
    EXPECT_EQ(found, c.shortest) << c.pattern;
    if (found) EXPECT_TRUE(compiled.dfa->contains(*found)) << c.pattern;
  }
}

TEST(ShortestMember, EmptyLanguageHasNone) {
  DfaResult a = compile_dfa("a+");
  DfaResult b = compile_dfa("b+");
  ASSERT_TRUE(a.ok() && b.ok());
  DfaResult both = intersect_dfa(*a.dfa, *b.dfa);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(shortest_member(*both.dfa), std::nullopt);
  // A difference: a shortest string of one pattern that the other refuses.
  DfaResult outside = intersect_dfa(*compile_dfa("@[a-z]+").dfa,
                                    *complement_dfa(*compile_dfa("@[a-z]{2,}").dfa));
  ASSERT_TRUE(outside.ok());
  EXPECT_EQ(shortest_member(*outside.dfa), "@a");
}

}  // namespace
}  // namespace kestrune::regex
