// A byte automaton read one character at a time, for text stored as an array
// of code points (one, two or four bytes each, as the interpreter stores its
// strings): `CodePointDfa::build`, `CodePointDfa::full_match`.
//
// Reading the UTF-8 form of a character takes one dependent table step per
// byte. This automaton has the byte automaton's states and moves on whole
// characters: two characters share a class when they move every state
// alike, a character's class comes from a two-level map (its high bits pick
// a block of 256 classes; equal blocks are stored once), and one table step
// moves the state. A character therefore costs one dependent step whatever
// its UTF-8 length, and the class lookups, which do not depend on the state,
// overlap with it. Lone surrogates, which UTF-8 cannot encode, lead every
// state to the dead state, as does anything above U+10FFFF.
//
// Long texts are cut into two or four streams walked in one interleaved
// loop: after a synchronising character (one that leads every live state to
// the same state) when there is one near the cut, otherwise at a state
// guessed from a self-looping state and checked when the stream before
// arrives; a wrong guess re-reads the rest from the right state, so time
// stays linear.
//
// Immutable after `build`; any number of threads may match at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "regex/byte_dfa.h"

namespace kestrune::regex {

// Inputs at least this long (in characters) are matched as two or four
// streams, after their first kCodePointWarmup characters alone.
constexpr ptrdiff_t kCodePointTwoStreams = 32;
constexpr ptrdiff_t kCodePointFourStreams = 96;
constexpr ptrdiff_t kCodePointWarmup = 16;
// Characters searched after a cut for a synchronising one, and read from a
// self-looping state to guess the state at a cut.
constexpr ptrdiff_t kCodePointSyncSearch = 32;
constexpr ptrdiff_t kCodePointGuess = 16;
// The largest transition table that gets entries for pairs of classes.
// A text meets few of the pairs, so only a small part of a large table is
// ever read; the pairs halve the loads and the dependent steps per
// character.
constexpr size_t kCodePointPairBytes = 1 << 20;
// Steps each stream takes per round between checks for the dead state.
constexpr ptrdiff_t kCodePointRound = 8;

class CodePointDfa {
 public:
  // The automaton of `dfa` (a complete automaton over UTF-8 bytes) started
  // at `start`, whose dead state is `dead`, or nullptr when it has none
  // (UINT32_MAX) or its tables, or the work of building them, would pass
  // `budget` bytes.
  static std::unique_ptr<const CodePointDfa> build(const ByteDfa& dfa, uint32_t start, uint32_t dead,
                                                   size_t budget);

  // Whether the whole text matches: Latin-1 (one byte per character), UCS-2
  // (code points below U+10000, surrogates standing alone) or UCS-4.
  bool full_match(const uint8_t* text, size_t length) const { return match(text, text + length); }
  bool full_match(const uint16_t* text, size_t length) const { return match(text, text + length); }
  bool full_match(const uint32_t* text, size_t length) const { return match(text, text + length); }

  size_t memory_bytes() const;

 private:
  template <class Unit>
  bool match(const Unit* p, const Unit* end) const;

  // Blocks of 256 code points up to U+10FFFF, then one more for anything
  // above it.
  static constexpr uint32_t kBlocks = 0x1100;
  static constexpr uint32_t kNone = UINT32_MAX;

  std::vector<uint32_t> index_;   // kBlocks + 1 offsets into blocks_
  std::vector<uint16_t> blocks_;  // classes, 256 per distinct block
  // The classes of U+0000-U+FFFF in one table, when they fit a byte: one
  // lookup instead of two for most text.
  std::vector<uint8_t> plane_;
  // Rows of stride_ entries per state: with pairs_, one per pair of classes
  // (first * class count + second), then one per class (from
  // single_offset_). Entries are next states premultiplied by the stride.
  std::vector<uint32_t> next_;
  std::vector<uint8_t> accept_;   // by state (not premultiplied)
  std::vector<uint32_t> sync_;    // by class: the state after it (premultiplied), or kNone
  std::vector<uint32_t> guesses_;  // self-looping states (premultiplied)
  uint32_t class_count_ = 0;
  uint32_t stride_ = 0;
  uint32_t single_offset_ = 0;
  bool pairs_ = false;
  uint32_t start_ = 0;  // premultiplied, as every state below
  uint32_t dead_ = 0;
};

}  // namespace kestrune::regex
