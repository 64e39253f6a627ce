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
// The DFA's tables (regex/match_tables.cc) let the loop skip work a plain
// byte-at-a-time walk would do: forced runs (regex/forced_runs.h) are
// checked sixteen bytes at once, a branching state whose every way forward
// enters a run reads its byte and the run in one step, bytes that keep a
// state where it is are skipped a block at a time, and a long input is cut
// after a synchronising byte (one that leads every live state to the same
// state) so that both halves are walked in one interleaved loop.
//
// Thread safety: a Matcher's pattern and tables never change after
// construction. When the pattern's DFA fits in kMatcherDfaBytes it is built
// at construction and matching only reads its tables. Otherwise matching
// runs a lazy DFA with a bounded cache (regex/lazy_dfa.h) that one call
// owns at a time: a call takes the matcher's spare cache with an atomic
// exchange (or makes a new one when another call holds it) and puts it
// back afterwards, keeping it warm for the next call. The code-point
// automaton is built by the first call that asks for it and published with
// an atomic compare-and-swap (a call that loses the race drops its copy).
// Either way any number of threads may match with one Matcher at once,
// without locks.
// Construction fails only for a malformed or unsupported pattern, for a
// compiled program past kMaxProgramBytes, or for a program past
// kMaxLazyProgramInsts that counts a part of varying length and whose DFA
// does not fit kMatcherDfaBytes; matching never fails.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "regex/byte_block.h"
#include "regex/code_point_dfa.h"
#include "regex/flags.h"
#include "regex/forced_runs.h"
#include "regex/lazy_dfa.h"
#include "regex/program.h"
#include "regex/subset.h"

namespace kestrune::regex {

// The budget for building a matcher's DFA at construction.
constexpr size_t kMatcherDfaBytes = 8 << 20;
// The largest program matched lazily when the pattern repeats a part of
// varying length a counted number of times ("(.{0,100}){100}"): the lazy DFA
// then meets a new state at almost every character, each a large set of
// positions, and pays for it with a pass over the program's instructions, so
// matching costs the input's length times the program's size. Such patterns
// whose DFA does not fit kMatcherDfaBytes are refused past this size, which
// keeps one check of a text in the order of a second at most.
constexpr size_t kMaxLazyProgramInsts = 20000;
// The budget for a matcher's code-point automaton.
constexpr size_t kCodePointDfaBytes = 4 << 20;
// The largest table that gets two-byte entries (about a level-1 cache).
constexpr size_t kPairTableBytes = 32 << 10;
// The budgets for the forced runs and the jump rows of a matcher's DFA.
constexpr size_t kMaxRunBytes = 1 << 20;
constexpr size_t kMaxJumpStates = 32;
// After the first kWarmupBytes, inputs at least this long are matched as two
// or four interleaved streams when they can be cut.
constexpr ptrdiff_t kWarmupBytes = 32;
constexpr size_t kTwoStreamBytes = 128;  // half that for multi-byte text
constexpr size_t kFourStreamBytes = 256;
constexpr size_t kSplitSearchBytes = 64;
// Steps taken through the table without looking at the states on the way,
// when a self-looping state is left at once.
constexpr ptrdiff_t kBlindSteps = 8;
// Bytes run from a self-looping state to guess the state at a cut.
constexpr ptrdiff_t kGuessBytes = 32;
constexpr size_t kMaxGuesses = 4;
// Plain steps each stream takes per round when several are interleaved.
constexpr ptrdiff_t kLockstepSteps = 8;

struct CompileError {
  std::string message;
};

class Matcher {
 public:
  bool full_match(std::string_view utf8) const;

  // Whether the whole of a text stored as code points matches, as the
  // interpreter stores strings: `length` units of `unit_size` bytes (1:
  // Latin-1, 2: UCS-2 with surrogates standing alone, 4: UCS-4). `ascii`
  // says every unit is one byte below 0x80, so that the text is its own
  // UTF-8. Read a character at a time where the code-point automaton
  // serves, else as UTF-8 (`utf8` gives the text's UTF-8 form, or false
  // when it has none, as for lone surrogates; it is only called then).
  template <class Utf8>
  bool full_match_units(const void* units, size_t length, int unit_size, bool ascii, Utf8 utf8) const {
    if (ascii && !code_points_for_ascii_) {
      return full_match(std::string_view(static_cast<const char*>(units), length));
    }
    if (const CodePointDfa* dfa = code_points()) {
      switch (unit_size) {
        case 1: return dfa->full_match(static_cast<const uint8_t*>(units), length);
        case 2: return dfa->full_match(static_cast<const uint16_t*>(units), length);
        default: return dfa->full_match(static_cast<const uint32_t*>(units), length);
      }
    }
    if (ascii) return full_match(std::string_view(static_cast<const char*>(units), length));
    std::string_view text;
    return utf8(&text) && full_match(text);
  }

  // The automaton read a character at a time (regex/code_point_dfa.h),
  // for text stored as code points; built on first use. nullptr when
  // matching runs lazily or its tables would pass kCodePointDfaBytes: then
  // such text is matched as UTF-8.
  const CodePointDfa* code_points() const;

  // Whether matching runs on a DFA built at construction (else lazily; only
  // then does the matcher keep its program).
  bool has_dfa() const { return has_dfa_; }
  // The instructions of the program a lazy matcher keeps (0 with a DFA).
  size_t program_size() const { return program_.insts.size(); }
  // About how much memory the matcher holds (its tables, or its program
  // and the lazy cache it may fill).
  size_t memory_bytes() const;

  // Use compile(); public for std::make_shared.
  Matcher(Program program, bool build_dfa);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

