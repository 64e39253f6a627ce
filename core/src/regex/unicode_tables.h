// Unicode tables for the regex engine: `kDigit`, `kWord`, `kSpace`, `kCased`,
// `kIdentifierStart`, `kIdentifierContinue`,
// the case mappings `kLower` / `kUpper` and `kExtraCases`.
//
// The data is generated from the Python interpreter by
// scripts/gen_unicode_tables.py into core/unicode/tables_<version>.cc, one
// file per Unicode version, so that `\d`, `\w`, `\s` and IGNORECASE mean
// exactly what they mean to Python's `re` for `str` patterns; the build
// compiles the file matching the interpreter it builds for. Range tables are sorted, disjoint and inclusive. Case runs map
// every code point `c` in `lo..hi` with `(c - lo) % stride == 0` to
// `c + delta`; code points outside all runs map to themselves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune::regex::tables {

struct CodeRange {
  uint32_t lo;
  uint32_t hi;
};

struct CaseRun {
  uint32_t lo;
  uint32_t hi;
  int32_t delta;
  uint32_t stride;
};

struct CasePair {
  uint32_t from;
  uint32_t to;
};

extern const char kUnicodeVersion[];

// `\d`, `\w`, `\s` of a `str` pattern (surrogates included where Python
// includes them; the engine never matches surrogates).
extern const CodeRange kDigit[];
extern const size_t kDigitSize;
extern const CodeRange kWord[];
extern const size_t kWordSize;
extern const CodeRange kSpace[];
extern const size_t kSpaceSize;

// Code points `re` treats as cased under IGNORECASE.
extern const CodeRange kCased[];
extern const size_t kCasedSize;

// Code points that may start / continue an identifier (`str.isidentifier`).
extern const CodeRange kIdentifierStart[];
extern const size_t kIdentifierStartSize;
extern const CodeRange kIdentifierContinue[];
extern const size_t kIdentifierContinueSize;

// Simple lowercase (the mapping `re` compares under IGNORECASE) and simple
// uppercase (used by `re` for class ranges that leave the BMP).
extern const CaseRun kLower[];
extern const size_t kLowerSize;
extern const CaseRun kUpper[];
extern const size_t kUpperSize;

// Extra equivalences between lowercase forms (for example `s` and long s):
// under IGNORECASE, a lowercase `from` also admits every code point whose
// lowercase is `to`. Sorted by `from`, then `to`.
extern const CasePair kExtraCases[];
extern const size_t kExtraCasesSize;

}  // namespace kestrune::regex::tables
