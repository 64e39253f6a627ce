// Tests of placeholder substitution, the contractiveness test and the
// closing of a fixpoint (ir/recursion.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/compare.h"
#include "ir/finalise.h"
#include "ir/intern.h"
#include "ir/record_make.h"
#include "ir/recursion.h"

namespace kestrune::ir {
namespace {

// Each helper builds a single node directly from its factory, so a test can spell out the exact
// tree it expects.
Node scalar(NodeKind kind) { return Node::scalar(kind); }
Node back(uint64_t d) { return Node::back_edge(d); }
Node hole(uint64_t id) { return Node::placeholder(id); }

// A sequence with an empty prefix whose repeated element is `element`, the form used as the
// guarding constructor in the tests below.
Node list_of(Node element) { return Node::sequence(false, {}, intern_node(std::move(element))); }

// Operands are sorted and deduplicated before the union is built; the union tests rely on operands
// being kept in that order.
Node union_raw(std::vector<Node> operands) {
  sort_unique(operands);
  return Node::union_of(intern_nodes(operands));
}

Node complement_raw(Node operand) { return Node::complement_of(intern_node(std::move(operand))); }

// Wraps `base` in a refinement with one MinLen 1 constraint; the constraint itself does not
// matter, only that a refinement sits over the base.
Node refined(Node base) {
  std::vector<Constraint> constraints{Constraint{ConstraintKind::MinLen, 1, nullptr}};
  return Node::refinement(intern_node(std::move(base)), make_constraints(constraints));
}

// A record with one required field named `name` and no catch-all clauses.
Node record_with(std::string name, Node value) {
  std::vector<Field> fields{Field{make_text(name), std::move(value), 1}};
  std::vector<CatchAllClause> clauses;
  return make_record(fields, clauses);
}

// A result comes back only when something was replaced: a different placeholder id, a back edge
// that happens to carry the same number, or a tree with no placeholder all give an empty optional.
TEST(SubstitutePlaceholder, ReplacesOnlyTheGivenId) {
  std::optional<Node> bare = substitute_placeholder(hole(7), 7, 3);
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(nodes_equal(*bare, back(3)));

  EXPECT_FALSE(substitute_placeholder(hole(8), 7, 3).has_value());
  EXPECT_FALSE(substitute_placeholder(back(7), 7, 3).has_value());
  EXPECT_FALSE(substitute_placeholder(list_of(scalar(NodeKind::Int)), 7, 3).has_value());
}

// Field "a" keeps the very node it had (same first identity), so subtrees without the placeholder
// are reused. Field "b" keeps its name and its required flag of 0 while its list element becomes
// back(0).
TEST(SubstitutePlaceholder, RebuildsOnlyThePathToTheHoleAndKeepsSiblingsShared) {
  Node sibling = list_of(scalar(NodeKind::Str));
  std::vector<Field> fields{Field{make_text("a"), sibling, 1},
                            Field{make_text("b"), list_of(hole(7)), 0}};
  std::vector<CatchAllClause> clauses;
  Node record = make_record(fields, clauses);

  std::optional<Node> changed = substitute_placeholder(record, 7, 0);
  ASSERT_TRUE(changed.has_value());
  const FieldList& out = changed->fields();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].node.first_identity(), sibling.first_identity());
  EXPECT_EQ(*out[1].name, "b");
  EXPECT_EQ(out[1].required, 0);
  EXPECT_TRUE(nodes_equal(out[1].node, list_of(back(0))));
}

TEST(SubstitutePlaceholder, ResortsChangedUnionOperands) {
  // Placeholder sorts after BackEdge, so the substituted operand moves in front
  // of the other placeholder.
  Node u = union_raw({scalar(NodeKind::Int), hole(9), hole(7)});
  // Placeholder 9 becomes back(4). After the operands are re-sorted, the order is Int, back(4),
  // hole(7).
  std::optional<Node> changed = substitute_placeholder(u, 9, 4);
  ASSERT_TRUE(changed.has_value());
  const NodeList& operands = changed->operands();
  ASSERT_EQ(operands.size(), 3u);
  EXPECT_TRUE(nodes_equal(operands[0], scalar(NodeKind::Int)));
  EXPECT_TRUE(nodes_equal(operands[1], back(4)));
  EXPECT_TRUE(nodes_equal(operands[2], hole(7)));
}

// One row of the guard table: the body to test, the other definitions it may reach through back
// edges, and the expected verdict.
struct GuardCase {
  const char* name;
  Node body;
  std::vector<Definition> definitions;
  bool unguarded;
};