 private:
  // A position in the input and the state reached there.
  struct Cursor {
    const uint8_t* p;
    const uint8_t* end;
    uint32_t s;
  };

  void build_tables(const class ByteDfa& dfa);
  bool table_match(const uint8_t* p, const uint8_t* end) const;
  // Where a stream after the first starts: `from` (`at`, or just after it
  // when `at` is a synchronising byte) in `state`, which is exact after a
  // synchronising byte and a guess otherwise.
  struct Cut {
    const uint8_t* at;
    const uint8_t* from;
    uint32_t state;
  };
  bool sync_cuts(const uint8_t* p, const uint8_t* end, int streams, Cut* cuts) const;
  bool guessed_cuts(const uint8_t* p, const uint8_t* end, int streams, Cut* cuts) const;
  // The verdict on [p, end), read from `state`, from kStreams interleaved
  // streams: 1 or 0, or -1 when the input cannot be cut.
  template <int kStreams>
  int split_match(const uint8_t* p, const uint8_t* end, uint32_t state) const;
  template <int kStreams, bool kExact>
  int split_match(const uint8_t* p, const uint8_t* end, uint32_t state, const Cut* cuts) const;
  // Moves `c` (not at its end) forward: as far as plain states go, or by
  // the path of its special state. False when the match has failed.
  bool advance(Cursor* c) const;
  // Moves `c` to its end; false when the match fails on the way.
  bool finish(Cursor* c) const;
  // The path of the special state of `c` (not at its end); a self-looping
  // state that is left at once takes up to kLeaving plain steps.
  template <ptrdiff_t kLeaving>
  bool special_step(Cursor* c) const;

  Program program_;
  ByteClassMap lazy_classes_;
  mutable std::atomic<LazyDfa*> spare_{nullptr};  // a warm lazy cache, when idle
  // Published once by whichever call builds it first; code_points_tried_
  // tells a build that gave nothing from one not yet made.
  mutable std::atomic<const CodePointDfa*> code_points_{nullptr};
  mutable std::atomic<bool> code_points_tried_{false};
  bool has_dfa_ = false;
  // Whether ASCII text goes through the code-point automaton too: when the
  // DFA has no self-loops to skip and branches into short runs (word
  // lists), interleaved pair steps beat the byte loop's special paths.
  bool code_points_for_ascii_ = false;
  // The DFA. States are renumbered in five groups: plain states, plain
  // states with a jump row, states that start a forced run
  // (regex/forced_runs.h), states with self-loops, then the dead state, if
  // any. Next-state entries are premultiplied by the stride, so comparing
  // an entry with the group bounds tells its group. A state's row holds,
  // after its single-class entries, two words (a Special) with what the
  // loop needs of it when it is past jump_from_.
  // When the table stays small, each state also has entries for every pair
  // of classes (first class * count + second), ahead of its single-class
  // entries, so that plain states advance two bytes per lookup.
  struct Special {
    uint32_t target;       // runs: the premultiplied state after the run
    uint32_t length : 8;   // runs: bytes of the run
    uint32_t index : 24;   // runs: in runs_; self-loops: in stays_
  };
  // One byte from a jump state, and the forced run it leads into, if any.
  struct Jump {
    uint32_t target;  // premultiplied
    uint16_t length;  // 1, or 1 + the run's length
    uint16_t run;     // in runs_, or kNoRun
  };
  static constexpr uint16_t kNoRun = UINT16_MAX;
  // The bytes that keep a self-looping state where it is.
  struct Stay {
    ByteBlock block;  // every position the stay set, when `ranged`
    bool ranged = false;
    std::array<uint8_t, 256> flags{};
  };

  std::array<uint8_t, 256> classes_{};
  std::array<uint16_t, 256> first_of_pair_{};  // class * class count
  bool pairs_ = false;
  uint32_t single_offset_ = 0;  // where a state's single-class entries start
  uint32_t special_offset_ = 0;  // where its Special starts
  std::vector<uint32_t> table_;
  std::vector<uint8_t> accept_;  // per premultiplied state / stride
  std::vector<ForcedRun> runs_;
  std::vector<Jump> jumps_;  // 256 per jump state, in state order, by byte
  std::vector<Stay> stays_;
  uint32_t stride_ = 1;  // a power of two
  uint32_t stride_shift_ = 0;
  uint32_t start_ = 0;
  uint32_t jump_from_ = UINT32_MAX;
  uint32_t run_from_ = UINT32_MAX;
  uint32_t accel_from_ = UINT32_MAX;
  uint32_t dead_ = UINT32_MAX;  // premultiplied dead state, if any
  // For each byte, the state every live state moves to on it (then the
  // input can be cut after that byte and both halves matched at once), or
  // UINT32_MAX.
  std::array<uint32_t, 256> sync_{};
  // Self-looping states from which a guess at the state at a cut starts.
  std::vector<uint32_t> guesses_;
};

using MatcherRef = std::shared_ptr<const Matcher>;
using CompileResult = std::variant<MatcherRef, CompileError>;

CompileResult compile(std::string_view pattern, Flags flags = 0);

// The matcher for a stored pattern text (inline flags at its front): the
// whole text is the pattern, read in full-match mode with no further flags.
// Equivalent to compiling "\A(?:" + text + ")\z", except that a text which
// only parses because of that wrapper (an unbalanced ")") is refused, global
// flags at the text's front stay where `re` accepts them (the wrapper would
// put them inside a group), and a verbose-mode text ending in a comment needs
// no line feed appended.
CompileResult compile_full_match(std::string_view text);

}  // namespace kestrune::regex
