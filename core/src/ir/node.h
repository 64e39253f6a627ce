// Schema terms: the tagged node and its shared children.
//
// A `Node` is a small value: a kind tag, one flag byte, one 64-bit number and
// up to two references to shared immutable arrays (see shared.h). Which words
// are used depends on the kind:
//
//   kind           flag        number            first           second
//   Anything       spelled_any -                 -               -
//   Literal        -           pool index        -               -
//   Sequence       is_tuple    -                 NodeList prefix NodeRef tail (optional)
//   Set            is_frozen   -                 NodeRef element -
//   Record         -           -                 FieldList       ClauseList
//   Union          -           -                 NodeList        -
//   Intersection   -           -                 NodeList        -
//   Complement     -           -                 NodeRef operand -
//   Instance       -           pool index        -               -
//   Object         -           -                 FieldList       -
//   Refinement     -           -                 NodeRef base    ConstraintList
//   BackEdge       -           definition index  -               -
//   Placeholder    -           placeholder id    -               -
//   Container      form        -                 NodeList items  NodeList views
//
// Nodes are copied by value; copying raises the counts of the arrays they
// reference. Construction goes through the `make_*` functions below, which
// take already interned arrays.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ir/constraint_kinds.h"
#include "ir/shared.h"

namespace kestrune::ir {

enum class NodeKind : uint8_t {
  Anything = 0,
  Nothing = 1,
  None = 2,
  Bool = 3,
  Int = 4,
  Float = 5,
  Str = 6,
  Bytes = 7,
  Literal = 8,
  Sequence = 9,
  Set = 10,
  Record = 11,
  Union = 12,
  Intersection = 13,
  Complement = 14,
  Instance = 15,
  Object = 16,
  Refinement = 17,
  BackEdge = 18,
  Placeholder = 19,
  Container = 20,  // see ir/container.h
};

constexpr bool is_scalar_kind(NodeKind k) { return static_cast<uint8_t>(k) <= 7; }

class Node;
struct Field;
struct CatchAllClause;
struct Constraint;

using NodeRef = Shared<Node>;          // exactly one node
using NodeList = Shared<Node>;         // any number of nodes
using FieldList = Shared<Field>;
using ClauseList = Shared<CatchAllClause>;
using ConstraintList = Shared<Constraint>;

// An immutable shared text (field names, pattern texts).
using Text = std::shared_ptr<const std::string>;
Text make_text(std::string_view bytes);

class Node {
 public:
  Node() : kind_(NodeKind::Anything) {}
  Node(const Node& other);
  Node(Node&& other) noexcept;
  Node& operator=(const Node& other);
  Node& operator=(Node&& other) noexcept;
  ~Node() {
    if (first_.header_ != nullptr || second_.header_ != nullptr) drop_words();
  }

  // Constructors, one per kind.
  static Node anything(bool spelled_any = false);
  static Node nothing();
  static Node scalar(NodeKind kind);  // None, Bool, Int, Float, Str, Bytes
  static Node literal(uint64_t pool_index);
  static Node sequence(bool is_tuple, NodeList prefix, NodeRef tail /* may be empty */);
  static Node set(bool is_frozen, NodeRef element);
  static Node record(FieldList fields, ClauseList clauses);  // fields/clauses already ordered
  static Node union_of(NodeList operands);                   // operands already normal
  static Node intersection_of(NodeList operands);            // operands already normal
  static Node complement_of(NodeRef operand);
  static Node instance(uint64_t class_index);
  static Node object(FieldList attributes);  // attributes already ordered
  static Node refinement(NodeRef base, ConstraintList constraints);
  static Node back_edge(uint64_t definition);
  static Node placeholder(uint64_t id);
  static Node container(uint8_t form, NodeList items, NodeList views);  // use make_container

  NodeKind kind() const { return kind_; }
  uint8_t flag() const { return flag_; }
  uint64_t number() const { return number_; }
  bool is(NodeKind k) const { return kind_ == k; }

