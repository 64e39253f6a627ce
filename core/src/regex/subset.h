// Subset construction over a Program: `ByteClassMap` / `compute_byte_classes`
// and `SubsetStepper`, shared by the eager DFA builder and the lazy matcher.
//
// A thread is an instruction paired with a pending look-ahead constraint on
// the rest of the input (`Mode`): none, exactly "\n", nothing, or nothing or
// "\n" first. `$`, `\Z` and multiline `$` add these constraints; consuming a
// byte checks and advances them. Look-behind assertions (`\A`, `^`) are
// resolved while taking the epsilon closure, from the byte just read. A
// subset state is therefore a sorted list of threads standing on `kRange`,
// `kSwitch` or `kMatch` instructions, and two equal lists behave alike on
// all inputs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "regex/program.h"

namespace kestrune::regex {

struct ByteClassMap {
  std::array<uint16_t, 256> of_byte{};  // class of each byte
  std::vector<uint8_t> representative;  // one byte of each class
  uint32_t count = 0;
};

// The coarsest classes the program distinguishes: bytes in the same class
// are accepted by the same `kRange` and `kSwitch` edges (and "\n" is kept apart
// when an assertion looks at it).
ByteClassMap compute_byte_classes(const Program& program);

// Hashes a subset state (a sorted list of threads) for the state tables.
struct SubsetHash {
  size_t operator()(const std::vector<uint32_t>& key) const {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
    for (uint32_t v : key) h = (h ^ v) * 0x100000001B3ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

class SubsetStepper {
 public:
  explicit SubsetStepper(const Program& program);

  // The state before any input.
  void start(std::vector<uint32_t>* out);
  // The state after reading `byte` from state `from`.
  void step(const std::vector<uint32_t>& from, uint8_t byte, std::vector<uint32_t>* out);
  // The state whose threads before the closure are `kernel`, entered by
  // reading `byte` (only whether it is "\n" matters).
  void follow(const std::vector<uint32_t>& kernel, uint8_t byte, std::vector<uint32_t>* out);
  // Whether the input may end in `state`.
  bool accepting(const std::vector<uint32_t>& state) const;

  // The look-ahead constraint of a thread after it consumes `byte`, or
  // kDeadMode when the byte breaks it.
  static uint32_t advance(uint32_t mode, uint8_t byte);
  static constexpr uint32_t kDeadMode = 4;

 private:
  enum class Context : uint8_t { kStart, kAfterNewline, kOther };
  void push(uint32_t thread);
  void closure(Context context, std::vector<uint32_t>* out);

  const Program& program_;
  std::vector<uint64_t> visited_;  // one bit per thread
  std::vector<uint32_t> touched_;
  std::vector<uint32_t> stack_;
};

}  // namespace kestrune::regex
