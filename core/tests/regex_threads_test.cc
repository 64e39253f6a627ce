// One Matcher shared by several threads at once gives every thread the
// answers it gives alone, on the DFA built at construction and on the lazy
// path (whose cache belongs to each call).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "regex/matcher.h"

namespace kestrune::regex {
namespace {

TEST(RegexThreads, SharedMatchersAnswerAlikeInEveryThread) {
  MatcherRef eager = std::get<MatcherRef>(compile("[\\w.-]+@\\w+(?:\\.\\w+)+"));
  MatcherRef lazy = std::get<MatcherRef>(compile("(?:a|b)*a(?:a|b){18}"));
  ASSERT_TRUE(eager->has_dfa());
  ASSERT_FALSE(lazy->has_dfa());
  std::vector<std::string> subjects;
  std::vector<bool> eager_expected, lazy_expected;
  for (int i = 0; i < 64; ++i) {
    std::string ab;
    for (int j = 0; j < 40 + i; ++j) ab.push_back("ab"[(j * 5 + i) % 3 == 0]);
    subjects.push_back(ab);
    subjects.push_back("user" + std::to_string(i) + "@example.org" + (i % 2 ? "" : "@"));
  }
  for (const std::string& s : subjects) {
    eager_expected.push_back(eager->full_match(s));
    lazy_expected.push_back(lazy->full_match(s));
  }
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < subjects.size(); ++i) {
          size_t k = (i + t * 7) % subjects.size();
          mismatches[t] += eager->full_match(subjects[k]) != eager_expected[k];
          mismatches[t] += lazy->full_match(subjects[k]) != lazy_expected[k];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace kestrune::regex
