// Schema nodes: construction, copying and dropping of the tagged value, and
// `kind_text`.
//
// A node's two payload words hold raw references to shared arrays. Copying
// only raises counts (the same for every array type); dropping must release
// each word as the array type its kind stores there, so that the right item
// destructors run.
#include "ir/node.h"

#include <utility>

#include "ir/container.h"

namespace kestrune::ir {

// Each call copies the bytes into a new immutable string owned by a shared pointer, so the result
// does not depend on the buffer `bytes` views.
Text make_text(std::string_view bytes) {
  return std::make_shared<const std::string>(bytes);
}

// Takes the two headers as they are, without raising their counts; every factory below passes the
// reference it gave up through release_raw, so ownership moves into the node.
Node::Node(NodeKind kind, uint8_t flag, uint64_t number, detail::SharedHeader* first,
           detail::SharedHeader* second)
    : kind_(kind), flag_(flag), number_(number), first_(first), second_(second) {}

Node::Node(const Node& other)
    : kind_(other.kind_),
      flag_(other.flag_),
      number_(other.number_),
      first_(other.first_.header_),
      second_(other.second_.header_) {
  // Both words are retained through Shared<Node> whatever the kind, because raising a count works
  // the same for every array type; only dropping needs the item type.
  Shared<Node>::retain_raw(first_.header_);
  Shared<Node>::retain_raw(second_.header_);
}

Node::Node(Node&& other) noexcept
    : kind_(other.kind_),
      flag_(other.flag_),
      number_(other.number_),
      first_(std::exchange(other.first_.header_, nullptr)),
      second_(std::exchange(other.second_.header_, nullptr)) {}

// Copying first and then move-assigning means the new references are taken before the old ones are
// released, so assigning from a node that lives inside one of this node's arrays stays valid.
Node& Node::operator=(const Node& other) {
  if (this != &other) {
    Node copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Node& Node::operator=(Node&& other) noexcept {
  if (this != &other) {
    // Our old children are released only after `other` was taken over, since
    // `other` may live inside one of them.
    Node old(std::move(*this));
    // Moving *this into `old` has already cleared both words, so the stores below leak nothing,
    // and `old` releases the previous arrays when the block ends.
    kind_ = other.kind_;
    flag_ = other.flag_;
    number_ = other.number_;
    // Clearing the moved-from words matters because the destructor releases only non-null words,
    // so `other` gives up nothing it no longer owns.
    first_.header_ = std::exchange(other.first_.header_, nullptr);
    second_.header_ = std::exchange(other.second_.header_, nullptr);
  }
  return *this;
}

// Both words are cleared before the release, so the node holds no dangling headers if an item
// destructor reaches it again. The switch must follow the table in node.h: for example, a Record
// releases its first word as fields and its second as clauses, so Field and CatchAllClause
// destructors run.
void Node::drop_words() {
  detail::SharedHeader* first = std::exchange(first_.header_, nullptr);
  detail::SharedHeader* second = std::exchange(second_.header_, nullptr);
  switch (kind_) {
    case NodeKind::Record:
      Shared<Field>::release_raw_ref(first);
      Shared<CatchAllClause>::release_raw_ref(second);
      break;
    case NodeKind::Object:
      Shared<Field>::release_raw_ref(first);
      break;
    case NodeKind::Refinement:
      Shared<Node>::release_raw_ref(first);
      Shared<Constraint>::release_raw_ref(second);
      break;
    // A Sequence's tail and a Container's views are node arrays too; the kinds here that use one
    // word leave the second null.
    default:  // Sequence, Set, Union, Intersection, Complement, Container: node arrays only
      Shared<Node>::release_raw_ref(first);
      Shared<Node>::release_raw_ref(second);
      break;
  }
}

// The flag byte holds spelled_any as 1 or 0, which spelled_any() reads back as non-zero.
Node Node::anything(bool spelled_any) {
  return Node(NodeKind::Anything, spelled_any ? 1 : 0, 0, nullptr, nullptr);
}
Node Node::nothing() {
  return Node(NodeKind::Nothing, 0, 0, nullptr, nullptr);
}
Node Node::scalar(NodeKind kind) {
  return Node(kind, 0, 0, nullptr, nullptr);
}
Node Node::literal(uint64_t pool_index) {
  return Node(NodeKind::Literal, 0, pool_index, nullptr, nullptr);
}
Node Node::sequence(bool is_tuple, NodeList prefix, NodeRef tail) {
  return Node(NodeKind::Sequence, is_tuple ? 1 : 0, 0, prefix.release_raw(), tail.release_raw());
}
Node Node::set(bool is_frozen, NodeRef element) {
  return Node(NodeKind::Set, is_frozen ? 1 : 0, 0, element.release_raw(), nullptr);
}
Node Node::record(FieldList fields, ClauseList clauses) {
  return Node(NodeKind::Record, 0, 0, fields.release_raw(), clauses.release_raw());
}
Node Node::union_of(NodeList operands) {
  return Node(NodeKind::Union, 0, 0, operands.release_raw(), nullptr);
}
Node Node::intersection_of(NodeList operands) {
  return Node(NodeKind::Intersection, 0, 0, operands.release_raw(), nullptr);
}
Node Node::complement_of(NodeRef operand) {
  return Node(NodeKind::Complement, 0, 0, operand.release_raw(), nullptr);
}
Node Node::instance(uint64_t class_index) {
  return Node(NodeKind::Instance, 0, class_index, nullptr, nullptr);
}
Node Node::object(FieldList attributes) {
  return Node(NodeKind::Object, 0, 0, attributes.release_raw(), nullptr);
}
Node Node::refinement(NodeRef base, ConstraintList constraints) {
  return Node(NodeKind::Refinement, 0, 0, base.release_raw(), constraints.release_raw());
}
Node Node::back_edge(uint64_t definition) {
  return Node(NodeKind::BackEdge, 0, definition, nullptr, nullptr);
}
// The form lives in the flag byte, where container_form() and is_tuple() or is_frozen() read the
// same byte.
Node Node::container(uint8_t form, NodeList items, NodeList views) {
  return Node(NodeKind::Container, form, 0, items.release_raw(), views.release_raw());
}
Node Node::placeholder(uint64_t id) {
  return Node(NodeKind::Placeholder, 0, id, nullptr, nullptr);
}

// The loop walks down nested refinements to the first node that is not a refinement or has no
// base, so a refinement of a refinement of Str answers "str".
std::string_view kind_text(const Node& node) {
  const Node* at = &node;
  while (at->is(NodeKind::Refinement) && at->base()) at = &at->base().get();
  switch (at->kind()) {
    case NodeKind::Anything:
      return "anything";
    case NodeKind::Nothing:
      return "nothing";
    case NodeKind::None:
      return "None";
    case NodeKind::Bool:
      return "bool";
    case NodeKind::Int:
      return "int";
    case NodeKind::Float:
      return "float";
    case NodeKind::Str:
      return "str";
    case NodeKind::Bytes:
      return "bytes";
    case NodeKind::Literal:
      return "literal";
    case NodeKind::Sequence:
      return at->is_tuple() ? "tuple" : "list";
    case NodeKind::Set:
      return at->is_frozen() ? "frozenset" : "set";
    case NodeKind::Record:
      return "dict";
    case NodeKind::Union:
      return "union";
    case NodeKind::Intersection:
      return "intersection";
    case NodeKind::Complement:
      return "complement";
    case NodeKind::Instance:
      return "instance";
    case NodeKind::Object:
      return "object";
    case NodeKind::Refinement:
      return "refinement";  // only without a base
    case NodeKind::BackEdge:
      return "value";
    case NodeKind::Placeholder:
      return "recursive value";
    case NodeKind::Container:
      // Container names come from the container module, chosen by the node's form.
      return container_name(form_of(*at));
  }
  // Reached only for a kind value outside the enumerators, since every named kind returns in the
  // switch.
  return "value";
}

}  // namespace kestrune::ir
