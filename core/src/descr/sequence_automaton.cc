// Sequence automata (see sequence_automaton.h).
#include "descr/sequence_automaton.h"

#include <unordered_map>

#include "descr/component_algebra.h"
#include "descr/emptiness.h"
#include "descr/operation_budget.h"

namespace kestrune::descr {

using decide::Verdict;

namespace {

// Freezes the automaton behind a shared const pointer, so products and complements never change an
// automaton other code already holds.
SequenceRef finish(SequenceAutomaton a) {
  return std::make_shared<const SequenceAutomaton>(std::move(a));
}

// Sets the transitions of `state`: `label` to `target`, everything else to
// `dead`.
void either(SequenceAutomaton& a, uint32_t state, const DescriptorRef& label, uint32_t target,
            uint32_t dead) {
  // Pairing the label with its own complement keeps the transitions out of `state` disjoint and
  // covering every item, which `sequence_complement` relies on.
  a.transitions[state] = {{label, target}, {share(complement(*label)), dead}};
}

}  // namespace

const SequenceRef& full_sequences() {
  // One accepting state that loops on every item, so every sequence ends in acceptance, the empty
  // one included.
  static const SequenceRef all = finish(SequenceAutomaton{{{{anything_ref(), 0}}}, {1}});
  return all;
}

std::optional<SequenceRef> sequence_shape(const std::vector<DescriptorRef>& prefix,
                                          const DescriptorRef& tail) {
  // States 0..n-1 read the prefix items, state n accepts, and n+1 is the dead sink. A two-item
  // prefix therefore needs four states.
  if (prefix.size() + 2 > kMaxSequenceStates) return std::nullopt;
  const uint32_t n = static_cast<uint32_t>(prefix.size());
  const uint32_t dead = n + 1;
  SequenceAutomaton a;
  a.transitions.resize(n + 2);
  a.accept.assign(n + 2, 0);
  a.accept[n] = 1;
  for (uint32_t i = 0; i < n; ++i) either(a, i, prefix[i], i + 1, dead);
  if (tail) {
    either(a, n, tail, n, dead);
  } else {
    // Without a tail, any item after the prefix leads to the dead state, so only sequences of
    // exactly the prefix length are accepted.
    a.transitions[n] = {{anything_ref(), dead}};
  }
  a.transitions[dead] = {{anything_ref(), dead}};
  return finish(std::move(a));
}

std::optional<SequenceRef> sequences_at_least(uint64_t n) {
  // States 0..n-1 count items and state n accepts and loops. For n = 2, states 0 and 1 reject and
  // state 2 accepts every length from 2 up.
  if (n + 1 > kMaxSequenceStates) return std::nullopt;
  SequenceAutomaton a;
  const uint32_t last = static_cast<uint32_t>(n);
  for (uint32_t i = 0; i <= last; ++i) {
    a.transitions.push_back({{anything_ref(), i == last ? last : i + 1}});
    a.accept.push_back(i == last);
  }
  return finish(std::move(a));
}

std::optional<SequenceRef> sequence_product(const SequenceAutomaton& a, const SequenceAutomaton& b,
                                            bool unite) {
  SequenceAutomaton out;
  std::unordered_map<uint64_t, uint32_t> ids;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  // Numbers each reachable pair of states once, packing both ids into one 64-bit key. A new pair
  // gets the next state id and accepts by the OR or the AND of its two sides.
  auto intern = [&](uint32_t x, uint32_t y) {
    uint64_t key = (static_cast<uint64_t>(x) << 32) | y;
    auto [it, inserted] = ids.emplace(key, static_cast<uint32_t>(pairs.size()));
    if (inserted) {
      pairs.emplace_back(x, y);
      out.transitions.emplace_back();
      bool ax = a.accept[x] != 0, by = b.accept[y] != 0;
      out.accept.push_back(unite ? (ax || by) : (ax && by));
    }
    return it->second;
  };
  intern(0, 0);
  // Breadth-first over reachable pairs only; `pairs` grows while the loop runs, and the
  // construction stops once it exceeds the state limit.
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (pairs.size() > kMaxSequenceStates) return std::nullopt;
    auto [x, y] = pairs[i];
    for (const SequenceAutomaton::Transition& s : a.transitions[x]) {
      for (const SequenceAutomaton::Transition& t : b.transitions[y]) {
        std::optional<Descriptor> label = intersect(*s.label, *t.label);
        if (!label) return std::nullopt;
        // A meet known to be empty holds no item, so dropping it loses no sequence. The kept meets
        // of disjoint label pairs stay disjoint.
        if (surely_nothing(*label)) continue;
        uint32_t target = intern(s.target, t.target);
        out.transitions[i].push_back({share(std::move(*label)), target});
      }
    }
  }
  return finish(std::move(out));
}

SequenceRef sequence_complement(const SequenceAutomaton& a) {
  SequenceAutomaton flipped = a;
  // Flipping acceptance is enough only because each item follows exactly one transition from any
  // state.
  for (uint8_t& f : flipped.accept) f = f ? 0 : 1;
  return finish(std::move(flipped));
}

// Searches for a path from state 0 to an accepting state. The first pass follows only labels shown
// inhabited, so finding one proves a member exists. The second pass also follows undecided labels,
// so finding one there only yields Undecided. Proved means neither pass reached acceptance.
Verdict sequence_verdict(const SequenceAutomaton& a) {
  // Label verdicts, asked once each.
  std::unordered_map<const Descriptor*, Verdict> labels;
  auto label_verdict = [&](const DescriptorRef& label) {
    // Cached by label address, so a label shared between transitions is decided once.
    auto [it, inserted] = labels.emplace(label.get(), Verdict::Undecided);
    if (inserted) it->second = descriptor_verdict(*label);
    return it->second;
  };
  // Over inhabited labels first; then also over undecided ones.
  for (bool with_undecided : {false, true}) {
    std::vector<uint8_t> seen(a.accept.size(), 0);
    std::vector<uint32_t> queue{0};
    seen[0] = 1;
    for (size_t i = 0; i < queue.size(); ++i) {
      uint32_t s = queue[i];
      // An accepting start state admits the empty sequence.
      if (a.accept[s]) return with_undecided ? Verdict::Undecided : Verdict::Refuted;
      for (const SequenceAutomaton::Transition& t : a.transitions[s]) {
        if (seen[t.target]) continue;
        Verdict v = label_verdict(t.label);
        if (v == Verdict::Refuted || (with_undecided && v == Verdict::Undecided)) {
          seen[t.target] = 1;
          queue.push_back(t.target);
        }
      }
    }
  }
  return Verdict::Proved;
}

}  // namespace kestrune::descr
