// Node equality and the canonical order within one schema: `nodes_equal`,
// `node_order`, `constraints_equal` and `sort_unique`.
//
// Both compare lists positionally: every list whose order carries no meaning
// is stored in canonical order, and equal pool indices name one constant.
// Both short-cut on allocation identity, which interning makes common.
#include "ir/compare.h"

#include <algorithm>
#include <string_view>

namespace kestrune::ir {

namespace {

// Vectors of at most 20 nodes are insertion-sorted in place; longer ones go to std::sort.
constexpr size_t kInsertionSortLimit = 20;

// An absent Text reads as the empty view, so absent and empty names and patterns compare equal and
// sort together.
std::string_view text_of(const Text& text) {
  return text ? std::string_view(*text) : std::string_view();
}

// Uses only `<`, so it serves bools, sizes and pool indices alike; order_of(false, true) is Less.
Order order_of(auto a, auto b) {
  return a < b ? Order::Less : (b < a ? Order::Greater : Order::Equal);
}

// Texts equal by their own `==` skip the byte comparison. Otherwise the views compare
// lexicographically, with a proper prefix sorting first.
Order text_order(const Text& a, const Text& b) {
  if (a == b) return Order::Equal;
  int c = text_of(a).compare(text_of(b));
  return c < 0 ? Order::Less : (c > 0 ? Order::Greater : Order::Equal);
}

// Positional: same count, then each pair must agree on required flag, name text and node. This is
// sound only because field lists are stored in canonical order.
bool fields_equal(const FieldList& a, const FieldList& b) {
  if (a.same_as(b)) return true;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const Field& x = a[i];
    const Field& y = b[i];
    if (x.required != y.required || text_of(x.name) != text_of(y.name) ||
        !nodes_equal(x.node, y.node)) {
      return false;
    }
  }
  return true;
}

bool node_lists_equal(const NodeList& a, const NodeList& b) {
  if (a.same_as(b)) return true;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!nodes_equal(a[i], b[i])) return false;
  }
  return true;
}

// A null ref and a present one are never equal; two present ones compare by node.
bool refs_equal(const NodeRef& a, const NodeRef& b) {
  if (a.same_as(b)) return true;
  if (!a || !b) return false;
  return nodes_equal(a.get(), b.get());
}

// A null ref sorts before any present one, matching refs_equal's treatment of null.
Order refs_order(const NodeRef& a, const NodeRef& b) {
  if (a.same_as(b)) return Order::Equal;
  if (!a) return Order::Less;
  if (!b) return Order::Greater;
  return node_order(a.get(), b.get());
}

// Lexicographic: the first unequal pair decides, else the shorter list sorts first, so [a] is Less
// than [a, b].
Order node_lists_order(const NodeList& a, const NodeList& b) {
  if (a.same_as(b)) return Order::Equal;
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    Order o = node_order(a[i], b[i]);
    if (o != Order::Equal) return o;
  }
  return order_of(a.size(), b.size());
}

// Name decides first, then node, then the required flag. Two fields alike in name and node put the
// optional one (false) first.
Order fields_order(const FieldList& a, const FieldList& b) {
  if (a.same_as(b)) return Order::Equal;
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const Field& x = a[i];
    const Field& y = b[i];
    Order o = text_order(x.name, y.name);
    if (o == Order::Equal) o = node_order(x.node, y.node);
    if (o == Order::Equal) o = order_of(x.required, y.required);
    if (o != Order::Equal) return o;
  }
  return order_of(a.size(), b.size());
}

}  // namespace

// The variant index decides before any payload, so Ge(3) sorts before Le(1) because Ge is 0 and Le
// is 2. Within a variant, patterns compare as texts and every other kind by its number, a pool
// index or a length.
Order constraint_order(const Constraint& a, const Constraint& b) {
  Order o = order_of(static_cast<uint8_t>(a.kind), static_cast<uint8_t>(b.kind));
  if (o != Order::Equal) return o;
  if (constraint_kind(a.kind).payload == ConstraintPayload::Pattern) {
    return text_order(a.pattern, b.pattern);
  }
  return order_of(a.number, b.number);
}

// Numbers are compared as stored, so two constant payloads are equal only when they share a pool
// index.
bool constraints_equal(const Constraint& a, const Constraint& b) {
  if (a.kind != b.kind) return false;
  if (constraint_kind(a.kind).payload == ConstraintPayload::Pattern) {
    return text_of(a.pattern) == text_of(b.pattern);
  }
  return a.number == b.number;
}

