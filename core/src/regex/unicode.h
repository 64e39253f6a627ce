// Unicode services of the regex engine, read from the generated tables:
// `simple_lower`, `simple_upper`, `is_cased`, `is_identifier`, the class
// sets `digit_set`, `word_set`, `space_set`, and the set-wide case operations `lower_image`,
// `lower_preimage`, `upper_preimage` and `add_extra_cases` that the parser
// uses to give IGNORECASE the meaning Python's `re` gives it.
#pragma once

#include <cstdint>
#include <string_view>

#include "regex/code_set.h"

namespace kestrune::regex {

uint32_t simple_lower(uint32_t c);
uint32_t simple_upper(uint32_t c);
bool is_cased(uint32_t c);

const CodeSet& digit_set();  // `\d`
const CodeSet& word_set();   // `\w`
const CodeSet& space_set();  // `\s`

// Whether `name` (UTF-8) is an identifier, as `str.isidentifier` decides.
bool is_identifier(std::string_view name);

// { simple_lower(c) : c in s }
CodeSet lower_image(const CodeSet& s);
// { c : simple_lower(c) in s }
CodeSet lower_preimage(const CodeSet& s);
// { c : simple_upper(c) in s }
CodeSet upper_preimage(const CodeSet& s);
// Adds to `lowered` the extra case partners of each of its members.
void add_extra_cases(CodeSet& lowered);

}  // namespace kestrune::regex
