// Byte languages of the str and bytes components (see languages.h).
#include "descr/languages.h"

#include "descr/operation_budget.h"
#include "regex/dfa_ops.h"

namespace kestrune::descr {
namespace {

// Fails when the engine refused the construction or its table would overrun the automaton
// allowance. A refused charge also zeroes that allowance, so every later nonzero charge in the
// same scope fails too.
std::optional<Language> charged(regex::DfaResult result) {
  if (!result.ok() || !OperationBudget::charge_automaton(result.dfa->table_bytes())) {
    return std::nullopt;
  }
  return Language{std::move(result.dfa)};
}

}  // namespace

Language str_language() { return Language{regex::all_str_dfa()}; }
Language bytes_language() { return Language{regex::all_bytes_dfa()}; }

std::optional<Language> literal_language(std::string_view bytes) {
  return charged(regex::literal_dfa(bytes));
}

std::optional<Language> length_language(bool str, bool at_least, uint64_t n) {
  return charged(regex::length_dfa(
      str ? regex::LengthUnit::kStrCodePoints : regex::LengthUnit::kBytes, at_least, n));
}

std::optional<Language> pattern_language(std::string_view pattern) {
  return charged(regex::compile_dfa(pattern));
}

std::optional<Language> language_meet(const Language& a, const Language& b) {
  // Identical or all-bytes operands need no new automaton, so nothing is built or charged. The str
  // full language gets no such shortcut and goes through a charged intersection.
  if (a.dfa == b.dfa) return a;
  if (a.dfa == regex::all_bytes_dfa()) return b;
  if (b.dfa == regex::all_bytes_dfa()) return a;
  return charged(regex::intersect_dfa(*a.dfa, *b.dfa));
}

std::optional<Language> language_complement(const Language& a, bool str) {
  // complement_dfa returns an automaton directly, so it is charged here rather than through
  // `charged`.
  Language flipped{regex::complement_dfa(*a.dfa)};
  if (!OperationBudget::charge_automaton(flipped.dfa->table_bytes())) return std::nullopt;
  // The flipped automaton also holds byte strings that are no str form; meeting with the str
  // language keeps only those.
  if (!str) return flipped;
  return language_meet(flipped, str_language());
}

bool language_is_empty(const Language& a) { return regex::is_empty(*a.dfa); }

}  // namespace kestrune::descr