bool nodes_equal(const Node& a, const Node& b) {
  if (&a == &b) return true;
  // Different kinds are never equal, which keeps this consistent with node_order sorting by kind
  // first.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case NodeKind::Literal:
    case NodeKind::Instance:
    case NodeKind::BackEdge:
    case NodeKind::Placeholder:
      // For these kinds the single number, a pool index or a definition index, is the whole
      // identity.
      return a.number() == b.number();
    case NodeKind::Sequence:
      return a.flag() == b.flag() && node_lists_equal(a.prefix(), b.prefix()) &&
             refs_equal(a.tail(), b.tail());
    case NodeKind::Set:
      return a.flag() == b.flag() && refs_equal(a.element(), b.element());
    case NodeKind::Container:  // the views follow from the items
      return a.flag() == b.flag() && node_lists_equal(a.items(), b.items());
    case NodeKind::Complement:
      return refs_equal(a.operand(), b.operand());
    // A record also needs its catch-all clauses to match pairwise, key and value, after the
    // fields.
    case NodeKind::Record: {
      if (!fields_equal(a.fields(), b.fields())) return false;
      const ClauseList& x = a.clauses();
      const ClauseList& y = b.clauses();
      if (x.same_as(y)) return true;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!nodes_equal(x[i].key, y[i].key) || !nodes_equal(x[i].value, y[i].value)) return false;
      }
      return true;
    }
    case NodeKind::Object:
      return fields_equal(a.fields(), b.fields());
    case NodeKind::Union:
    case NodeKind::Intersection:
      return node_lists_equal(a.operands(), b.operands());
    case NodeKind::Refinement: {
      if (!refs_equal(a.base(), b.base())) return false;
      const ConstraintList& x = a.constraints();
      const ConstraintList& y = b.constraints();
      if (x.same_as(y)) return true;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!constraints_equal(x[i], y[i])) return false;
      }
      return true;
    }
    default:  // Anything .. Bytes: equal by tag (spelled_any is ignored)
      return true;
  }
}

Order node_order(const Node& a, const Node& b) {
  if (&a == &b) return Order::Equal;
  // Nodes of different kinds sort by the enum value of their kind, before any content is looked
  // at.
  if (a.kind() != b.kind()) {
    return order_of(static_cast<uint8_t>(a.kind()), static_cast<uint8_t>(b.kind()));
  }
  switch (a.kind()) {
    case NodeKind::Literal:
    case NodeKind::Instance:
    case NodeKind::BackEdge:
    case NodeKind::Placeholder:
      return order_of(a.number(), b.number());
    case NodeKind::Sequence: {
      Order o = order_of(a.flag(), b.flag());
      if (o == Order::Equal) o = node_lists_order(a.prefix(), b.prefix());
      return o != Order::Equal ? o : refs_order(a.tail(), b.tail());
    }
    case NodeKind::Set: {
      Order o = order_of(a.flag(), b.flag());
      return o != Order::Equal ? o : refs_order(a.element(), b.element());
    }
    case NodeKind::Container: {
      Order o = order_of(a.flag(), b.flag());
      return o != Order::Equal ? o : node_lists_order(a.items(), b.items());
    }
    case NodeKind::Complement:
      return refs_order(a.operand(), b.operand());
    case NodeKind::Record: {
      Order o = fields_order(a.fields(), b.fields());
      if (o != Order::Equal) return o;
      const ClauseList& x = a.clauses();
      const ClauseList& y = b.clauses();
      if (x.same_as(y)) return Order::Equal;
      size_t n = std::min(x.size(), y.size());
      for (size_t i = 0; i < n; ++i) {
        o = node_order(x[i].key, y[i].key);
        if (o == Order::Equal) o = node_order(x[i].value, y[i].value);
        if (o != Order::Equal) return o;
      }
      return order_of(x.size(), y.size());
    }
    case NodeKind::Object:
      return fields_order(a.fields(), b.fields());
    case NodeKind::Union:
    case NodeKind::Intersection:
      return node_lists_order(a.operands(), b.operands());
    case NodeKind::Refinement: {
      Order o = refs_order(a.base(), b.base());
      if (o != Order::Equal) return o;
      const ConstraintList& x = a.constraints();
      const ConstraintList& y = b.constraints();
      if (x.same_as(y)) return Order::Equal;
      size_t n = std::min(x.size(), y.size());
      for (size_t i = 0; i < n; ++i) {
        o = constraint_order(x[i], y[i]);
        if (o != Order::Equal) return o;
      }
      return order_of(x.size(), y.size());
    }
    // Kinds with no content are Equal here, just as nodes_equal treats them as equal by tag.
    default:
      return Order::Equal;
  }
}

void sort_unique(std::vector<Node>& nodes) {
  auto less = [](const Node& a, const Node& b) { return node_order(a, b) == Order::Less; };
  if (nodes.size() <= kInsertionSortLimit) {
    for (size_t i = 1; i < nodes.size(); ++i) {
      // An element not less than its predecessor is already in place. Otherwise larger elements
      // shift one step right until its slot is found, which keeps equal elements in their original
      // order.
      if (!less(nodes[i], nodes[i - 1])) continue;
      Node moving = std::move(nodes[i]);
      size_t j = i;
      for (; j > 0 && less(moving, nodes[j - 1]); --j) nodes[j] = std::move(nodes[j - 1]);
      nodes[j] = std::move(moving);
    }
  } else {
    std::sort(nodes.begin(), nodes.end(), less);
  }
  // std::unique drops only adjacent duplicates, so the sort must come first, and the order must
  // agree with nodes_equal. For example, [b, a, b] sorts to [a, b, b] and becomes [a, b].
  auto last = std::unique(nodes.begin(), nodes.end(),
                          [](const Node& a, const Node& b) { return nodes_equal(a, b); });
  nodes.erase(last, nodes.end());
}

}  // namespace kestrune::ir
