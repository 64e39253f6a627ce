// Differential test against Python's `re`: runs
// scripts/regex_differential_cases.py (about 75,000 random cases with
// Python's verdicts) into the build tree and checks the matcher, and the
// ByteDfa of each pattern, on every case. Skipped when python3 is absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "regex/dfa_ops.h"
#include "regex/matcher.h"

namespace kestrune::regex {
namespace {

// Reads two hex digits per byte and ignores a trailing odd digit. `std::stoi` throws on characters
// that are not hex.
std::string from_hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::filesystem::path repo_root() {
  // Three levels up from this file's directory, core/tests, is the repository root.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

TEST(RegexDifferential, AgreesWithPythonOnRandomPatterns) {
  std::filesystem::path root = repo_root();
  std::filesystem::path script = root / "scripts" / "regex_differential_cases.py";
  std::filesystem::path out = root / "build" / "regex_differential_cases.tsv";
  if (!std::filesystem::exists(script) || std::system("python3 --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 or the case generator is not available";
  }
  std::filesystem::create_directories(out.parent_path());
  // The paths are single-quoted for the shell.
  std::string command = "python3 '" + script.string() + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::ifstream in(out);
  std::string line;
  std::string current_pattern;
  Flags current_flags = 0;
  // The placeholder error is replaced on the first line, because `cases == 0` forces a compile
  // even when the first pattern and flags equal the initial values.
  CompileResult compiled = CompileError{""};
  DfaResult dfa;
  size_t cases = 0, failures = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string pattern_hex, flags_text, subject_hex, verdict;
    std::getline(fields, pattern_hex, '\t');
    std::getline(fields, flags_text, '\t');
    std::getline(fields, subject_hex, '\t');
    std::getline(fields, verdict, '\t');
    std::string pattern = from_hex(pattern_hex);
    Flags flags = static_cast<Flags>(std::stoul(flags_text));
    // Lines that share a pattern and flags reuse the previous compile, so each pattern is compiled
    // once per consecutive run of lines.
    if (pattern != current_pattern || flags != current_flags || cases == 0) {
      current_pattern = pattern;
      current_flags = flags;
      compiled = compile(pattern, flags);
      dfa = compile_dfa(pattern, flags);
    }
    ++cases;
    bool refused = std::holds_alternative<CompileError>(compiled);
    // "E" means Python refuses the pattern, and the engine must refuse it too. Other verdicts are
    // "1" for a match and anything else for no match.
    if (verdict == "E") {
      EXPECT_TRUE(refused) << "Python refuses, the engine accepts: " << pattern << " flags "
                           << flags;
      failures += !refused;
      continue;
    }
    if (refused) {
      ADD_FAILURE() << "engine refuses " << pattern << " flags " << flags << ": "
                    << std::get<CompileError>(compiled).message;
      ++failures;
      continue;
    }
    std::string subject = from_hex(subject_hex);
    bool expected = verdict == "1";
    bool got = std::get<MatcherRef>(compiled)->full_match(subject);
    if (got != expected) {
      ADD_FAILURE() << "pattern \"" << pattern << "\" flags " << flags << " subject \"" << subject
                    << "\": Python " << expected << ", engine " << got;
      ++failures;
    }
    // The ByteDfa is checked only when it was built; a too-large or refused pattern skips this
    // comparison.
    if (dfa.ok() && dfa.dfa->contains(subject) != expected) {
      ADD_FAILURE() << "ByteDfa of \"" << pattern << "\" flags " << flags << " on \"" << subject
                    << "\" disagrees with Python";
      ++failures;
    }
    // Stops the test after 50 disagreements so that one bad change does not flood the output.
    ASSERT_LT(failures, 50u) << "stopping after 50 disagreements";
  }
  EXPECT_GT(cases, 50000u);
}

}  // namespace
}  // namespace kestrune::regex
