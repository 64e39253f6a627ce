// Eager subset construction: `RawDfa` and `determinize`, which turns a
// Program into a complete deterministic automaton over its byte classes,
// within a memory budget. The result is not minimal (see regex/minimize.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "regex/program.h"

namespace kestrune::regex {

// A complete DFA under construction; start state 0.
struct RawDfa {
  std::array<uint16_t, 256> byte_classes{};
  uint32_t class_count = 1;
  std::vector<uint32_t> transitions;  // state * class_count + class
  std::vector<uint8_t> accept;

  uint32_t state_count() const { return static_cast<uint32_t>(accept.size()); }
};

// Returns false when the automaton (tables plus the subset keys held while
// building) would exceed `byte_limit` bytes.
bool determinize(const Program& program, size_t byte_limit, RawDfa* out);

}  // namespace kestrune::regex
