// Throughput of Matcher::full_match on the benchmark cases of
// bench/regex_cases.py. Reads lines "name<TAB>pattern<TAB>subject" (hex
// UTF-8) on standard input and prints "name<TAB>bytes<TAB>ns per match".
// Built and driven by bench/regex_bench.py.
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
    std::string name, pattern_hex, subject_hex;
    std::getline(fields, name, '\t');
    std::getline(fields, pattern_hex, '\t');
    std::getline(fields, subject_hex, '\t');
    auto compiled = compile(from_hex(pattern_hex));
    if (std::holds_alternative<CompileError>(compiled)) {
      std::printf("%s\terror\t%s\n", name.c_str(), std::get<CompileError>(compiled).message.c_str());
      continue;
    }
    const MatcherRef& m = std::get<MatcherRef>(compiled);
    std::string subject = from_hex(subject_hex);
    if (!m->full_match(subject)) {
      std::printf("%s\tno match\n", name.c_str());
      continue;
    }
    // Enough iterations for about 0.2 s.
    size_t iterations = 1;
    double ns = 0;
    while (true) {
      auto t0 = std::chrono::steady_clock::now();
      size_t hits = 0;
      for (size_t i = 0; i < iterations; ++i) hits += m->full_match(subject);
      auto t1 = std::chrono::steady_clock::now();
      ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
      if (hits != iterations) std::printf("inconsistent\n");
      if (ns > 2e8) break;
      iterations *= 4;
    }
    std::printf("%s\t%zu\t%.1f\n", name.c_str(), subject.size(), ns / iterations);
  }
}
