// Negation normal form: region masks, the decided join and meet, De Morgan,
// merged refinements, sharing, and the schema-level rewrite.
#include "ir/lattice.h"
#include "ir/negation_normal_form.h"
#include "ir/region_mask.h"

#include "ir_support.h"

namespace kestrune::ir {
namespace {

using namespace kestrune::ir::testing;

// Joins the six scalar kinds except missing; a kind outside them, such as Anything, gives all six.
Node every_scalar_but(NodeKind missing) {
  std::vector<Node> all;
  for (Node n : {none_(), bool_(), int_(), float_(), str_(), bytes_()}) {
    if (!n.is(missing)) all.push_back(n);
  }
  return join_of(all);
}

// Bits read from the cases: None 1, bool 2, int 4, float 8, str 16, bytes 32, and 64 for every
// other value, so anything is 127 and int is 2|4 = 6 because it admits bool. Literals, constrained
// refinements, lists, mappings and back edges have no mask, and one maskless operand leaves the
// whole union maskless.
TEST(IrNegationNormalForm, RegionMasks) {
  struct Case {
    const char* what;
    Node node;
    std::optional<RegionMask> mask;
  };
  std::vector<Case> cases{
      {"anything", any_(), 127},
      {"nothing", nothing_(), 0},
      {"int admits bool", int_(), 6},
      {"bool", bool_(), 2},
      {"union", join_of({none_(), str_(), bytes_()}), 1 | 16 | 32},
      {"intersection", meet_of({int_(), bool_()}), 2},
      {"complement", complement(int_()), 127 & ~6},
      {"refinement without constraints", refine(float_(), {}), 8},
      {"refinement with constraints", refine(float_(), {numbered(ConstraintKind::Ge, 0)}),
       std::nullopt},
      {"literal", lit(0), std::nullopt},
      {"list", list_of(int_()), std::nullopt},
      {"one opaque operand", join_of({int_(), list_of(int_())}), std::nullopt},
      {"complement of opaque", complement(mapping(str_(), int_())), std::nullopt},
      {"back edge", back(0), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(region_mask(c.node), c.mask) << c.what;
}

// nnf folds a meet whose mask is 0 to nothing and a join whose mask is 127 to anything. bool & int
// has mask 2, which is neither, so it stays. In the covered case the complement is 127 & ~63 = 64,
// and with the six scalars (63) that gives 127.
TEST(IrNegationNormalForm, Folds) {
  struct Case {
    const char* what;
    Node input;
    Node expected;
  };
  std::vector<Case> cases{
      {"disjoint kinds meet in nothing", meet_of({int_(), str_()}), nothing_()},
      {"no region in common", meet_of({complement(int_()), bool_()}), nothing_()},
      {"bool and int are not disjoint", meet_of({bool_(), int_()}), meet_of({bool_(), int_()})},
      {"literals are never folded", meet_of({lit(0), lit(1)}), meet_of({lit(0), lit(1)})},
      {"a literal and a scalar are not folded", meet_of({lit(0), str_()}), meet_of({lit(0), str_()})},
      {"regions covered",
       join_of({none_(), bool_(), int_(), float_(), str_(), bytes_(),
                complement(join_of({none_(), int_(), float_(), str_(), bytes_()}))}),
       any_()},
      {"regions covered but for opaque operands", join_of({every_scalar_but(NodeKind::Bytes), lit(0)}),
       join_of({every_scalar_but(NodeKind::Bytes), lit(0)})},
      {"complements of disjoint atoms", join_of({complement(list_of(int_())), complement(set_of(int_()))}),
       any_()},
      {"inner meet of disjoint kinds", complement(meet_of({list_of(int_()), set_of(int_())})), any_()},
      {"De Morgan over a union", complement(join_of({int_(), str_()})),
       meet_of({complement(int_()), complement(str_())})},
      {"De Morgan over an intersection", complement(meet_of({bool_(), int_()})),
       join_of({complement(bool_()), complement(int_())})},
      {"De Morgan folds the negated meet", complement(meet_of({complement(int_()), complement(str_())})),
       join_of({int_(), str_()})},
      {"flattened after rewriting", join_of({complement(meet_of({int_(), lit(0)})), lit(1)}),
       join_of({complement(int_()), complement(lit(0)), lit(1)})},
      {"inside containers", list_of(complement(join_of({int_(), str_()}))),
       list_of(meet_of({complement(int_()), complement(str_())}))},
      {"record fields and clauses",
       record_of({field("a", meet_of({int_(), str_()}))}, {{complement(join_of({int_(), str_()})), int_()}}),
       record_of({field("a", nothing_())}, {{meet_of({complement(int_()), complement(str_())}), int_()}})},
      {"object attributes", object_of({field("a", meet_of({int_(), bytes_()}))}),
       object_of({field("a", nothing_())})},
      {"complement of a back edge stays", complement(back(0)), complement(back(0))},
      {"an operand rewritten to anything absorbs the union",
       join_of({complement(meet_of({int_(), str_()})), list_of(int_())}), any_()},
  };
  // Besides masks, maskless atoms of disjoint kinds such as list and set still fold: their meet is
  // nothing and the union of their complements is anything.
  for (const Case& c : cases) {
    Node result = nnf(c.input);
    EXPECT_TRUE(nodes_equal(result, c.expected)) << c.what;
    EXPECT_TRUE(is_normal(result)) << c.what;
  }
}

// A depth-first walk with an explicit stack visits every child after nnf and checks that no
// complement wraps a union, an intersection or another complement.
TEST(IrNegationNormalForm, ComplementsSitOnlyOnAtoms) {
  Node term = complement(join_of({meet_of({complement(list_of(int_())), str_()}),
                                  complement(join_of({bytes_(), lit(0)})), tuple_of({lit(1)})}));
  Node result = nnf(term);
  std::vector<const Node*> stack{&result};
  while (!stack.empty()) {
    const Node* at = stack.back();
    stack.pop_back();
    if (at->is(NodeKind::Complement)) {
      NodeKind inner = at->operand().get().kind();
      EXPECT_TRUE(inner != NodeKind::Union && inner != NodeKind::Intersection &&
                  inner != NodeKind::Complement);
    }
    for_each_child(*at, [&stack](const Node& child) { stack.push_back(&child); });
  }
  // No fold applies to this term, so negating twice gives it back.
  EXPECT_TRUE(nodes_equal(negate(negate(result)), result));
}

// Constraints from both levels are merged onto int and sorted, with Ge before Lt and regexes by
// pattern. The repeated Lt 3 is kept once, while Ge 0 and Ge 1 both remain.
TEST(IrNegationNormalForm, RefinementsOfRefinementsMerge) {
  Node inner = refine(int_(), {numbered(ConstraintKind::Lt, 3), numbered(ConstraintKind::Ge, 1)});
  Node outer = refine(inner, {numbered(ConstraintKind::Lt, 3), numbered(ConstraintKind::Ge, 0),
                              regex("b"), regex("a")});
  Node result = nnf(outer);
  Node expected = refine(int_(), {numbered(ConstraintKind::Ge, 0), numbered(ConstraintKind::Ge, 1),
                                  numbered(ConstraintKind::Lt, 3), regex("a"), regex("b")});
  EXPECT_TRUE(nodes_equal(result, expected));
  // The base is rewritten first.
  Node folded = nnf(refine(refine(meet_of({int_(), str_()}), {numbered(ConstraintKind::MinLen, 1)}),
                           {numbered(ConstraintKind::MinLen, 1)}));
  // The meet of int and str folds to nothing, and the two equal MinLen 1 constraints merge into
  // one.
  EXPECT_TRUE(nodes_equal(folded, refine(nothing_(), {numbered(ConstraintKind::MinLen, 1)})));
}

TEST(IrNegationNormalForm, NegationOfFormsInNormalForm) {
  // nnf removes a double complement, and negate swaps anything and nothing.
  EXPECT_TRUE(nnf(complement(complement(int_()))).is(NodeKind::Int));
  EXPECT_TRUE(negate(any_()).is(NodeKind::Nothing));
  EXPECT_TRUE(negate(nothing_()).is(NodeKind::Anything));
  EXPECT_TRUE(nodes_equal(negate(complement(list_of(int_()))), list_of(int_())));
  // A union one of whose negated operands is nothing is nothing.
  EXPECT_TRUE(negate(join_of({any_(), int_()})).is(NodeKind::Nothing));
  // De Morgan without a fold: not(int or not-str) is not-int and str.
  EXPECT_TRUE(nodes_equal(negate(join_of({int_(), complement(str_())})),
                          meet_of({complement(int_()), str_()})));
}

// The untouched list keeps its identity in the result, while its sibling, a meet of disjoint
// kinds, becomes nothing.
TEST(IrNegationNormalForm, UntouchedSubtreesStayShared) {
  Node shared = list_of(join_of({int_(), str_()}));
  Node term = tuple_of({shared, meet_of({int_(), str_()})});
  Node result = nnf(term);
  ASSERT_TRUE(result.is(NodeKind::Sequence));
  EXPECT_TRUE(result.prefix()[0].first_identity() == shared.first_identity());
  EXPECT_TRUE(result.prefix()[1].is(NodeKind::Nothing));
}

// Definition 0 loses its str & bytes operand, which folds to nothing and is dropped from the
// union. The pool entry carries over, and the built schema still has three operands, so
// simplify_schema leaves its input unchanged.
TEST(IrNegationNormalForm, SchemaRewritesEveryDefinitionAndBoundsTheResult) {
  FakeHost host;
  {
    SchemaBuilder builder;
    add(builder, host.make_int(1));
    builder.definitions().push_back(join_of({int_(), list_of(back(0)), meet_of({str_(), bytes_()})}));
    std::variant<Schema, BuildError> built = finalise(std::move(builder), set_of(back(0), true));
    ASSERT_TRUE(std::holds_alternative<Schema>(built));
    std::variant<Schema, BuildError> simplified = simplify_schema(std::get<Schema>(built));
    ASSERT_TRUE(std::holds_alternative<Schema>(simplified));
    const Schema& result = std::get<Schema>(simplified);
    EXPECT_EQ(result.pool.size(), 1u);
    EXPECT_TRUE(nodes_equal(result.definitions[0], join_of({int_(), list_of(back(0))})));
    EXPECT_EQ(std::get<Schema>(built).definitions[0].operands().size(), 3u);
  }
  // Every host reference taken by the builder, the schema and the simplified copy has been
  // released once the block ends.
  EXPECT_TRUE(host.balanced());

  // Eight nodes, thirteen once the complement is pushed through the union.
  Node leaf = complement(every_scalar_but(NodeKind::Anything));
  Node term = leaf;
  // Each doubling gives 2n+1 nodes, counted as a tree even though both halves are one node.
  // Thirteen levels give 13×8192 + 8191 = 114687 after the rewrite, but only 8×8192 + 8191 = 73727
  // before it, which finalise accepts.
  for (int i = 0; i < 13; ++i) term = fixed_list({term, term});
  std::variant<Schema, BuildError> built = finalise(SchemaBuilder(), term);
  ASSERT_TRUE(std::holds_alternative<Schema>(built));
  std::variant<Schema, BuildError> simplified = simplify_schema(std::get<Schema>(built));
  ASSERT_TRUE(std::holds_alternative<BuildError>(simplified));
  // rfind with position 0 can only match at the start, so this checks that the message begins with
  // the given text.
  EXPECT_EQ(std::get<BuildError>(simplified).message.rfind("schema is too large: this validator spans 114687 nodes", 0),
            0u);
}

}  // namespace
}  // namespace kestrune::ir
