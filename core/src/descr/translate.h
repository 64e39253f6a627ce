// Translation of schema terms into descriptors: `translate`.
//
// The dispatcher maps each node kind to its descriptor (Anything, Nothing,
// the scalar kinds, literals, sequences, sets, records, unions,
// intersections, complements, instances, refinements); objects, and records
// with a catch-all key that covers only part of a key region, are not
// translated (the translation fails). Recursion is unfolded once per path
// with a polarity (descr/unfold.h). A translation fails, never raises, when
// its budget is spent (64 steps, nesting depth 5, the OperationBudget of
// 4096 operations opened for it), when the oracle declines, when a
// constraint does not fit its base, or on a Predicate.
//
// `approximate` marks the components (bit c for component c) in which the
// descriptor may not be exactly the node's set: those of a literal of int,
// float, str or bytes, whose members are of exactly the constant's type
// while the components speak of every value of the kind; the component of
// a list, tuple, set, frozenset or dict whose items, elements or values are
// approximate; every component where a reference was read beyond the
// unfolding. In positive polarity the descriptor then holds the node's set,
// in negative polarity it is held by it (a literal reads as nothing there).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "descr/descriptor.h"
#include "ir/oracle.h"
#include "ir/schema.h"

namespace kestrune::descr {

enum class Polarity : uint8_t { Positive, Negative };

constexpr Polarity flipped(Polarity p) {
  return p == Polarity::Positive ? Polarity::Negative : Polarity::Positive;
}

struct TranslationBudget {
  static constexpr uint32_t kSteps = 64;
  static constexpr uint32_t kDepth = 5;
  uint32_t steps = kSteps;
};

struct Translation {
  std::optional<Descriptor> descriptor;
  uint32_t approximate = 0;
};

Translation translate(const ir::Node& node, ir::Oracle& oracle,
                      const std::vector<ir::Definition>& definitions, Polarity polarity);

}  // namespace kestrune::descr
