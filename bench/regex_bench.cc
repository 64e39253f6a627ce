// Throughput of Matcher::full_match on the benchmark cases of
// bench/regex_cases.py. Reads lines "name<TAB>pattern<TAB>subject<TAB>
// expected" (pattern and subject in hex UTF-8, expected 1 or 0) on standard
// input and prints "name<TAB>bytes<TAB>ns per match" (the best of several
// rounds).
// Built and driven by bench/regex_bench.py.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>

#include "regex/matcher.h"

using kestrune::regex::compile;
using kestrune::regex::CompileError;
using kestrune::regex::MatcherRef;

static std::string from_hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream fields(line);
    std::string name, pattern_hex, subject_hex, expected_text;
    std::getline(fields, name, '\t');
    std::getline(fields, pattern_hex, '\t');
    std::getline(fields, subject_hex, '\t');
    std::getline(fields, expected_text, '\t');
    const bool expected = expected_text == "1";
    auto compiled = compile(from_hex(pattern_hex));
    if (std::holds_alternative<CompileError>(compiled)) {
      std::printf("%s\terror\t%s\n", name.c_str(), std::get<CompileError>(compiled).message.c_str());
      continue;
    }
    const MatcherRef& m = std::get<MatcherRef>(compiled);
    std::string subject = from_hex(subject_hex);
    if (m->full_match(subject) != expected) {
      std::printf("%s\twrong verdict\n", name.c_str());
      continue;
    }
    // Enough iterations for about 20 ms a round; the best of 10 rounds.
    size_t iterations = 1;
    while (true) {
      auto t0 = std::chrono::steady_clock::now();
      for (size_t i = 0; i < iterations; ++i) m->full_match(subject);
      auto t1 = std::chrono::steady_clock::now();
      if (std::chrono::duration<double, std::nano>(t1 - t0).count() > 2e7) break;
      iterations *= 2;
    }
    double best = 1e300;
    for (int round = 0; round < 10; ++round) {
      auto t0 = std::chrono::steady_clock::now();
      size_t hits = 0;
      for (size_t i = 0; i < iterations; ++i) hits += m->full_match(subject);
      auto t1 = std::chrono::steady_clock::now();
      if (hits != (expected ? iterations : 0)) std::printf("inconsistent\n");
      best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / iterations);
    }
    std::printf("%s\t%zu\t%.1f\n", name.c_str(), subject.size(), best);
  }
}
