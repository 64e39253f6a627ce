// Full-match matchers for Python `re` patterns: `compile`,
// `compile_full_match`, `Matcher::full_match`.
//
// `compile(pattern, flags)` reads `pattern` (UTF-8 text in Python `re`
// syntax for `str` patterns, see regex/parser.h) with `flags` (Python's
// `re` flag values: IGNORECASE 2, MULTILINE 8, DOTALL 16, VERBOSE 64;
// UNICODE 32 is accepted and changes nothing; ASCII 256 and LOCALE 4 are
// refused) and returns a shared immutable Matcher, or a CompileError whose
// message says what is wrong and where.
//
// `Matcher::full_match(utf8)` tells whether the whole of `utf8` matches, as
// `re.fullmatch` would. Input that is not valid UTF-8 never matches. Time is
// linear in the input whatever the pattern: there is no backtracking.
//
// Thread safety: a Matcher's pattern and tables never change after
// construction. When the pattern's DFA fits in kMatcherDfaBytes it is built
// at construction and matching only reads its tables. Otherwise matching
// runs a lazy DFA with a bounded cache (regex/lazy_dfa.h) that one call
// owns at a time: a call takes the matcher's spare cache with an atomic
// exchange (or makes a new one when another call holds it) and puts it
// back afterwards, keeping it warm for the next call. Either way any number
// of threads may match with one Matcher at once, without locks.
// Construction fails only for a malformed or unsupported pattern or for a
// compiled program past kMaxProgramBytes; matching never fails.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "regex/flags.h"
#include "regex/lazy_dfa.h"
#include "regex/program.h"
#include "regex/subset.h"

namespace kestrune::regex {

// The budget for building a matcher's DFA at construction.
constexpr size_t kMatcherDfaBytes = 8 << 20;
// The largest table that gets two-byte entries (about a level-1 cache).
constexpr size_t kPairTableBytes = 32 << 10;

struct CompileError {
  std::string message;
};

class Matcher {
 public:
  bool full_match(std::string_view utf8) const;

  // Whether matching runs on a DFA built at construction (else lazily; only
  // then does the matcher keep its program).
  bool has_dfa() const { return has_dfa_; }

  // Use compile(); public for std::make_shared.
  Matcher(Program program, bool build_dfa);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

 private:
  void build_tables(const class ByteDfa& dfa);

  Program program_;
  ByteClassMap lazy_classes_;
  mutable std::atomic<LazyDfa*> spare_{nullptr};  // a warm lazy cache, when idle
  bool has_dfa_ = false;
  // The DFA. States are renumbered so that the ones with self-loops come
  // last (then only the dead state, if any); next-state entries are
  // premultiplied by the stride, so entry >= accel_from_ flags a state whose
  // self-loop bytes are skipped by a tighter loop.
  // When the table stays small, each state also has entries for every pair
  // of classes (first class * count + second), ahead of its single-class
  // entries, so that plain states advance two bytes per lookup.
  std::array<uint8_t, 256> classes_{};
  std::array<uint16_t, 256> first_of_pair_{};  // class * class count
  bool pairs_ = false;
  uint32_t single_offset_ = 0;  // where a state's single-class entries start
  std::vector<uint32_t> table_;
  std::vector<uint8_t> accept_;     // per premultiplied state / stride
  std::vector<uint8_t> stay_;       // 256 flags per self-looping state
  std::vector<uint32_t> stay_index_;  // (state - accel_from_) -> offset in stay_
  uint32_t stride_ = 1;
  uint32_t start_ = 0;
  uint32_t accel_from_ = UINT32_MAX;
  uint32_t dead_ = UINT32_MAX;  // premultiplied dead state, if any
};

using MatcherRef = std::shared_ptr<const Matcher>;
using CompileResult = std::variant<MatcherRef, CompileError>;

CompileResult compile(std::string_view pattern, Flags flags = 0);

// The matcher for a stored pattern text (inline flags at its front): the
// whole text is the pattern, read in full-match mode with no further flags.
// Equivalent to compiling "\A(?:" + text + ")\z", except that a text which
// only parses because of that wrapper (an unbalanced ")") is refused and a
// verbose-mode text ending in a comment needs no line feed appended.
CompileResult compile_full_match(std::string_view text);

}  // namespace kestrune::regex