// A reference is unguarded when it is reached only through unions, complements or refinements. A
// list, set or record in between guards it. With the third argument true, every row is expected to
// report no unguarded reference.
TEST(HasUnguardedReference, Table) {
  const uint64_t t = 0;  // the definition being closed; never present in `definitions`
  std::vector<GuardCase> cases = {
      {"bare reference", back(t), {}, true},
      {"under a union", union_raw({scalar(NodeKind::Int), back(t)}), {}, true},
      {"under a complement", complement_raw(back(t)), {}, true},
      {"under a refinement", refined(back(t)), {}, true},
      {"under a list", list_of(back(t)), {}, false},
      {"union of a list", union_raw({scalar(NodeKind::None), list_of(back(t))}), {}, false},
      {"under a set", Node::set(true, intern_node(back(t))), {}, false},
      {"under a record", record_with("next", back(t)), {}, false},
      {"no reference", scalar(NodeKind::Int), {}, false},
      {"other placeholder", hole(t), {}, false},
  };
  for (GuardCase& c : cases) {
    // `c.name` labels a failing row.
    EXPECT_EQ(has_unguarded_reference(c.body, t, false, c.definitions), c.unguarded) << c.name;
    EXPECT_FALSE(has_unguarded_reference(c.body, t, true, c.definitions)) << c.name;
  }
}

// Back edges to other definitions are followed by index into `definitions`, but only while no
// constructor has been crossed. A cycle among other definitions must end without a verdict of
// true, and an index past the end is ignored.
TEST(HasUnguardedReference, FollowsOtherDefinitionsOnlyWhenUnguarded) {
  const uint64_t t = 2;
  struct Case {
    const char* name;
    Node body;
    std::vector<Definition> definitions;
    bool unguarded;
  };
  std::vector<Case> cases = {
      {"through an unguarded definition",
       union_raw({scalar(NodeKind::Int), back(1)}),
       {scalar(NodeKind::Str), union_raw({scalar(NodeKind::Str), back(t)})},
       true},
      {"through a guarded definition",
       union_raw({scalar(NodeKind::Int), back(1)}),
       {scalar(NodeKind::Str), list_of(back(t))},
       false},
      {"reference to a definition under a list is not followed",
       list_of(back(1)),
       {scalar(NodeKind::Str), back(t)},
       false},
      {"a loop between other definitions ends",
       back(0),
       {union_raw({scalar(NodeKind::Int), back(1)}), union_raw({scalar(NodeKind::Str), back(0)})},
       false},
      {"a dangling back edge is not followed", back(9), {scalar(NodeKind::Int), scalar(NodeKind::Int)},
       false},
  };
  for (Case& c : cases) {
    // In the first row the body reaches definition 1 through a union, and definition 1 reaches t =
    // 2 through another union, so the reference counts as unguarded.
    EXPECT_EQ(has_unguarded_reference(c.body, t, false, c.definitions), c.unguarded) << c.name;
  }
}

// The body is appended after the one existing definition, so it lands at index 1 and the returned
// node is back(1). Placeholder 5 inside definition 0 is rewritten to that same back(1). The body's
// own back(0) still points at definition 0.
TEST(CloseFixpoint, AppendsTheBodyAndSubstitutesEarlierDefinitions) {
  SchemaBuilder builder;
  // An inner definition that mentions the outer placeholder 5.
  builder.definitions().push_back(list_of(union_raw({back(0), hole(5)})));
  std::variant<Node, BuildError> result =
      close_fixpoint(builder, union_raw({scalar(NodeKind::None), back(0)}), 5,
                     kRecursiveNotContractive);
  ASSERT_TRUE(std::holds_alternative<Node>(result));
  EXPECT_TRUE(nodes_equal(std::get<Node>(result), back(1)));
  ASSERT_EQ(builder.definitions().size(), 2u);
  EXPECT_TRUE(nodes_equal(builder.definitions()[0], list_of(union_raw({back(0), back(1)}))));
  EXPECT_TRUE(nodes_equal(builder.definitions()[1], union_raw({scalar(NodeKind::None), back(0)})));
}

