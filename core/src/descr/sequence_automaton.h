// Sequence automata, the atoms of the list and tuple components:
// `SequenceAutomaton` and its constructions `sequence_shape`,
// `full_sequences`, `sequences_at_least`, `sequence_product`,
// `sequence_complement`, `sequence_verdict`.
//
// A deterministic, complete automaton over items: from each state the
// transition labels (item descriptors) are pairwise disjoint and together
// hold every value, so a sequence reads its items one transition each and
// is a member when it ends in an accepting state. Complement therefore only
// flips the accept flags; union and intersection are products whose labels
// are the meets of label pairs. Transitions whose label is empty by
// construction are dropped (they hold no item).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "descr/verdict.h"
#include "descr/descriptor.h"

namespace kestrune::descr {

struct SequenceAutomaton {
  struct Transition {
    DescriptorRef label;
    uint32_t target;
  };
  std::vector<std::vector<Transition>> transitions;  // per state; state 0 starts
  std::vector<uint8_t> accept;
};

// Automata larger than this are not built (the construction fails).
constexpr size_t kMaxSequenceStates = 256;

// Every sequence.
const SequenceRef& full_sequences();

// Sequences of the items `prefix` followed by any number of `tail` items
// (`tail` null: exactly the prefix).
std::optional<SequenceRef> sequence_shape(const std::vector<DescriptorRef>& prefix,
                                          const DescriptorRef& tail);

// Sequences of at least n items; fails when n is beyond the state limit.
std::optional<SequenceRef> sequences_at_least(uint64_t n);

// Intersection (`unite` false) or union of the two languages.
std::optional<SequenceRef> sequence_product(const SequenceAutomaton& a, const SequenceAutomaton& b,
                                            bool unite);

SequenceRef sequence_complement(const SequenceAutomaton& a);

// Proved: no sequence is accepted; Refuted: some is.
decide::Verdict sequence_verdict(const SequenceAutomaton& a);

}  // namespace kestrune::descr
