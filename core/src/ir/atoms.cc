// The quick disjointness test of two atoms: `atoms_disjoint`.
//
// True only when no value belongs to both. Literal sets go to the oracle;
// unions are split; otherwise the built-in kinds of the two sides (read
// through refinements) decide, with bool never disjoint from int, and classes
// judged by the oracle. A non-empty collection is disjoint from a collection
// of the same kind whose elements are disjoint from its own.
#include <vector>

#include "ir/literal_set.h"
#include "ir/atoms.h"

namespace kestrune::ir {

bool literal_set(const Node& n, std::vector<uint64_t>& indices) {
  if (n.is(NodeKind::Literal)) {
    indices.push_back(n.pool_index());
    return true;
  }
  if (!n.is(NodeKind::Union)) return false;
  for (const Node& operand : n.operands()) {
    if (!operand.is(NodeKind::Literal)) return false;
  }
  for (const Node& operand : n.operands()) indices.push_back(operand.pool_index());
  return true;
}

namespace {

constexpr KindCode kBool = 1;
constexpr KindCode kInt = 2;


const Node& through_refinements(const Node& n) {
  const Node* at = &n;
  while (at->is(NodeKind::Refinement)) at = &at->base().get();
  return *at;
}

KindCode kind_code(const Node& n, Oracle& oracle) {
  const Node& base = through_refinements(n);
  switch (base.kind()) {
    case NodeKind::None:
      return 0;
    case NodeKind::Bool:
      return 1;
    case NodeKind::Int:
      return 2;
    case NodeKind::Float:
      return 3;
    case NodeKind::Str:
      return 4;
    case NodeKind::Bytes:
      return 5;
    case NodeKind::Sequence:
      return base.is_tuple() ? 7 : 6;
    case NodeKind::Set:
      return base.is_frozen() ? 9 : 8;
    case NodeKind::Record:
      return 10;
    case NodeKind::Literal: {
      KindCode k = oracle.constant_kind(base.pool_index());
      return k <= 5 ? k : kNoKind;
    }
    default:
      return kNoKind;
  }
}

bool kinds_disjoint(KindCode a, KindCode b) {
  if (a == b) return false;
  bool bool_int = (a == kBool && b == kInt) || (a == kInt && b == kBool);
  return !bool_int;
}

// A known kind on one side and a class on the other: disjoint when the class
// cannot be of that kind. False when the sides are not shaped so.
bool kind_against_class(KindCode kx, const Node& x, KindCode ky, const Node& y, Oracle& oracle) {
  const Node& bx = through_refinements(x);
  const Node& by = through_refinements(y);
  if (kx != kNoKind && by.is(NodeKind::Instance)) {
    return oracle.class_may_be_kind(by.pool_index(), kx) == Tri::No;
  }
  if (ky != kNoKind && bx.is(NodeKind::Instance)) {
    return oracle.class_may_be_kind(bx.pool_index(), ky) == Tri::No;
  }
  return false;
}

bool requires_non_empty(const Node& n) {
  const Node* at = &n;
  while (at->is(NodeKind::Refinement)) {
    for (const Constraint& c : at->constraints()) {
      if (c.kind == ConstraintKind::MinLen && c.number != 0) return true;
    }
    at = &at->base().get();
  }
  return false;
}

// The element of a set, or the tail of a sequence without prefix.
const Node* homogeneous_element(const Node& n) {
  if (n.is(NodeKind::Set)) return &n.element().get();
  if (n.is(NodeKind::Sequence) && n.prefix().empty() && n.tail()) return &n.tail().get();
  return nullptr;
}

}  // namespace

bool atoms_disjoint(const Node& x, const Node& y, Oracle& oracle) {
  if (x.is(NodeKind::Nothing) || y.is(NodeKind::Nothing)) return true;

  std::vector<uint64_t> xs;
  std::vector<uint64_t> ys;
  if (literal_set(x, xs) && literal_set(y, ys)) {
    Tri answer = oracle.literals_disjoint(xs, ys);
    if (answer != Tri::Unknown) return answer == Tri::Yes;
  }

  if (x.is(NodeKind::Union)) {
    for (const Node& operand : x.operands()) {
      if (!atoms_disjoint(operand, y, oracle)) return false;
    }
    return true;
  }
  if (y.is(NodeKind::Literal) && x.is(NodeKind::Literal)) {
    return oracle.constants_differ(x.pool_index(), y.pool_index()) == Tri::Yes;
  }
  if (y.is(NodeKind::Union)) {
    for (const Node& operand : y.operands()) {
      if (!atoms_disjoint(x, operand, oracle)) return false;
    }
    return true;
  }

  KindCode kx = kind_code(x, oracle);
  KindCode ky = kind_code(y, oracle);

  if (requires_non_empty(x) || requires_non_empty(y)) {
    if (kx != kNoKind && ky != kNoKind && kinds_disjoint(kx, ky)) return true;
    if ((kx == kNoKind) != (ky == kNoKind) && kind_against_class(kx, x, ky, y, oracle)) {
      return true;
    }
    const Node* ex = homogeneous_element(through_refinements(x));
    const Node* ey = homogeneous_element(through_refinements(y));
    if (ex != nullptr && ey != nullptr && kx == ky && atoms_disjoint(*ex, *ey, oracle)) {
      return true;
    }
  }

  if (kx != kNoKind && ky != kNoKind) return kinds_disjoint(kx, ky);
  return kind_against_class(kx, x, ky, y, oracle);
}

}  // namespace kestrune::ir
