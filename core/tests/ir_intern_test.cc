// Interning, sharing and reference ownership of the schema core.
#include <thread>

#include "ir/finalise.h"
#include "ir/import.h"
#include "ir_support.h"

namespace kestrune::ir {
namespace {

using namespace kestrune::ir::testing;

// join_of orders its operands before interning, so the two unions given in opposite orders end up
// in one tail allocation; same_as compares allocations, not content.
TEST(IrIntern, EqualContentBuiltTwiceIsOneAllocation) {
  // Two independent bottom-up builds of list[int | str] and of a record.
  Node a = list_of(join_of({int_(), str_()}));
  Node b = list_of(join_of({str_(), int_()}));
  EXPECT_TRUE(a.tail().same_as(b.tail()));
  EXPECT_TRUE(a.tail().get().operands().same_as(b.tail().get().operands()));

  // Fields given in a different order still share one list, so the fields are ordered by name
  // before the list is interned.
  Node r1 = record_of({field("b", int_()), field("a", list_of(str_()), false)});
  Node r2 = record_of({field("a", list_of(str_()), false), field("b", int_())});
  EXPECT_TRUE(r1.fields().same_as(r2.fields()));

  // Content that differs anywhere is a different allocation.
  Node c = list_of(join_of({int_(), bytes_()}));
  EXPECT_FALSE(a.tail().same_as(c.tail()));
  // r3 differs from r1 only in the flag on field a, and that alone is enough for a separate field
  // list.
  Node r3 = record_of({field("b", int_()), field("a", list_of(str_()), true)});
  EXPECT_FALSE(r1.fields().same_as(r3.fields()));
}

// Interning keeps only a weak reference to each array, so content that no handle owns is freed
// while its cache slot stays.
TEST(IrIntern, WeakSlotDoesNotKeepAllocationsAlive) {
  Text name = make_text("only");
  WeakShared<Field> weak;
  {
    std::vector<Field> fields{Field{name, int_(), 1}};
    // intern_fields takes the elements out of the vector it is given, which is why the vector is
    // empty afterwards.
    FieldList list = intern_fields(fields);
    EXPECT_TRUE(fields.empty());
    weak = WeakShared<Field>(list);
    EXPECT_EQ(name.use_count(), 2);  // ours and the field's
  }
  // The cache still holds a weak reference, yet the items are gone.
  EXPECT_EQ(name.use_count(), 1);
  // lock yields an empty handle because the FieldList, the only strong owner, left scope with the
  // block.
  EXPECT_FALSE(weak.lock());

  // The same content interned again is a new, working allocation.
  std::vector<Field> again{Field{name, int_(), 1}};
  // The expired slot must not be handed back; a fresh array is built for the same content and must
  // be usable.
  FieldList list = intern_fields(again);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(*list[0].name, "only");
}

// The empty node list and the single anything-to-anything clause list are the same arrays on every
// thread. The other thread spells its key with Node::anything(true) and still receives the same
// clause list.
TEST(IrIntern, StaticArraysAreProcessWide) {
  std::vector<Node> none;
  NodeList empty = intern_nodes(none);
  std::vector<CatchAllClause> open{{any_(), any_()}};
  ClauseList open_list = intern_clauses(open);

  std::thread other([&] {
    std::vector<Node> none2;
    EXPECT_TRUE(intern_nodes(none2).same_as(empty));
    std::vector<CatchAllClause> open2{{Node::anything(true), any_()}};
    EXPECT_TRUE(intern_clauses(open2).same_as(open_list));
  });
  // The thread captures the outer locals by reference, so it has to be joined while they still
  // exist.
  other.join();
  EXPECT_EQ(open_list.size(), 1u);
}

// Unlike the static arrays above, these results are compared only by content, with nodes_equal and
// node_order, and never with same_as.
TEST(IrIntern, OtherThreadsBuildTheirOwnAllocationsThatStillCompareEqual) {
  Node here = list_of(join_of({int_(), str_()}));
  Node there;
  std::thread other([&] { there = list_of(join_of({int_(), str_()})); });
  other.join();
  EXPECT_TRUE(nodes_equal(here, there));
  EXPECT_EQ(node_order(here, there), Order::Equal);
}

// Reserving 64 forces a heap allocation. Seeing the same data pointer after the round trip shows
// that the pool cleared the buffer and reused its storage.
TEST(IrIntern, ScratchBuffersComeBackEmptyWithTheirCapacity) {
  std::vector<Node> buffer = take_node_buffer();
  buffer.reserve(64);
  buffer.push_back(int_());
  const Node* storage = buffer.data();
  give_back_node_buffer(std::move(buffer));
  std::vector<Node> again = take_node_buffer();
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(again.data(), storage);
  // Returned again so that the pooled buffer stays available to later takers.
  give_back_node_buffer(std::move(again));
}

// The weak handle on the set's element expires only after every copy, move target and assignee
// that shared it has left scope.
TEST(IrIntern, NodeCopiesShareAndReleaseTheirChildren) {
  WeakShared<Node> weak;
  {
    Node original = set_of(tuple_of({int_(), str_()}));
    weak = WeakShared<Node>(original.element());
    Node copy = original;
    Node moved = std::move(copy);
    Node assigned;
    assigned = moved;
    assigned = original;  // self-consistent re-assignment of the same children
    EXPECT_TRUE(assigned.element().same_as(original.element()));
    EXPECT_TRUE(weak.lock());
  }
  EXPECT_FALSE(weak.lock());

  // Assigning a node its own descendant, when it holds the last reference.
  Node outer = set_of(list_of(tuple_of({str_(), bytes_()})));
  // tuple is copied out first, so the expected value survives once outer drops its old children.
  Node tuple = outer.element().get().tail().get();
  // outer holds the only reference to its element, so the assignment has to keep the moved-from
  // child alive until it has been taken. The const_cast is what allows a move out of the child
  // handle.
  outer = std::move(const_cast<Node&>(outer.element().get()));
  EXPECT_TRUE(nodes_equal(outer, list_of(tuple)));
  Node inner = list_of(tuple_of({str_(), bytes_()}));
  // This is the same case by copy: inner's own tail is assigned into inner while inner is its last
  // owner.
  inner = inner.tail().get();
  EXPECT_TRUE(nodes_equal(inner, tuple));
}

TEST(IrPool, EveryHostReferenceIsReleasedExactlyOnce) {
  FakeHost host;
  FakeObject* one = host.make_int(1);
  FakeObject* a = host.make_str("a");
  FakeObject* cls = host.make_class("C");
  {
    SchemaBuilder builder;
    uint64_t i1 = add(builder, one);
    // The second int 1 is a distinct host object with an equal key, so it maps to the existing
    // entry and the pool still retains one only once.
    EXPECT_EQ(add(builder, host.make_int(1)), i1);  // equal key: one entry
    EXPECT_EQ(add(builder, one), i1);
    uint64_t ia = add(builder, a);
    uint64_t ic = add(builder, cls);
    EXPECT_EQ(builder.pool().size(), 3u);
    EXPECT_EQ(one->retained, 1);

    Node root = join_of({lit(i1), lit(ia), inst(ic)});
    auto result = finalise(std::move(builder), root);
    ASSERT_TRUE(std::holds_alternative<Schema>(result));
    Schema schema = std::move(std::get<Schema>(result));
    Schema copy = schema.copy();
    SchemaBuilder seeded = SchemaBuilder::seeded(copy);
    EXPECT_EQ(add(seeded, a), ia);  // the seeded key index finds it
    EXPECT_EQ(host.live_references(), 9);

    SchemaBuilder importer;
    add(importer, host.make_bool(true));
    import_schema(importer, schema);
    // The bool takes index 0 in the importer and the three imported entries follow it, none of
    // them collapsing with it.
    EXPECT_EQ(importer.pool().size(), 4u);
  }
  EXPECT_TRUE(host.balanced());
  // one is retained by the schema, its copy, the seeded builder and the importer, and each of
  // these releases it once, which makes four.
  EXPECT_EQ(one->released, 4);
}

// Keys keep int 1 and bool true apart, merge equal strings and compare classes by identity.
// Indices follow first insertion from 0, so c2 becomes index 4 and the pool holds five entries.
TEST(IrPool, KeysSeparateOneTrueAndOneButNotEqualStrings) {
  FakeHost host;
  SchemaBuilder builder;
  uint64_t one = add(builder, host.make_int(1));
  uint64_t yes = add(builder, host.make_bool(true));
  uint64_t s1 = add(builder, host.make_str("x"));
  uint64_t s2 = add(builder, host.make_str("x"));
  uint64_t c1 = add(builder, host.make_class("C"));
  uint64_t c2 = add(builder, host.make_class("C"));  // identity keys never collapse
  EXPECT_NE(one, yes);
  EXPECT_EQ(s1, s2);
  EXPECT_NE(c1, c2);
  EXPECT_EQ(builder.pool().size(), 5u);
  EXPECT_EQ((std::vector<uint64_t>{one, yes, s1, c1}), (std::vector<uint64_t>{0, 1, 2, 3}));
}

// A refinement reports its base kind, the flag on set_of selects frozenset, and both spellings of
// anything give the same text.
TEST(IrNode, KindTexts) {
  struct Case {
    Node node;
    std::string_view text;
  };
  std::vector<Case> cases{
      {any_(), "anything"},
      {Node::anything(true), "anything"},
      {nothing_(), "nothing"},
      {none_(), "None"},
      {bool_(), "bool"},
      {int_(), "int"},
      {float_(), "float"},
      {str_(), "str"},
      {bytes_(), "bytes"},
      {lit(0), "literal"},
      {list_of(int_()), "list"},
      {tuple_of({int_()}), "tuple"},
      {set_of(int_()), "set"},
      {set_of(int_(), true), "frozenset"},
      {record_of({}), "dict"},
      {join_of({int_(), str_()}), "union"},
      {meet_of({int_(), str_()}), "intersection"},
      {complement(int_()), "complement"},
      {inst(0), "instance"},
      {object_of({}), "object"},
      {refine(refine(tuple_of({}), {numbered(ConstraintKind::MinLen, 1)}),
              {numbered(ConstraintKind::MaxLen, 3)}),
       "tuple"},
      {back(0), "value"},
      {Node::placeholder(7), "recursive value"},
  };
  for (const Case& c : cases) EXPECT_EQ(kind_text(c.node), c.text);
}

}  // namespace
}  // namespace kestrune::ir
