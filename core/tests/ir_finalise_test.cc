// Finalisation: pruning of unreachable definitions with renumbering, the size
// bounds at and just past their limits with their exact messages, and the
// unresolved-placeholder rule.
#include <thread>

#include "ir/finalise.h"
#include "ir_support.h"

namespace kestrune::ir {
namespace {

using namespace kestrune::ir::testing;

// Returns an empty string when finalise accepts the schema, and the BuildError message otherwise.
std::string failure_of(std::vector<Definition> defs, Node root) {
  SchemaBuilder b;
  b.definitions() = std::move(defs);
  auto result = finalise(std::move(b), std::move(root));
  if (std::holds_alternative<Schema>(result)) return "";
  return std::get<BuildError>(result).message;
}

// A chain of `depth` nested lists ending in `innermost`.
Node nested_lists(uint64_t depth, Node innermost) {
  Node n = std::move(innermost);
  // The innermost node counts as level 1, so depth d takes d - 1 wraps: nested_lists(128, int_())
  // has depth 128.
  for (uint64_t i = 1; i < depth; ++i) n = list_of(std::move(n));
  return n;
}

// A tuple holding `count - 1` ints: `count` nodes.
Node tuple_with_nodes(uint64_t count) {
  std::vector<Node> items(count - 1, int_());
  return tuple_of(std::move(items));
}

// The expected messages, matched character for character.
std::string m1(uint64_t n) {
  return "schema nesting is too deep: this validator reaches " + std::to_string(n) +
         " levels of nesting, past the limit of 128. A validator this deep comes from building in "
         "an "
         "unbounded loop; checking it would risk a native stack overflow. Express structural "
         "recursion with recursive(...) instead of nesting schemas.";
}
std::string m2(uint64_t n) {
  return "schema holds too many recursive definitions: this validator has " + std::to_string(n) +
         " of them, past the limit of 128. A validator with this many comes from chaining "
         "recursive "
         "schemas in an unbounded loop; rendering or deciding it would risk a native stack "
         "overflow.";
}
std::string m3(uint64_t n) {
  return "schema is too large: this validator spans " + std::to_string(n) +
         " nodes, past the limit of 100000. A schema this large comes from combining a validator "
         "with "
         "itself in an unbounded loop, which doubles its size each step; building it would exhaust "
         "memory.";
}
const std::string kM4 =
    "schema holds an unresolved recursive placeholder: the validator a recursive(...) builder "
    "receives stands for the schema being defined and is only meaningful inside that call. Build "
    "the "
    "schema that uses it inside the builder, and use the validator recursive(...) returns outside.";

// Definitions 0..n-1, each a list of the next, the last a list of int.
std::vector<Definition> definition_chain(uint64_t n) {
  std::vector<Definition> defs;
  // Definition i holds a back edge to i + 1, so back(0) reaches all n definitions.
  for (uint64_t i = 0; i < n; ++i) defs.push_back(list_of(i + 1 < n ? back(i + 1) : int_()));
  return defs;
}

TEST(IrFinalise, BoundsAtTheLimitAndOnePast) {
  struct Case {
    const char* what;
    std::vector<Definition> defs;
    Node root;
    std::string message;  // empty: accepted
  };
  // Worked sums: in "nodes summed", the root tuple (1) plus back(0) (1) plus the inner tuple
  // (50000) plus the definition (50000) gives 100002. In "depth reported before size", 129 list
  // wraps over a tuple of depth 2 give 131, and depth wins over size.
  std::vector<Case> cases{
      {"depth 128", {}, nested_lists(128, int_()), ""},
      {"depth 129", {}, nested_lists(129, int_()), m1(129)},
      {"depth inside a definition", {nested_lists(129, int_())}, back(0), m1(129)},
      {"128 definitions", definition_chain(128), back(0), ""},
      {"129 definitions", definition_chain(129), back(0), m2(129)},
      {"100000 nodes", {}, tuple_with_nodes(100000), ""},
      {"100001 nodes", {}, tuple_with_nodes(100001), m3(100001)},
      {"nodes summed over definitions",
       {tuple_with_nodes(50000)},
       tuple_of({back(0), tuple_with_nodes(50000)}),
       m3(100002)},
      {"depth reported before size", {}, nested_lists(130, tuple_with_nodes(100001)), m1(131)},
      {"definitions reported before size", definition_chain(129),
       tuple_of({back(0), tuple_with_nodes(100000)}), m2(129)},
  };
  // Not const, because defs and root are moved out of each case.
  for (Case& c : cases) {
    EXPECT_EQ(failure_of(std::move(c.defs), std::move(c.root)), c.message) << c.what;
  }
}

TEST(IrFinalise, MeasuresFollowChildrenOnly) {
  Node refinement =
      refine(int_(), {numbered(ConstraintKind::Ge, 0), numbered(ConstraintKind::Le, 1),
                      numbered(ConstraintKind::MultipleOf, 2)});
  // The refinement, int and three constraints make 5 nodes, all constraints sitting one level
  // below the refinement, so the depth is 2.
  EXPECT_EQ(schema_node_count(refinement), 5u);
  EXPECT_EQ(schema_depth(refinement), 2u);
  // A back edge is a leaf for these measures and is not followed into its definition.
  EXPECT_EQ(schema_depth(back(0)), 1u);
  EXPECT_EQ(schema_depth(int_()), 1u);
  Node record = record_of({field("a", list_of(int_()))}, {{str_(), set_of(bytes_())}});
  // The longest path is record, list, int. The count is record, list, int, str, set and bytes.
  EXPECT_EQ(schema_depth(record), 3u);
  EXPECT_EQ(schema_node_count(record), 6u);

  // [v, v] doubling: one shared subtree, counted per occurrence.
  Node v = int_();
  for (int step = 1; step <= 16; ++step) {
    Node both = fixed_list({v, v});
    v = std::move(both);
    // Step s gives 2^(s+1) - 1 occurrences; step 1, [int, int], gives 3.
    EXPECT_EQ(schema_node_count(v), (uint64_t{2} << step) - 1) << step;
  }
  // After 16 doublings, 2^17 - 1 = 131071 nodes, past the 100000 limit.
  EXPECT_EQ(failure_of({}, v), m3(131071));

  // Doubled 60 times: 2^61 - 1 occurrences, 61 distinct nodes. The measures
  // count every occurrence but walk each shared node once.
  for (int step = 17; step <= 60; ++step) {
    Node both = fixed_list({v, v});
    v = std::move(both);
  }
  // 2^61 - 1 still fits in uint64, so the count is exact.
  EXPECT_EQ(schema_node_count(v), (uint64_t{2} << 60) - 1);
  EXPECT_EQ(schema_depth(v), 61u);
  EXPECT_EQ(failure_of({}, v), m3((uint64_t{2} << 60) - 1));
  // 69 list wraps over depth 61 give 130; depth is reported before size.
  EXPECT_EQ(failure_of({}, nested_lists(70, v)), m1(130));
}

TEST(IrFinalise, PrunesUnreachableDefinitionsAndRenumbers) {
  FakeHost host;
  SchemaBuilder b;
  // A pool entry referenced only from definition 0, which gets pruned.
  uint64_t entry = add(b, host.make_str("only in a dropped definition"));
  Node shared_sibling = list_of(join_of({int_(), str_()}));
  // 0 unreachable (and huge), 1 reachable, 2 unreachable, 3 reachable from 1.
  b.definitions() = {tuple_of({tuple_with_nodes(200000), lit(entry), back(2)}),
                     record_of({field("next", back(3))}), list_of(back(0)),
                     join_of({none_(), list_of(back(3))})};
  Node root = tuple_of({back(1), shared_sibling});
  auto result = finalise(std::move(b), root);
  ASSERT_TRUE(std::holds_alternative<Schema>(result));
  const Schema& s = std::get<Schema>(result);
  ASSERT_EQ(s.definitions.size(), 2u);
  EXPECT_TRUE(nodes_equal(s.root, tuple_of({back(0), shared_sibling})));
  // shared_sibling holds no back edge, so finalise keeps the same subtree object instead of
  // copying it.
  EXPECT_TRUE(s.root.prefix()[1].tail().same_as(shared_sibling.tail()));  // untouched: shared
  EXPECT_TRUE(nodes_equal(s.definitions[0], record_of({field("next", back(1))})));
  EXPECT_TRUE(nodes_equal(s.definitions[1], join_of({none_(), list_of(back(1))})));
  EXPECT_EQ(s.pool.size(), 1u);  // the pool is never compacted
}

TEST(IrFinalise, RootThatIsABackEdgeIsRenumberedAndFullyReachableSchemasAreKept) {
  auto result = finalise(SchemaBuilder(), back(0));  // a dangling edge is ignored
  ASSERT_TRUE(std::holds_alternative<Schema>(result));

  SchemaBuilder b;
  b.definitions() = {list_of(int_()), list_of(back(1))};
  // The root reaches only definition 1, which refers to itself; it becomes definition 0 and the
  // root is rewritten to back(0).
  auto pruned = finalise(std::move(b), back(1));
  ASSERT_TRUE(std::holds_alternative<Schema>(pruned));
  const Schema& s = std::get<Schema>(pruned);
  EXPECT_TRUE(nodes_equal(s.root, back(0)));
  ASSERT_EQ(s.definitions.size(), 1u);
  EXPECT_TRUE(nodes_equal(s.definitions[0], list_of(back(0))));

  SchemaBuilder all;
  all.definitions() = {list_of(back(1)), set_of(back(0))};
  all.definitions().push_back(list_of(back(0)));
  const void* identity = all.definitions()[0].tail().identity();
  // All three definitions are reached (the root reaches 0 and 2, and 0 reaches 1), so nothing is
  // renumbered and definition 0 keeps its identity.
  auto whole = finalise(std::move(all), join_of({back(0), back(2)}));
  ASSERT_TRUE(std::holds_alternative<Schema>(whole));
  EXPECT_EQ(std::get<Schema>(whole).definitions[0].tail().identity(), identity);
}

TEST(IrFinalise, PlaceholdersResolveOnlyWhileActiveOnThisThread) {
  uint64_t outer = next_placeholder_id();
  uint64_t inner = next_placeholder_id();
  // Ids increase with each call.
  EXPECT_GT(inner, outer);
  Node uses_outer = list_of(Node::placeholder(outer));
  // Not yet pushed, so this placeholder is unresolved.
  EXPECT_EQ(failure_of({}, uses_outer), kM4);

  push_active_placeholder(outer);
  EXPECT_EQ(failure_of({}, uses_outer), "");
  // A placeholder inside a reachable definition is checked as well.
  EXPECT_EQ(failure_of({record_of({field("p", Node::placeholder(inner))})}, back(0)), kM4);
  push_active_placeholder(inner);
  EXPECT_EQ(failure_of({record_of({field("p", Node::placeholder(inner))})}, back(0)), "");
  std::string elsewhere;
  // Activity is per thread: the other thread sees no active placeholder.
  std::thread other([&] { elsewhere = failure_of({}, uses_outer); });
  other.join();
  EXPECT_EQ(elsewhere, kM4);
  // Pops run in the reverse order of the pushes.
  pop_active_placeholder(inner);
  pop_active_placeholder(outer);
  EXPECT_FALSE(placeholder_active(outer));
  EXPECT_EQ(failure_of({}, uses_outer), kM4);
  // A placeholder only in a dropped definition does not matter.
  EXPECT_EQ(failure_of({uses_outer}, int_()), "");
  // Placeholders fail last: a too-deep schema reports its depth.
  EXPECT_EQ(failure_of({}, nested_lists(129, Node::placeholder(outer))), m1(129));
}

TEST(IrFinalise, FailureReleasesThePool) {
  FakeHost host;
  {
    SchemaBuilder b;
    // Depth 200 fails, and the builder's pool, which holds the host int, goes out of scope with
    // the failed result; host.balanced() then checks the host's count.
    Node root = nested_lists(200, lit(add(b, host.make_int(1))));
    auto result = finalise(std::move(b), root);
    EXPECT_TRUE(std::holds_alternative<BuildError>(result));
  }
  EXPECT_TRUE(host.balanced());
}

TEST(IrFinalise, EachRootKeepsTheDefinitionsItReaches) {
  SchemaBuilder b;
  b.definitions() = {list_of(back(1)), list_of(back(0)), list_of(back(2))};
  // Each root is pruned on its own. back(0) reaches 0 and 1; back(2) reaches only 2, which is
  // renumbered to 0; the tuple reaches 1 and 0.
  auto result = finalise_each(std::move(b), {back(0), back(2), tuple_of({back(1), int_()})});
  ASSERT_TRUE(std::holds_alternative<std::vector<Schema>>(result));
  const auto& schemas = std::get<std::vector<Schema>>(result);
  ASSERT_EQ(schemas.size(), 3u);
  EXPECT_EQ(schemas[0].definitions.size(), 2u);
  EXPECT_TRUE(nodes_equal(schemas[0].root, back(0)));
  ASSERT_EQ(schemas[1].definitions.size(), 1u);  // renumbered
  EXPECT_TRUE(nodes_equal(schemas[1].root, back(0)));
  EXPECT_TRUE(nodes_equal(schemas[1].definitions[0], list_of(back(0))));
  EXPECT_EQ(schemas[2].definitions.size(), 2u);

  SchemaBuilder over;
  over.definitions() = {tuple_with_nodes(60000)};
  // The second root counts 1 + 1 + 50000 for itself plus 60000 for the definition, which gives
  // 110002, so one oversized root refuses the whole call.
  auto refused = finalise_each(std::move(over), {back(0), tuple_of({back(0), tuple_with_nodes(50000)})});
  ASSERT_TRUE(std::holds_alternative<BuildError>(refused));
  EXPECT_EQ(std::get<BuildError>(refused).message, m3(110002));
}

}  // namespace
}  // namespace kestrune::ir
