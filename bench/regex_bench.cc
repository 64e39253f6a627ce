// Throughput of the matcher on the benchmark cases of bench/regex_cases.py.
// Reads lines "name<TAB>pattern<TAB>subject<TAB>expected" (pattern and
// subject in hex UTF-8, expected 1 or 0) on standard input and prints
// "name<TAB>bytes<TAB>ns per match<TAB>ns per match of the UTF-8 form" (the
// best of several rounds). The first time is what checking a `str` costs:
// the text in the form the interpreter stores it (one, two or four bytes per
// character), matched as the extension matches it. The second is the UTF-8
// form (what JSON input is matched as).
// Built and driven by bench/regex_bench.py.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>

#include "regex/matcher.h"
#include "regex/utf8.h"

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

// The best time of one call of `match` over 10 rounds of about 20 ms.
template <class Match>
static double best_ns(Match match, bool expected) {
  size_t iterations = 1;
  while (true) {
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < iterations; ++i) match();
    auto t1 = std::chrono::steady_clock::now();
    if (std::chrono::duration<double, std::nano>(t1 - t0).count() > 2e7) break;
    iterations *= 2;
  }
  double best = 1e300;
  for (int round = 0; round < 10; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    size_t hits = 0;
    for (size_t i = 0; i < iterations; ++i) hits += match();
    auto t1 = std::chrono::steady_clock::now();
    if (hits != (expected ? iterations : 0)) std::printf("inconsistent\n");
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / iterations);
  }
  return best;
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
    std::u32string text;
    for (size_t pos = 0; pos < subject.size();) {
      uint32_t cp = 0;
      const size_t length = kestrune::regex::decode_utf8(subject, pos, &cp);
      if (length == 0) break;  // not UTF-8: the stored form is not measured
      pos += length;
      text.push_back(cp);
    }
    const uint32_t widest = text.empty() ? 0 : *std::max_element(text.begin(), text.end());
    const std::string latin1(text.begin(), text.end());
    const std::u16string ucs2(text.begin(), text.end());
    const bool ascii = widest < 0x80;
    const int unit_size = widest < 0x100 ? 1 : widest < 0x10000 ? 2 : 4;
    const void* units = unit_size == 1 ? static_cast<const void*>(latin1.data())
                        : unit_size == 2 ? static_cast<const void*>(ucs2.data())
                                         : static_cast<const void*>(text.data());
    auto stored = [&]() {
      return m->full_match_units(units, text.size(), unit_size, ascii, [&](std::string_view* utf8) {
        *utf8 = subject;
        return true;
      });
    };
    const double stored_ns = best_ns(stored, expected);
    const double utf8_ns = best_ns([&] { return m->full_match(subject); }, expected);
    std::printf("%s\t%zu\t%.1f\t%.1f\n", name.c_str(), subject.size(), stored_ns, utf8_ns);
  }
}