  // Flag readers by meaning.
  bool spelled_any() const { return flag_ != 0; }
  bool is_tuple() const { return flag_ != 0; }
  bool is_frozen() const { return flag_ != 0; }

  // Payload readers (valid only for the kinds in the table above).
  uint64_t pool_index() const { return number_; }  // Literal, Instance
  uint64_t definition() const { return number_; }  // BackEdge
  uint64_t placeholder_id() const { return number_; }
  const NodeList& prefix() const { return as<Node>(first_); }       // Sequence
  const NodeRef& tail() const { return as<Node>(second_); }         // Sequence (may be empty)
  const NodeRef& element() const { return as<Node>(first_); }       // Set
  const FieldList& fields() const { return as<Field>(first_); }     // Record, Object
  const ClauseList& clauses() const { return as<CatchAllClause>(second_); }  // Record
  const NodeList& operands() const { return as<Node>(first_); }     // Union, Intersection
  const NodeRef& operand() const { return as<Node>(first_); }       // Complement
  const NodeRef& base() const { return as<Node>(first_); }          // Refinement
  const ConstraintList& constraints() const { return as<Constraint>(second_); }  // Refinement
  uint8_t container_form() const { return flag_; }                  // Container
  const NodeList& items() const { return as<Node>(first_); }        // Container
  const NodeList& views() const { return as<Node>(second_); }       // Container

  // Raw words, for shallow comparison and hashing of intern-cache content.
  const void* first_identity() const { return first_.header_; }
  const void* second_identity() const { return second_.header_; }

 private:
  // Every handle type is a `SharedWord` with typed behaviour added; the kind
  // decides which handle type a word is viewed as.
  template <class T>
  static const Shared<T>& as(const detail::SharedWord& word) {
    return static_cast<const Shared<T>&>(word);
  }
  Node(NodeKind kind, uint8_t flag, uint64_t number, detail::SharedHeader* first,
       detail::SharedHeader* second);
  void drop_words();

  NodeKind kind_;
  uint8_t flag_ = 0;
  uint64_t number_ = 0;
  detail::SharedWord first_;
  detail::SharedWord second_;
};

static_assert(sizeof(Shared<Node>) == sizeof(void*));

struct Field {
  Text name;
  Node node;
  uint8_t required = 1;  // 1 required, 0 optional
};

struct CatchAllClause {
  Node key;
  Node value;
};

struct Constraint {
  ConstraintKind kind;
  uint64_t number = 0;  // pool index (Ge..Lt, MultipleOf, Predicate) or length (MinLen, MaxLen)
  Text pattern;         // Regex only
};

// Pushes the node's direct children in enumeration order: prefix then tail;
// the set element; each field's node then each clause's key and value; the
// operands; the complement's operand; each attribute; the refinement's base;
// a container's items.
template <class Sink>
void for_each_child(const Node& node, Sink&& sink) {
  switch (node.kind()) {
    case NodeKind::Sequence:
      for (const Node& n : node.prefix()) sink(n);
      if (node.tail()) sink(node.tail().get());
      break;
    case NodeKind::Set:
      sink(node.element().get());
      break;
    case NodeKind::Record:
      for (const Field& f : node.fields()) sink(f.node);
      for (const CatchAllClause& c : node.clauses()) {
        sink(c.key);
        sink(c.value);
      }
      break;
    case NodeKind::Union:
    case NodeKind::Intersection:
      for (const Node& n : node.operands()) sink(n);
      break;
    case NodeKind::Complement:
      sink(node.operand().get());
      break;
    case NodeKind::Object:
      for (const Field& f : node.fields()) sink(f.node);
      break;
    case NodeKind::Refinement:
      sink(node.base().get());
      break;
    case NodeKind::Container:  // its views hold the same items again
      for (const Node& n : node.items()) sink(n);
      break;
    default:
      break;
  }
}

// The text naming a node's kind in messages ("str", "list", "dict", ...).
// A refinement answers with its base's text.
std::string_view kind_text(const Node& node);

}  // namespace kestrune::ir
