// Relocation of terms into another numbering, and the import of a finished
// schema into a build.
#include "ir/finalise.h"
#include "ir/import.h"
#include "ir/lattice.h"
#include "ir/relocate.h"
#include "ir_support.h"

namespace kestrune::ir {
namespace {

using namespace kestrune::ir::testing;

TEST(IrRelocate, UntouchedTermsAreReportedUnchanged) {
  std::vector<uint64_t> identity{0, 1, 2};
  // The identity map with offset 0 moves nothing, so relocate returns nullopt to say the term is
  // unchanged.
  RelocationContext same{identity, 0};
  Node big = record_of({field("a", list_of(join_of({lit(0), lit(2), int_()}))),
                        field("b", refine(str_(), {numbered(ConstraintKind::Ge, 1), regex("x")}))},
                       {{str_(), meet_of({inst(1), complement(back(0))})}});
  EXPECT_FALSE(relocate(big, same).has_value());
  // Leaves without numbers never change.
  std::vector<uint64_t> scramble{2, 0, 1};
  // The offset of 5 only affects back edges, so terms without numbered leaves stay unchanged.
  // placeholder(0) is unaffected even though the map has an entry for 0.
  RelocationContext moved{scramble, 5};
  EXPECT_FALSE(relocate(list_of(set_of(join_of({int_(), str_()}))), moved).has_value());
  EXPECT_FALSE(relocate(Node::placeholder(0), moved).has_value());
  // An index beyond the map is left alone.
  EXPECT_FALSE(relocate(lit(7), moved).has_value());
}

TEST(IrRelocate, RebuildsOnlyThePathToAChangedLeaf) {
  Node untouched = list_of(join_of({int_(), str_()}));
  Node clause_value = set_of(bytes_());
  Node original = record_of({field("a", untouched), field("b", tuple_of({int_(), lit(0)})),
                             field("c", refine(float_(), {numbered(ConstraintKind::MinLen, 1)}))},
                            {{str_(), clause_value}});
  // Only index 0 is mapped, and it moves to 4. The lit(0) in field b is the one leaf that changes.
  std::vector<uint64_t> map{4};
  std::optional<Node> moved = relocate(original, RelocationContext{map, 0});
  ASSERT_TRUE(moved.has_value());
  const FieldList& was = original.fields();
  const FieldList& now = moved->fields();
  // The field list on the path to the changed leaf is new. Everything off that path is checked for
  // sharing with same_as.
  EXPECT_FALSE(now.same_as(was));
  EXPECT_TRUE(now[0].node.tail().same_as(was[0].node.tail()));  // sibling subtree shared
  EXPECT_TRUE(now[2].node.base().same_as(was[2].node.base()));
  EXPECT_TRUE(now[2].node.constraints().same_as(was[2].node.constraints()));
  EXPECT_TRUE(moved->clauses().same_as(original.clauses()));  // clause list shared
  EXPECT_EQ(now[1].node.prefix()[1].pool_index(), 4u);
  EXPECT_EQ(now[1].node.prefix()[0].kind(), NodeKind::Int);
  EXPECT_EQ(*now[1].name, "b");
}

TEST(IrRelocate, RemapsEveryNumberedLeaf) {
  std::vector<uint64_t> map{3, 0, 1, 2};
  // Literals and instances are looked up in the map, while back edges are shifted by the offset of
  // 10: back(1) becomes back(11).
  RelocationContext context{map, 10};
  struct Case {
    const char* what;
    Node input;
    Node expected;
  };
  std::vector<Case> cases{
      {"literal", lit(0), lit(3)},
      {"instance", inst(2), inst(1)},
      {"back edge", back(1), back(11)},
      {"constraints",
       refine(int_(), {numbered(ConstraintKind::Ge, 0), numbered(ConstraintKind::Predicate, 3),
                       numbered(ConstraintKind::MaxLen, 0), regex("a")}),
       refine(int_(), {numbered(ConstraintKind::Ge, 3), numbered(ConstraintKind::Predicate, 2),
                       numbered(ConstraintKind::MaxLen, 0), regex("a")})},
      {"complement", complement(back(0)), complement(back(10))},
      {"sequence tail", list_of(lit(1)), list_of(lit(0))},
      {"object", object_of({field("x", inst(3))}), object_of({field("x", inst(2))})},
      {"clause key", mapping(lit(2), int_()), mapping(lit(1), int_())},
  };
  for (const Case& c : cases) {
    std::optional<Node> moved = relocate(c.input, context);
    ASSERT_TRUE(moved.has_value()) << c.what;
    EXPECT_TRUE(nodes_equal(*moved, c.expected)) << c.what;
  }
  // Renumbered operands are re-sorted into canonical order.
  Node u = join_of({lit(0), lit(1), lit(3)});  // 0,1,3 -> 3,0,2
  std::optional<Node> moved = relocate(u, context);
  ASSERT_TRUE(moved.has_value());
  EXPECT_TRUE(is_normal(*moved));
  EXPECT_TRUE(nodes_equal(*moved, join_of({lit(0), lit(2), lit(3)})));
}

// Definition 0 is a literal joined with a list of back(0), and the root is back(0), which makes a
// recursive list whose items are either that literal or another such list.
Schema recursive_list_of_literal(FakeHost& host, int64_t value) {
  SchemaBuilder b;
  uint64_t i = add(b, host.make_int(value));
  b.definitions().push_back(join_of({lit(i), list_of(back(0))}));
  // std::get throws if finalise returned anything other than a Schema.
  auto result = finalise(std::move(b), back(0));
  return std::move(std::get<Schema>(result));
}

TEST(IrImport, ReusesIdenticalDefinitionsAndAppendsOthers) {
  FakeHost host;
  Schema r = recursive_list_of_literal(host, 5);
  Schema other = recursive_list_of_literal(host, 6);
  {
    SchemaBuilder b;
    // Index 0 is now taken, so r's literal lands at index 1 when imported, as the definition on
    // the next checks shows.
    add(b, host.make_str("first"));  // shifts the pool numbering by one
    Node x = import_schema(b, r);
    Node y = import_schema(b, r);
    EXPECT_EQ(b.definitions().size(), 1u);  // union(r, r) holds one definition
    EXPECT_TRUE(nodes_equal(x, back(0)));
    EXPECT_TRUE(nodes_equal(y, back(0)));
    EXPECT_TRUE(nodes_equal(b.definitions()[0], join_of({lit(1), list_of(back(0))})));

    // The literal 6 is appended as pool index 2. The definition goes to position 1, and its back
    // edge is shifted from 0 to 1.
    Node z = import_schema(b, other);
    ASSERT_EQ(b.definitions().size(), 2u);
    EXPECT_TRUE(nodes_equal(z, back(1)));
    EXPECT_TRUE(nodes_equal(b.definitions()[1], join_of({lit(2), list_of(back(1))})));
    // The pool holds "first", 5 and 6. Importing r twice added its literal only once.
    EXPECT_EQ(b.pool().size(), 3u);

    // Importing again finds the second definition at its offset.
    EXPECT_TRUE(nodes_equal(import_schema(b, other), back(1)));
    EXPECT_EQ(b.definitions().size(), 2u);

    // The root joins back(0), back(0) and back(1), with the builder's definitions passed in.
    Node root = join_of({x, y, z}, b.definitions());
    auto result = finalise(std::move(b), root);
    ASSERT_TRUE(std::holds_alternative<Schema>(result));
    EXPECT_EQ(std::get<Schema>(result).definitions.size(), 2u);
  }
  // The builder and result died with the block. Clearing both schemas drops their last pool
  // references, so every retain must now be matched.
  r = Schema();
  other = Schema();
  EXPECT_TRUE(host.balanced());
}

TEST(IrImport, SelfMappingImportSharesTheRoot) {
  FakeHost host;
  SchemaBuilder b;
  // The tree has no back edges and only literal 0. Importing it into an empty builder maps each
  // index to itself, so no leaf changes and the field list stays shared.
  Node tree = record_of({field("a", list_of(lit(add(b, host.make_str("a")))))});
  auto result = finalise(std::move(b), tree);
  Schema s = std::move(std::get<Schema>(result));
  SchemaBuilder fresh;
  Node imported = import_schema(fresh, s);
  EXPECT_TRUE(imported.fields().same_as(s.root.fields()));
}

}  // namespace
}  // namespace kestrune::ir
