// The constraint kinds of a refinement, and the table that says what each one
// is: its marker's name, the metadata attribute it is read from, what it
// carries, which end of an order it limits, the violation it records and what
// a base must offer for it to apply.
//
// Everything about a kind that is data lives in its row; readers, checks,
// renderers, hashes, the schema tree and the decisions take what they need
// from `constraint_kind(kind)`. What is truly a kind's own (how a value is
// tested, how two constraints of the kind compare in a decision) stays code
// in those places, in a switch over the kind. A new kind is a row here, its
// marker class in kestrune/markers.py, and that code.
#pragma once

#include <cstdint>

namespace kestrune::ir {

enum class ConstraintKind : uint8_t {
  Ge = 0,
  Gt = 1,
  Le = 2,
  Lt = 3,
  MinLen = 4,
  MaxLen = 5,
  MultipleOf = 6,
  Predicate = 7,
  Regex = 8,
};

inline constexpr int kConstraintKindCount = 9;

// What a constraint carries in `Constraint::number` / `Constraint::pattern`.
enum class ConstraintPayload : uint8_t {
  Constant,  // a pooled constant the value is compared with (a bound, a divisor)
  Callable,  // a pooled callable the value is passed to
  Length,    // a count held in `number`
  Pattern,   // a pattern text held in `pattern`
};

// Which end of an order (of values or of lengths) a constraint limits.
enum class ConstraintSide : uint8_t { None, Lower, Upper };

struct ConstraintKindRow {
  ConstraintKind kind;
  // The marker class's name: the repr, the schema tree's tag, the exporter's key.
  const char* name;
  // The attribute of the annotated-types metadata protocol it is read from.
  const char* attribute;
  ConstraintPayload payload;
  ConstraintSide side;
  bool strict;  // the limit itself is excluded (Gt, Lt)
  // The violation's code and the expected text before the payload's display
  // ("length >= " then the length).
  const char* code;
  const char* expected;
  // What a base must offer for the constraint to constrain it, in the refusal
  // "... cannot constrain X: X has no <needs>"; empty where every base does.
  const char* needs;
};

// clang-format off
inline constexpr ConstraintKindRow kConstraintKinds[kConstraintKindCount] = {
  {ConstraintKind::Ge, "Ge", "ge", ConstraintPayload::Constant, ConstraintSide::Lower, false,
   "greater_than_equal", ">= ", "order against that bound"},
  {ConstraintKind::Gt, "Gt", "gt", ConstraintPayload::Constant, ConstraintSide::Lower, true,
   "greater_than", "> ", "order against that bound"},
  {ConstraintKind::Le, "Le", "le", ConstraintPayload::Constant, ConstraintSide::Upper, false,
   "less_than_equal", "<= ", "order against that bound"},
  {ConstraintKind::Lt, "Lt", "lt", ConstraintPayload::Constant, ConstraintSide::Upper, true,
   "less_than", "< ", "order against that bound"},
  {ConstraintKind::MinLen, "MinLen", "min_length", ConstraintPayload::Length,
   ConstraintSide::Lower, false, "too_short", "length >= ", "length"},
  {ConstraintKind::MaxLen, "MaxLen", "max_length", ConstraintPayload::Length,
   ConstraintSide::Upper, false, "too_long", "length <= ", "length"},
  {ConstraintKind::MultipleOf, "MultipleOf", "multiple_of", ConstraintPayload::Constant,
   ConstraintSide::None, false, "multiple_of", "a multiple of ", "number for a divisor"},
  {ConstraintKind::Predicate, "Predicate", "func", ConstraintPayload::Callable,
   ConstraintSide::None, false, "predicate_failed", "a passing predicate", ""},
  {ConstraintKind::Regex, "Regex", "pattern", ConstraintPayload::Pattern, ConstraintSide::None,
   false, "string_pattern_mismatch", "a string matching ", "text for a pattern to match"},
};
// clang-format on

constexpr const ConstraintKindRow& constraint_kind(ConstraintKind kind) {
  return kConstraintKinds[static_cast<int>(kind)];
}

constexpr bool rows_in_kind_order() {
  for (int i = 0; i < kConstraintKindCount; ++i) {
    if (static_cast<int>(kConstraintKinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(rows_in_kind_order(), "kConstraintKinds is indexed by ConstraintKind");

// Whether `number` indexes the constant pool (as opposed to holding a length).
constexpr bool constraint_uses_pool(ConstraintKind kind) {
  const ConstraintPayload payload = constraint_kind(kind).payload;
  return payload == ConstraintPayload::Constant || payload == ConstraintPayload::Callable;
}

// The order bounds Ge, Gt, Le, Lt (not the length limits).
constexpr bool is_order_bound(ConstraintKind kind) {
  const ConstraintKindRow& row = constraint_kind(kind);
  return row.payload == ConstraintPayload::Constant && row.side != ConstraintSide::None;
}

constexpr bool is_lower(ConstraintKind kind) {
  return constraint_kind(kind).side == ConstraintSide::Lower;
}

constexpr bool is_strict(ConstraintKind kind) { return constraint_kind(kind).strict; }

}  // namespace kestrune::ir
