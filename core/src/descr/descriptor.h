// Set descriptors: `Descriptor`, `Component`, `Line`, `Atom` and the class
// part of a line (`ClassLine`, `ClassPart`).
//
// A descriptor describes a set of values kind by kind: twelve components,
// one per KindCode (None, bool, int, float, str, bytes, list, tuple, set,
// frozenset, dict) and a twelfth for every other value. A value belongs when
// it belongs to the component of its kind. A component is a union of lines,
// or, when `negated`, every value of its kind minus that union. A line is
// the conjunction of an atom (what the values are, by the kind's own terms)
// and a class part (a union of class lines: classes the value must be an
// instance of, and classes it must not be).
//
// Atoms by component:
//   None        Presence      whether None belongs
//   bool        BoolMask      bit 0 False, bit 1 True
//   int         IntSet        (descr/int_set.h)
//   float       FloatSet      (descr/float_set.h)
//   str, bytes  Language      a byte language; a str stands for its UTF-8
//                             form (lone surrogates in three-byte form)
//   list, tuple SequenceRef   a sequence automaton (descr/sequence_automaton.h)
//   set, frozenset SetLine    every element in `elements`, and for each
//                             entry of `outside` some element outside it
//   dict        RecordLine    declared fields, undeclared keys by region,
//                             required keys (descr/record_atoms.h)
//   other       Unrestricted  every value of the kind
//
// Descriptors nest (sequence labels, set elements) through shared,
// immutable `DescriptorRef`s; copying a line copies pointers.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <variant>
#include <vector>

#include "descr/float_set.h"
#include "descr/int_set.h"
#include "ir/oracle.h"
#include "regex/byte_dfa.h"

namespace kestrune::descr {

struct Descriptor;
using DescriptorRef = std::shared_ptr<const Descriptor>;

constexpr size_t kComponents = 12;
constexpr size_t kOtherComponent = 11;

namespace component {
constexpr size_t kNone = 0, kBool = 1, kInt = 2, kFloat = 3, kStr = 4, kBytes = 5, kList = 6,
                 kTuple = 7, kSet = 8, kFrozenset = 9, kDict = 10, kOther = 11;
}  // namespace component

// The component of values of built-in kind `k` (kNoKind: the other one).
constexpr size_t component_of(ir::KindCode k) { return k == ir::kNoKind ? kOtherComponent : k; }
constexpr ir::KindCode kind_of_component(size_t c) {
  return c == kOtherComponent ? ir::kNoKind : static_cast<ir::KindCode>(c);
}

// Instances of every class in `required`, of none in `excluded`.
struct ClassLine {
  std::vector<ir::ClassInfo> required;
  std::vector<ir::ClassInfo> excluded;
};
// A union of class lines; the trivial part is one line without requirements.
using ClassPart = std::vector<ClassLine>;

ClassPart trivial_class_part();
bool is_trivial(const ClassPart& part);

struct Presence {
  bool present = false;
};
struct BoolMask {
  uint8_t mask = 0;
};
struct Language {
  regex::ByteDfaRef dfa;
};
struct SequenceAutomaton;
using SequenceRef = std::shared_ptr<const SequenceAutomaton>;
struct SetLine {
  DescriptorRef elements;
  std::vector<DescriptorRef> outside;
};

// Key regions of dict keys: None, bool, int, float, str, bytes, tuple,
// frozenset, other.
constexpr size_t kKeyRegions = 9;
namespace region {
constexpr size_t kNone = 0, kBool = 1, kInt = 2, kFloat = 3, kStr = 4, kBytes = 5, kTuple = 6,
                 kFrozenset = 7, kOther = 8;
}  // namespace region

struct RecordField {
  ir::Text name;
  DescriptorRef value;
  bool required = false;
};
struct SomeKey {
  size_t region;
  DescriptorRef value;
  std::vector<ir::Text> excluded;  // names the key is not (str region)
};
struct RecordLine {
  std::vector<RecordField> fields;  // sorted by name
  std::array<DescriptorRef, kKeyRegions> undeclared;
  std::vector<SomeKey> some;
};

struct Unrestricted {};

using Atom = std::variant<Presence, BoolMask, IntSet, FloatSet, Language, SequenceRef, SetLine,
                          RecordLine, Unrestricted>;

struct Line {
  Atom atom;
  ClassPart classes;
};

struct Component {
  std::vector<Line> lines;
  bool negated = false;

  // Every value of the kind: no lines, negated.
  static Component all() { return Component{{}, true}; }
};

struct Descriptor {
  std::array<Component, kComponents> components;

  static Descriptor anything();
  static Descriptor nothing() { return Descriptor{}; }
  // Only component `c`, holding `line`.
  static Descriptor single(size_t c, Line line);
};

DescriptorRef share(Descriptor d);
// The shared descriptors of every value and of none.
const DescriptorRef& anything_ref();
const DescriptorRef& nothing_ref();

// Every dict.
RecordLine full_record();

// The atom holding every value of component `c`'s kind.
Atom full_atom(size_t c);
Line full_line(size_t c);

}  // namespace kestrune::descr
