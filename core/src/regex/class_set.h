// The code points of a character class as Python's `re` reads it:
// `ClassMember`, `class_set`, `literal_set`, `category_set`.
//
// Without IGNORECASE a class is the union of its members. With it, Python
// compares the subject's simple lowercase with the lowercased members (and
// their extra case partners) when some member is cased, and also has two
// quirks this code reproduces: a member outside the BMP is compared, as is,
// with the subject's lowercase, and a range reaching outside the BMP also
// admits a subject whose lowercase's uppercase falls in it. A lone literal
// is not a class: Python compiles it as a literal (`literal_set`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "regex/code_set.h"

namespace kestrune::regex {

enum class Category : uint8_t { kDigit, kNotDigit, kSpace, kNotSpace, kWord, kNotWord };

struct ClassMember {
  enum class Kind : uint8_t { kLiteral, kRange, kCategory };
  Kind kind = Kind::kLiteral;
  uint32_t lo = 0;  // kLiteral: the code point
  uint32_t hi = 0;  // kRange
  Category category = Category::kDigit;

  bool operator==(const ClassMember&) const = default;
  // A text that identifies the member, for comparing parsed items.
  std::string key() const;
};

const CodeSet& category_set(Category category);

// `members` without repetitions, in pattern order.
CodeSet class_set(const std::vector<ClassMember>& members, bool ignore_case);

// A single literal code point.
CodeSet literal_set(uint32_t c, bool ignore_case);

}  // namespace kestrune::regex