// Each body reaches placeholder 3 with no constructor in between. The error carries whatever
// message the caller passed, and nothing is appended to the definitions.
TEST(CloseFixpoint, RefusesANonContractiveBodyWithTheGivenMessage) {
  struct Case {
    Node body;
    std::string_view message;
  };
  std::vector<Case> cases = {
      {hole(3), kRecursiveNotContractive},
      {union_raw({scalar(NodeKind::Int), hole(3)}), kAliasNotContractive},
      {complement_raw(hole(3)), kRecursiveNotContractive},
  };
  for (Case& c : cases) {
    SchemaBuilder builder;
    std::variant<Node, BuildError> result = close_fixpoint(builder, c.body, 3, c.message);
    ASSERT_TRUE(std::holds_alternative<BuildError>(result));
    EXPECT_EQ(std::get<BuildError>(result).message, c.message);
    EXPECT_TRUE(builder.definitions().empty());
  }
}

TEST(SubstitutePlaceholder, RewritesASharedSubtreeOnce) {
  // [v, v] doubled 60 times over a placeholder: 2^60 occurrences of it, 61
  // distinct nodes. Each occurrence becomes the back edge.
  Node v = hole(7);
  // Each step wraps two copies of `v` in a two-element sequence, doubling the occurrences while
  // adding one distinct node.
  for (int step = 0; step < 60; ++step) {
    std::vector<Node> pair{v, v};
    v = Node::sequence(true, intern_nodes(pair), {});
  }
  // This only finishes if each shared node is rewritten once rather than once per occurrence,
  // since there are 2^60 occurrences.
  std::optional<Node> tied = substitute_placeholder(v, 7, 0);
  ASSERT_TRUE(tied.has_value());
  EXPECT_FALSE(holds_unresolved_placeholder(*tied));
  // 61 = 60 sequence levels plus the back edge at the bottom.
  EXPECT_EQ(schema_depth(*tied), 61u);
  const Node* at = &*tied;
  // Walks down the second element of each sequence and checks that both elements still have the
  // same kind at every level.
  while (at->is(NodeKind::Sequence)) {
    EXPECT_EQ(at->prefix()[0].kind(), at->prefix()[1].kind());
    at = &at->prefix()[1];
  }
  EXPECT_TRUE(nodes_equal(*at, back(0)));
}

// The closed record {"a": a, "b": b}.
Node pair_record(Node a, Node b) {
  // Both fields are required.
  std::vector<Field> fields{Field{make_text("a"), std::move(a), 1},
                            Field{make_text("b"), std::move(b), 1}};
  std::vector<CatchAllClause> clauses;
  return make_record(fields, clauses);
}

// With one definition already present, the two bodies are appended at indices 1 and 2. Every
// placeholder 7 and 8 is rewritten in the new bodies and in definition 0, so bodies that name each
// other are tied in one call.
TEST(CloseFixpoints, TiesBodiesThatNameOneAnotherAtOnce) {
  SchemaBuilder builder;
  builder.definitions().push_back(list_of(hole(7)));  // read while 7 was open
  const uint64_t ids[] = {7, 8};
  std::vector<Node> bodies{list_of(hole(8)), pair_record(hole(7), hole(8))};
  // `ids[k]` is the placeholder for `bodies[k]`.
  auto result = close_fixpoints(builder, std::move(bodies), ids, kRecursiveNotContractive);
  ASSERT_TRUE(std::holds_alternative<std::vector<Node>>(result));
  const auto& edges = std::get<std::vector<Node>>(result);
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_TRUE(nodes_equal(edges[0], back(1)));
  EXPECT_TRUE(nodes_equal(edges[1], back(2)));
  const std::vector<Definition>& defs = builder.definitions();
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_TRUE(nodes_equal(defs[0], list_of(back(1))));
  EXPECT_TRUE(nodes_equal(defs[1], list_of(back(2))));
  EXPECT_TRUE(nodes_equal(defs[2], pair_record(back(1), back(2))));
}

TEST(CloseFixpoints, RefusesAGroupWhoseBodiesReachThemselvesUnguarded) {
  // Each body is guarded alone, but 7 reaches 8 and 8 reaches 7 with no
  // constructor in between.
  SchemaBuilder builder;
  // This pre-existing definition must survive the refusal alone: the size check at the end shows
  // that no body was appended.
  builder.definitions().push_back(scalar(NodeKind::Int));
  const uint64_t ids[] = {7, 8};
  std::vector<Node> bodies{union_raw({scalar(NodeKind::Int), hole(8)}),
                           union_raw({list_of(hole(8)), hole(7)})};
  auto result = close_fixpoints(builder, std::move(bodies), ids, kRecursiveNotContractive);
  ASSERT_TRUE(std::holds_alternative<BuildError>(result));
  EXPECT_EQ(std::get<BuildError>(result).message, kRecursiveNotContractive);
  EXPECT_EQ(builder.definitions().size(), 1u);
}

}  // namespace
}  // namespace kestrune::ir
