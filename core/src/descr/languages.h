// Byte languages for the str and bytes components: `str_language`,
// `bytes_language`, `literal_language`, `length_language`,
// `pattern_language`, and the operations `language_meet`,
// `language_complement`, `language_is_empty`.
//
// A str stands for its UTF-8 form; the str full language also holds lone
// surrogates (three-byte form), which a Python str may carry, so lengths of
// str count code points with surrogates among them. Pattern languages come
// from the same engine that matches (regex/dfa_ops.h), compiled from the
// stored pattern text: a pattern only ever matches a str, and never one
// holding a surrogate. Every automaton built is charged to the
// OperationBudget's automaton allowance; a construction the engine refuses
// or that exceeds an allowance fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "descr/descriptor.h"

namespace kestrune::descr {

Language str_language();
Language bytes_language();
std::optional<Language> literal_language(std::string_view bytes);
// Strings of at least / at most n code points (`str`) or bytes.
std::optional<Language> length_language(bool str, bool at_least, uint64_t n);
std::optional<Language> pattern_language(std::string_view pattern);

std::optional<Language> language_meet(const Language& a, const Language& b);
// Within the str strings (`str`) or all byte strings.
std::optional<Language> language_complement(const Language& a, bool str);
bool language_is_empty(const Language& a);

}  // namespace kestrune::descr
