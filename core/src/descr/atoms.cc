// Atom meet, complement and emptiness (see atoms.h).
#include "descr/atoms.h"

#include "descr/emptiness.h"
#include "descr/languages.h"
#include "descr/record_atoms.h"
#include "descr/sequence_automaton.h"
#include "descr/set_lines.h"

namespace kestrune::descr {

using decide::Verdict;

// Atoms holding different alternatives meet only when one side is Unrestricted, which acts as the
// identity. Otherwise the result is nullopt. Nullopt also comes back whenever a per-kind meet
// yields none.
std::optional<Atom> atom_meet(const Atom& a, const Atom& b) {
  if (a.index() != b.index()) {
    if (std::holds_alternative<Unrestricted>(a)) return b;
    if (std::holds_alternative<Unrestricted>(b)) return a;
    return std::nullopt;
  }
  // Here the indices are equal, so std::get on b finds the same alternative. Presence is kept only
  // when both sides are present.
  if (auto* x = std::get_if<Presence>(&a)) return Presence{x->present && std::get<Presence>(b).present};
  if (auto* x = std::get_if<BoolMask>(&a)) {
    // Bitwise AND of the two masks, for example 3 & 1 = 1.
    return BoolMask{static_cast<uint8_t>(x->mask & std::get<BoolMask>(b).mask)};
  }
  if (auto* x = std::get_if<IntSet>(&a)) {
    std::optional<IntSet> met = intersect(*x, std::get<IntSet>(b));
    if (!met) return std::nullopt;
    return *met;
  }
  if (auto* x = std::get_if<FloatSet>(&a)) return intersect(*x, std::get<FloatSet>(b));
  if (auto* x = std::get_if<Language>(&a)) {
    std::optional<Language> met = language_meet(*x, std::get<Language>(b));
    if (!met) return std::nullopt;
    return *met;
  }
  if (auto* x = std::get_if<SequenceRef>(&a)) {
    std::optional<SequenceRef> met = sequence_product(**x, *std::get<SequenceRef>(b), false);
    if (!met) return std::nullopt;
    return *met;
  }
  if (auto* x = std::get_if<SetLine>(&a)) {
    std::optional<SetLine> met = set_meet(*x, std::get<SetLine>(b));
    if (!met) return std::nullopt;
    return *met;
  }
  if (auto* x = std::get_if<RecordLine>(&a)) {
    std::optional<RecordLine> met = record_meet(*x, std::get<RecordLine>(b));
    if (!met) return std::nullopt;
    return *met;
  }
  // Reached when both atoms hold an alternative not tested above, such as Unrestricted.
  return Unrestricted{};
}

// Returns the atoms whose union is what a lies outside of. An empty vector means nothing remains.
// Nullopt comes back only when the language complement fails. The argument c matters only for a
// Language.
std::optional<std::vector<Atom>> atom_complement(const Atom& a, size_t c) {
  std::vector<Atom> out;
  if (auto* x = std::get_if<Presence>(&a)) {
    if (!x->present) out.push_back(Presence{true});
  } else if (auto* x = std::get_if<BoolMask>(&a)) {
    // The & 3 keeps the inverted mask to the two bool bits. For example, mask 1 leaves 2, and mask
    // 3 leaves 0, so nothing is pushed.
    uint8_t rest = static_cast<uint8_t>(~x->mask & 3);
    if (rest != 0) out.push_back(BoolMask{rest});
  } else if (auto* x = std::get_if<IntSet>(&a)) {
    IntSet rest = x->complement();
    if (!rest.is_empty()) out.push_back(std::move(rest));
  } else if (auto* x = std::get_if<FloatSet>(&a)) {
    FloatSet rest = x->complement();
    if (!rest.is_empty()) out.push_back(std::move(rest));
  } else if (auto* x = std::get_if<Language>(&a)) {
    std::optional<Language> rest = language_complement(*x, c == component::kStr);
    if (!rest) return std::nullopt;
    if (!language_is_empty(*rest)) out.push_back(std::move(*rest));
  } else if (auto* x = std::get_if<SequenceRef>(&a)) {
    // The sequence complement is pushed without first checking whether it is empty, unlike the
    // scalar alternatives above.
    out.push_back(sequence_complement(**x));
  } else if (auto* x = std::get_if<SetLine>(&a)) {
    for (SetLine& line : set_complement(*x)) out.push_back(std::move(line));
  } else if (auto* x = std::get_if<RecordLine>(&a)) {
    for (RecordLine& line : record_complement(*x)) out.push_back(std::move(line));
  }
  // Unrestricted: nothing is left.
  return out;
}

// Proved means the atom denotes no value, and Refuted means it has one. Scalar alternatives are
// decided directly, while nested ones delegate. Anything untested, such as Unrestricted, counts as
// inhabited.
Verdict atom_verdict(const Atom& a) {
  if (auto* x = std::get_if<Presence>(&a)) return x->present ? Verdict::Refuted : Verdict::Proved;
  if (auto* x = std::get_if<BoolMask>(&a)) return x->mask != 0 ? Verdict::Refuted : Verdict::Proved;
  if (auto* x = std::get_if<IntSet>(&a)) return x->is_empty() ? Verdict::Proved : Verdict::Refuted;
  if (auto* x = std::get_if<FloatSet>(&a)) return x->is_empty() ? Verdict::Proved : Verdict::Refuted;
  if (auto* x = std::get_if<Language>(&a)) {
    return language_is_empty(*x) ? Verdict::Proved : Verdict::Refuted;
  }
  if (auto* x = std::get_if<SequenceRef>(&a)) return sequence_verdict(**x);
  if (auto* x = std::get_if<SetLine>(&a)) return set_verdict(*x);
  if (auto* x = std::get_if<RecordLine>(&a)) return record_verdict(*x);
  return Verdict::Refuted;
}

// A cheap check. False means only "not known empty", not "inhabited".
bool atom_surely_empty(const Atom& a) {
  // Deciding these asks about nested descriptors.
  if (std::holds_alternative<SequenceRef>(a) || std::holds_alternative<SetLine>(a) ||
      std::holds_alternative<RecordLine>(a)) {
    return false;
  }
  return atom_verdict(a) == Verdict::Proved;
}

}  // namespace kestrune::descr
