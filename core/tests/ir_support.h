// Test support for the schema core: fake host objects behind the host hooks,
// and short builders for terms.
//
// A `FakeHost` installs hooks over heap-allocated `FakeObject`s that count the
// references a pool retains and releases, so a test can check that every
// stored reference is released exactly once (`balanced()`), and whose equality
// and hashing can be made to fail.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ir/compare.h"
#include "ir/intern.h"
#include "ir/lattice.h"
#include "ir/record_make.h"
#include "ir/pool.h"
#include "ir/schema.h"

namespace kestrune::ir::testing {

// Class and Callable fall to identity keys in key_of, while Int, Bool and Str are keyed by value.
enum class FakeType { Int, Bool, Str, Class, Callable };

// The retained and released counters are bumped only by the installed hooks. eq_raises and
// hash_raises make those hooks report failure.
struct FakeObject {
  FakeType type = FakeType::Int;
  int64_t value = 0;
  std::string text;
  bool eq_raises = false;
  bool hash_raises = false;
  int retained = 0;
  int released = 0;
};

class FakeHost {
 public:
  // The hooks are captureless lambdas, so they reach their state only by casting each HostRef back
  // to a FakeObject.
  FakeHost() {
    HostHooks hooks;
    hooks.retain = [](HostRef r) { ++static_cast<FakeObject*>(r)->retained; };
    hooks.release = [](HostRef r) {
      auto* o = static_cast<FakeObject*>(r);
      ++o->released;
      // This flags a release that was never matched by a retain, as soon as it happens.
      EXPECT_LE(o->released, o->retained) << "reference released more often than retained";
    };
    hooks.equal = [](HostRef a, HostRef b) {
      auto* x = static_cast<FakeObject*>(a);
      auto* y = static_cast<FakeObject*>(b);
      // A raising object compares unequal to everything, itself included, whenever the hook is
      // actually called.
      if (x->eq_raises || y->eq_raises) return false;
      return x->type == y->type && x->value == y->value && x->text == y->text;
    };
    // Returning false reports a failed hash. Otherwise the object hash mixes value and text, and
    // the type hash is the enum value plus 1000.
    hooks.hash = [](HostRef r, uint64_t* object_hash, uint64_t* type_hash) {
      auto* o = static_cast<FakeObject*>(r);
      if (o->hash_raises) return false;
      *object_hash = static_cast<uint64_t>(o->value) * 31 + std::hash<std::string>{}(o->text);
      *type_hash = static_cast<uint64_t>(o->type) + 1000;
      return true;
    };
    install_host_hooks(hooks);
  }
  // Installs empty hooks so that a later test does not call into objects this host is about to
  // free.
  ~FakeHost() { install_host_hooks(HostHooks{}); }

  FakeObject* make_int(int64_t v) { return add(FakeType::Int, v, ""); }
  // A bool keeps 0 or 1 in value with its own type, so True and int 1 differ by type in both
  // equality and key kind.
  FakeObject* make_bool(bool v) { return add(FakeType::Bool, v ? 1 : 0, ""); }
  FakeObject* make_str(std::string s) { return add(FakeType::Str, 0, std::move(s)); }
  FakeObject* make_class(std::string name) { return add(FakeType::Class, 0, std::move(name)); }
  FakeObject* make_callable() { return add(FakeType::Callable, 0, ""); }

  // The pool key the extension would compute for the object.
  static PoolKey key_of(const FakeObject* o) {
    PoolKey key;
    switch (o->type) {
      case FakeType::Int:
        key.kind = PoolKeyKind::Int;
        key.number = static_cast<uint64_t>(o->value);
        break;
      case FakeType::Bool:
        key.kind = PoolKeyKind::Bool;
        key.number = static_cast<uint64_t>(o->value);
        break;
      case FakeType::Str:
        key.kind = PoolKeyKind::Str;
        key.bytes = o->text;
        break;
      default:
        key.kind = PoolKeyKind::Identity;
        key.number = reinterpret_cast<uintptr_t>(o);
        break;
    }
    return key;
  }

  // True when every object's retains are matched by as many releases.
  bool balanced() const {
    for (const auto& o : objects_) {
      if (o->retained != o->released) return false;
    }
    return true;
  }
  // Sums retained minus released over all objects, which counts references still held.
  int live_references() const {
    int n = 0;
    for (const auto& o : objects_) n += o->retained - o->released;
    return n;
  }

 private:
  // Each object is held by unique_ptr, so growing the vector never moves it. Returned pointers and
  // Identity keys stay valid for the host's lifetime.
  FakeObject* add(FakeType type, int64_t value, std::string text) {
    auto o = std::make_unique<FakeObject>();
    o->type = type;
    o->value = value;
    o->text = std::move(text);
    objects_.push_back(std::move(o));
    return objects_.back().get();
  }

