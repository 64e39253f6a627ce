// Operations on ByteDfa languages: `compile_dfa`, `literal_dfa`,
// `length_dfa`, `union_dfa`, `intersect_dfa`, `complement_dfa`, `is_empty`,
// and the process-wide automata `all_bytes_dfa`, `all_utf8_dfa` and `all_str_dfa`.
//
// Every automaton returned is canonical (regex/byte_dfa.h), so two results
// denote the same language exactly when they compare equal. Constructions
// whose tables (or working memory) would exceed kMaxDfaBytes report
// `DfaStatus::kTooLarge` instead of a result; nothing here throws or aborts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "regex/byte_dfa.h"
#include "regex/flags.h"

namespace kestrune::regex {

enum class DfaStatus : uint8_t {
  kOk,
  kInvalidPattern,  // the pattern is malformed or uses an unsupported construct
  kTooLarge,        // the construction would exceed kMaxDfaBytes
};

struct DfaResult {
  DfaStatus status = DfaStatus::kOk;
  ByteDfaRef dfa;       // set when status is kOk
  std::string message;  // the engine's error text when the pattern is refused

  bool ok() const { return status == DfaStatus::kOk; }
};

// The UTF-8 encodings of the strings `pattern` matches in full (the same
// reading as Matcher::full_match), for a `str` pattern with `flags`.
DfaResult compile_dfa(std::string_view pattern, Flags flags = 0);

// Exactly one byte string.
DfaResult literal_dfa(std::string_view bytes);

// kStrCodePoints counts the code points of a Python str, which may hold
// lone surrogates: each is read as its three-byte generalized UTF-8 form
// (0xED 0xA0-0xBF 0x80-0xBF), as `all_str_dfa` does.
enum class LengthUnit : uint8_t { kBytes, kCodePoints, kStrCodePoints };

// Strings of at least (`at_least`) or at most `n` units. In code points the
// language holds only well-formed UTF-8 (with kStrCodePoints, also lone
// surrogates); in bytes, any bytes.
DfaResult length_dfa(LengthUnit unit, bool at_least, uint64_t n);

DfaResult union_dfa(const ByteDfa& a, const ByteDfa& b);
DfaResult intersect_dfa(const ByteDfa& a, const ByteDfa& b);
// The complement within all byte strings.
ByteDfaRef complement_dfa(const ByteDfa& a);
bool is_empty(const ByteDfa& a);

// All byte strings; all well-formed UTF-8 strings (shortest forms only, no
// surrogates, nothing above U+10FFFF). Built once, on first use.
const ByteDfaRef& all_bytes_dfa();
const ByteDfaRef& all_utf8_dfa();
// The encodings of every Python str: well-formed UTF-8 and, in addition,
// lone surrogates in their three-byte form. No pattern matches a string
// holding a surrogate, so pattern languages stay within `all_utf8_dfa`.
const ByteDfaRef& all_str_dfa();

}  // namespace kestrune::regex
