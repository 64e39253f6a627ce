// Forced runs of a DFA: `find_forced_runs`.
//
// A state is forced when every byte but those of one class leads to the
// dead state: whatever the next byte is, either the match has failed or the
// automaton moves to one known state. A chain of forced states therefore
// fixes where the automaton will be some bytes later, and all that is left
// is to check that each of those bytes belongs to its step's byte set, a
// test of independent bytes that the matcher runs sixteen at a time
// (regex/byte_block.h) instead of one dependent table lookup per byte.
// Fixed-width fields, the rest of a word after its first letter and
// separators make such chains.
#pragma once

#include <cstdint>
#include <vector>

#include "regex/byte_block.h"
#include "regex/byte_dfa.h"

namespace kestrune::regex {

// Runs shorter than this are not worth a block check.
constexpr int kMinRunLength = 3;

struct ForcedRun {
  ByteBlock bytes;      // the steps' byte sets; past `length`, any byte
  uint32_t target = 0;  // the state after the run
  uint32_t length = 0;  // kMinRunLength..kBlockBytes
};

// For each state of `dfa` (by number), the index in `runs` of the forced
// run that starts there, or -1. `dead` is the dead state (UINT32_MAX when
// there is none). Self-looping states (`self_looping`, by number) are never
// part of a run: their own acceleration serves them better. At most
// `max_runs` runs are made.
std::vector<int32_t> find_forced_runs(const ByteDfa& dfa, uint32_t dead, const std::vector<bool>& self_looping,
                                      size_t max_runs, std::vector<ForcedRun>* runs);

}  // namespace kestrune::regex
