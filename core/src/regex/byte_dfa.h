// ByteDfa: an immutable, complete, minimal deterministic automaton over
// bytes, with byte classes. Entry points: `ByteDfa` and `ByteDfaRef`.
//
// Layout: 256 byte-class entries (16-bit class numbers), the class count
// (the stride of the transition table), 32-bit next-state numbers indexed
// by state * class_count + class, and one accept flag per state. The start
// state is 0. Automata built by this library are canonical: the classes are
// the coarsest the language allows, numbered in order of their smallest
// byte, and states are numbered breadth-first from the start, following
// classes in order; so two automata of one language compare equal.
// Operations live in regex/dfa_ops.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kestrune::regex {

// The budget of every automaton construction: a result whose tables would
// exceed it is reported as too large.
constexpr size_t kMaxDfaBytes = 8388608;

class ByteDfa {
 public:
  ByteDfa(const std::array<uint16_t, 256>& byte_classes, uint32_t class_count,
          std::vector<uint32_t> transitions, std::vector<uint8_t> accept)
      : byte_classes_(byte_classes),
        class_count_(class_count),
        transitions_(std::move(transitions)),
        accept_(std::move(accept)) {}

  const std::array<uint16_t, 256>& byte_classes() const { return byte_classes_; }
  uint32_t class_count() const { return class_count_; }
  uint32_t state_count() const { return static_cast<uint32_t>(accept_.size()); }
  const std::vector<uint32_t>& transitions() const { return transitions_; }
  const std::vector<uint8_t>& accept() const { return accept_; }

  uint32_t next(uint32_t state, uint8_t byte) const {
    return transitions_[static_cast<size_t>(state) * class_count_ + byte_classes_[byte]];
  }
  bool accepts(uint32_t state) const { return accept_[state] != 0; }
  // Whether the whole of `bytes` is in the language.
  bool contains(std::string_view bytes) const;
  // Size of the tables, as counted against kMaxDfaBytes.
  size_t table_bytes() const { return transitions_.size() * 4 + accept_.size() + 512; }

  bool operator==(const ByteDfa& other) const = default;

 private:
  std::array<uint16_t, 256> byte_classes_;
  uint32_t class_count_;
  std::vector<uint32_t> transitions_;
  std::vector<uint8_t> accept_;
};

using ByteDfaRef = std::shared_ptr<const ByteDfa>;

}  // namespace kestrune::regex
