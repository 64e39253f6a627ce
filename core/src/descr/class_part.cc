// Class parts: meet, complement and emptiness (see class_part.h).
#include "descr/class_part.h"

#include <algorithm>

namespace kestrune::descr {

using decide::Verdict;

namespace {

bool is_or_descends(const ir::ClassInfo& cls, ir::ClassId ancestor) {
  return cls.id == ancestor ||
         std::find(cls.mro.begin(), cls.mro.end(), ancestor) != cls.mro.end();
}

// Empty when an excluded class is a required class or an ancestor of one.
bool contradicts(const ClassLine& line) {
  for (const ir::ClassInfo& excluded : line.excluded) {
    for (const ir::ClassInfo& required : line.required) {
      if (is_or_descends(required, excluded.id)) return true;
    }
  }
  return false;
}

// Whether every value of component `c`'s kind may be an instance of `cls`:
// `object`, the built-in type of the kind itself (a class right below
// `object` deriving from the kind), or int for the bools.
bool may_hold_whole_kind(const ir::ClassInfo& cls, size_t c) {
  if (cls.mro.empty()) return true;
  if (cls.mro.size() != 1 || cls.kind == ir::kNoKind) return false;
  return cls.kind == kind_of_component(c) ||
         (c == component::kBool && cls.kind == component::kInt);
}

}  // namespace

ClassPart meet_class_parts(const ClassPart& a, const ClassPart& b) {
  if (is_trivial(a) && a.size() == 1) return b;
  if (is_trivial(b) && b.size() == 1) return a;
  ClassPart out;
  for (const ClassLine& x : a) {
    for (const ClassLine& y : b) {
      ClassLine both = x;
      both.required.insert(both.required.end(), y.required.begin(), y.required.end());
      both.excluded.insert(both.excluded.end(), y.excluded.begin(), y.excluded.end());
      if (!contradicts(both)) out.push_back(std::move(both));
    }
  }
  return out;
}

std::optional<ClassPart> complement_class_part(const ClassPart& part) {
  if (part.empty()) return trivial_class_part();
  if (is_trivial(part)) return ClassPart{};
  if (part.size() != 1) return std::nullopt;
  ClassPart out;
  for (const ir::ClassInfo& required : part[0].required) out.push_back(ClassLine{{}, {required}});
  for (const ir::ClassInfo& excluded : part[0].excluded) out.push_back(ClassLine{{excluded}, {}});
  return out;
}

Verdict class_part_verdict(const ClassPart& part, size_t c) {
  bool undecided = false;
  for (const ClassLine& line : part) {
    if (contradicts(line)) continue;
    bool excludes_whole_kind = std::any_of(
        line.excluded.begin(), line.excluded.end(),
        [&](const ir::ClassInfo& e) { return may_hold_whole_kind(e, c); });
    if (excludes_whole_kind) {
      undecided = true;
      continue;
    }
    if (line.required.empty()) return Verdict::Refuted;
    if (line.required.size() == 1 && line.required[0].kind == kind_of_component(c)) {
      return Verdict::Refuted;
    }
    undecided = true;
  }
  return undecided ? Verdict::Undecided : Verdict::Proved;
}

}  // namespace kestrune::descr
