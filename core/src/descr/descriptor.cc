// Full atoms and the descriptors of everything and of one line (see
// descriptor.h).
#include "descr/descriptor.h"

#include "descr/sequence_automaton.h"
#include "regex/dfa_ops.h"

namespace kestrune::descr {

// One unconstrained class line admits every class, whereas an empty ClassPart admits no value.
ClassPart trivial_class_part() { return ClassPart{ClassLine{}}; }

bool is_trivial(const ClassPart& part) {
  // Any unconstrained line makes the whole union unconstrained, whatever the other lines require.
  for (const ClassLine& line : part) {
    if (line.required.empty() && line.excluded.empty()) return true;
  }
  return false;
}

Atom full_atom(size_t c) {
  switch (c) {
    case component::kNone: return Presence{true};
    // Both bits set: False (bit 0) and True (bit 1).
    case component::kBool: return BoolMask{3};
    case component::kInt: return IntSet::full();
    case component::kFloat: return FloatSet::full();
    case component::kStr: return Language{regex::all_str_dfa()};
    case component::kBytes: return Language{regex::all_bytes_dfa()};
    case component::kList:
    case component::kTuple: return full_sequences();
    case component::kSet:
    // Every element may be anything, and no outside entries are required.
    case component::kFrozenset: return SetLine{anything_ref(), {}};
    case component::kDict: return full_record();
    // Only the other component reaches the default.
    default: return Unrestricted{};
  }
}

Line full_line(size_t c) { return Line{full_atom(c), trivial_class_part()}; }

Descriptor Descriptor::anything() {
  Descriptor d;
  for (size_t c = 0; c < kComponents; ++c) d.components[c] = Component::all();
  return d;
}

// Every other component keeps its default of no lines, not negated, so it holds nothing.
Descriptor Descriptor::single(size_t c, Line line) {
  Descriptor d;
  d.components[c].lines.push_back(std::move(line));
  return d;
}

DescriptorRef share(Descriptor d) { return std::make_shared<const Descriptor>(std::move(d)); }

const DescriptorRef& anything_ref() {
  // Built once on the first call; every call returns the same shared pointer.
  static const DescriptorRef everything = share(Descriptor::anything());
  return everything;
}

const DescriptorRef& nothing_ref() {
  static const DescriptorRef none = share(Descriptor::nothing());
  return none;
}

RecordLine full_record() {
  RecordLine line;
  // Undeclared keys of every region may map to any value, with no fields and no required keys.
  line.undeclared.fill(anything_ref());
  return line;
}

}  // namespace kestrune::descr