  std::vector<std::unique_ptr<FakeObject>> objects_;
};

inline uint64_t add(SchemaBuilder& b, FakeObject* o) {
  // Returns the pool index that add_constant gives back for this object, keyed as key_of computes.
  return b.add_constant(o, FakeHost::key_of(o));
}

// Term builders. Composite arguments are interned, as the readers do.
inline Node any_() {
  return Node::anything();
}
inline Node nothing_() {
  return Node::nothing();
}
inline Node none_() {
  return Node::scalar(NodeKind::None);
}
inline Node bool_() {
  return Node::scalar(NodeKind::Bool);
}
inline Node int_() {
  return Node::scalar(NodeKind::Int);
}
inline Node float_() {
  return Node::scalar(NodeKind::Float);
}
inline Node str_() {
  return Node::scalar(NodeKind::Str);
}
inline Node bytes_() {
  return Node::scalar(NodeKind::Bytes);
}
inline Node lit(uint64_t i) {
  return Node::literal(i);
}
inline Node inst(uint64_t i) {
  return Node::instance(i);
}
inline Node back(uint64_t d) {
  return Node::back_edge(d);
}

// An empty prefix with the element as tail gives a list of any length.
inline Node list_of(Node element) {
  std::vector<Node> none;
  return Node::sequence(false, intern_nodes(none), intern_node(std::move(element)));
}
inline Node tuple_of(std::vector<Node> items) {
  return Node::sequence(true, intern_nodes(items), {});
}
// A prefix with no tail gives the fixed-length list form, which is set against tuple_of in the
// ordering and equality tests.
inline Node fixed_list(std::vector<Node> items) {
  return Node::sequence(false, intern_nodes(items), {});
}
inline Node set_of(Node element, bool frozen = false) {
  return Node::set(frozen, intern_node(std::move(element)));
}
// defs is passed straight through to join.
inline Node join_of(std::vector<Node> items, const std::vector<Definition>& defs = {}) {
  return join(std::move(items), defs);
}
inline Node meet_of(std::vector<Node> items, const std::vector<Definition>& defs = {}) {
  return meet(std::move(items), defs);
}
inline Node refine(Node base, std::vector<Constraint> constraints) {
  return Node::refinement(intern_node(std::move(base)), make_constraints(constraints));
}
inline Constraint numbered(ConstraintKind kind, uint64_t number) {
  return Constraint{kind, number, {}};
}
inline Constraint regex(std::string_view pattern) {
  return Constraint{ConstraintKind::Regex, 0, make_text(pattern)};
}
inline Field field(std::string_view name, Node node, bool required = true) {
  // The required flag is stored as the byte 1 or 0.
  return Field{make_text(name), std::move(node), static_cast<uint8_t>(required ? 1 : 0)};
}
inline Node record_of(std::vector<Field> fields, std::vector<CatchAllClause> clauses = {}) {
  return make_record(fields, clauses);
}
inline Node object_of(std::vector<Field> attributes) {
  return make_object(attributes);
}
// A record with no fields and a single key-to-value clause.
inline Node mapping(Node key, Node value) {
  std::vector<Field> none;
  std::vector<CatchAllClause> clauses{{std::move(key), std::move(value)}};
  return make_record(none, clauses);
}

// Checks the lattice normal-form invariants on a term and all its descendants.
inline ::testing::AssertionResult is_normal(const Node& node) {
  // An explicit stack visits the term and every descendant without recursion. Each node is checked
  // when it is popped.
  std::vector<const Node*> stack{&node};
  while (!stack.empty()) {
    const Node* at = stack.back();
    stack.pop_back();
    if (at->is(NodeKind::Union) || at->is(NodeKind::Intersection)) {
      const NodeList& ops = at->operands();
      // A union or intersection with fewer than two operands is not in normal form.
      if (ops.size() < 2) return ::testing::AssertionFailure() << "fewer than two operands";
      for (size_t i = 0; i < ops.size(); ++i) {
        NodeKind k = ops[i].kind();
        // Anything, nothing, or an operand of the same kind nested inside is not allowed in normal
        // form.
        if (k == NodeKind::Anything || k == NodeKind::Nothing || k == at->kind()) {
          return ::testing::AssertionFailure() << "bound or nested operand at " << i;
        }
        // Strictly increasing means the operands are sorted and also free of duplicates.
        if (i > 0 && node_order(ops[i - 1], ops[i]) != Order::Less) {
          return ::testing::AssertionFailure() << "operands not strictly increasing at " << i;
        }
      }
    }
    if (at->is(NodeKind::Complement)) {
      NodeKind k = at->operand().get().kind();
      if (k == NodeKind::Anything || k == NodeKind::Nothing || k == NodeKind::Complement) {
        return ::testing::AssertionFailure() << "complement of a bound or complement";
      }
    }
    // Children are pushed as pointers into the parent, which lives on through the walk because the
    // root is held by the caller.
    for_each_child(*at, [&stack](const Node& child) { stack.push_back(&child); });
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kestrune::ir::testing
