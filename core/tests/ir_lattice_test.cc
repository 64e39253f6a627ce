// The lattice constructors: bounds, flattening, sorting, deduplication,
// double complement, and excluded middle / non-contradiction applied exactly
// to eligible terms.
#include "ir/lattice.h"
#include "ir/middle_law.h"
#include "ir/oracle.h"
#include "ir_support.h"

namespace kestrune::ir {
namespace {

using namespace kestrune::ir::testing;

// Answers yes to every plain_class question about a class atom, as a host
// that vouches its classes would.
class VouchingOracle final : public NullOracle {
 public:
  // Only Instance nodes get Yes. questions counts the calls so that a test can see the oracle was
  // consulted.
  Tri plain_class(const Node& node) override {
    ++questions;
    return node.is(NodeKind::Instance) ? Tri::Yes : Tri::Unknown;
  }
  int questions = 0;
};

// The cases cover the empty operators, unwrapping of a single operand, absorbing and identity
// elements, and duplicate removal; every result must also pass is_normal.
TEST(IrLattice, BoundsAndIdentities) {
  struct Case {
    const char* what;
    Node result;
    Node expected;
  };
  std::vector<Case> cases{
      {"union() is nothing", join_of({}), nothing_()},
      {"intersection() is anything", meet_of({}), any_()},
      {"union(x) is x", join_of({list_of(int_())}), list_of(int_())},
      {"intersection(x) is x", meet_of({list_of(int_())}), list_of(int_())},
      {"union(int, anything)", join_of({int_(), any_(), str_()}), any_()},
      {"intersection(int, nothing)", meet_of({int_(), nothing_(), str_()}), nothing_()},
      {"union(int, nothing)", join_of({int_(), nothing_()}), int_()},
      {"intersection(int, anything)", meet_of({any_(), int_()}), int_()},
      {"union(int, int)", join_of({int_(), int_()}), int_()},
      {"union(nothing, nothing)", join_of({nothing_(), nothing_()}), nothing_()},
      {"intersection(anything, anything)", meet_of({any_(), any_()}), any_()},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(nodes_equal(c.result, c.expected)) << c.what;
    EXPECT_TRUE(is_normal(c.result)) << c.what;
  }
}

TEST(IrLattice, AnythingKeepsItsSpellingOnlyWhenItAbsorbs) {
  // Here anything absorbs the union, so the spelled operand itself becomes the result and keeps
  // its spelling.
  EXPECT_TRUE(join_of({int_(), Node::anything(true)}).spelled_any());
  // Dropped as the identity of a meet: the empty meet is a plain anything.
  EXPECT_FALSE(meet_of({Node::anything(true)}).spelled_any());
  // The complement of nothing builds a new, plain anything rather than a spelled one.
  EXPECT_FALSE(complement(nothing_()).spelled_any());
}

TEST(IrLattice, FlattensSortsAndDeduplicates) {
  Node a = join_of({int_(), str_()});
  Node b = join_of({str_(), int_()});
  EXPECT_TRUE(a.operands().same_as(b.operands()));

  // The inner union is spliced in and the second int dropped. The three survivors are sorted int,
  // str, bytes whatever the input order.
  Node flat = join_of({join_of({str_(), int_()}), bytes_(), int_()});
  ASSERT_TRUE(flat.is(NodeKind::Union));
  ASSERT_EQ(flat.operands().size(), 3u);
  EXPECT_TRUE(flat.operands()[0].is(NodeKind::Int));
  EXPECT_TRUE(flat.operands()[1].is(NodeKind::Str));
  EXPECT_TRUE(flat.operands()[2].is(NodeKind::Bytes));

  // One operator is never distributed over or flattened into the other.
  Node mixed = meet_of({join_of({int_(), str_()}), bytes_()});
  ASSERT_TRUE(mixed.is(NodeKind::Intersection));
  EXPECT_TRUE(mixed.operands()[1].is(NodeKind::Union));
  EXPECT_TRUE(is_normal(mixed));

  // Meaning-dependent folds are left to the decisions.
  EXPECT_EQ(meet_of({int_(), str_()}).operands().size(), 2u);
  EXPECT_EQ(join_of({bool_(), int_()}).operands().size(), 2u);

  // Literals sort by pool index, so first insertion wins the front.
  Node lits = join_of({lit(1), lit(0)});
  EXPECT_EQ(lits.operands()[0].pool_index(), 0u);

  // Many operands (general sort) in scrambled order with duplicates.
  std::vector<Node> many;
  // 37 and 30 share no factor, so i from 0 to 29 hits every residue once and 30 to 59 repeats
  // them. For example, i=1 and i=31 both give 7, which leaves 30 distinct literals.
  for (uint64_t i = 0; i < 60; ++i) many.push_back(lit((i * 37) % 30));
  Node big = join_of(many);
  EXPECT_EQ(big.operands().size(), 30u);
  EXPECT_TRUE(is_normal(big));
}

TEST(IrLattice, Complement) {
  Node x = list_of(join_of({int_(), str_()}));
  Node nx = complement(x);
  ASSERT_TRUE(nx.is(NodeKind::Complement));
  // Complementing a complement unwraps it to the stored operand instead of building x anew.
  Node back_again = complement(nx);
  EXPECT_TRUE(nodes_equal(back_again, x));
  EXPECT_TRUE(back_again.tail().same_as(x.tail()));  // not rebuilt
  EXPECT_TRUE(complement(any_()).is(NodeKind::Nothing));
  EXPECT_TRUE(complement(Node::anything(true)).is(NodeKind::Nothing));
  EXPECT_TRUE(complement(nothing_()).is(NodeKind::Anything));
  // No De Morgan rewriting.
  Node nu = complement(join_of({int_(), str_()}));
  ASSERT_TRUE(nu.is(NodeKind::Complement));
  EXPECT_TRUE(nu.operand().get().is(NodeKind::Union));
}

// A term is eligible when x | not x may fold to anything and x & not x to nothing. Terms are
// ineligible when they reach a class atom (directly or through definition 1), a predicate
// constraint, a placeholder, or a back edge past the two definitions.
TEST(IrLattice, ExcludedMiddleAppliesOnlyToEligibleTerms) {
  std::vector<Definition> defs{list_of(back(0)),                       // 0: plain recursion
                               join_of({inst(0), list_of(back(1))})};  // 1: holds a class
  struct Case {
    const char* what;
    Node x;
    bool folds;
  };
  std::vector<Case> cases{
      {"scalar", int_(), true},
      {"list of a union", list_of(join_of({int_(), str_()})), true},
      {"literal", lit(3), true},
      {"record", record_of({field("a", int_())}, {{str_(), any_()}}), true},
      {"refinement without predicate", refine(int_(), {numbered(ConstraintKind::Ge, 0)}), true},
      {"recursive definition", back(0), true},
      {"predicate refinement", refine(int_(), {numbered(ConstraintKind::Predicate, 0)}), false},
      {"class atom", inst(0), false},
      {"class atom nested deep", list_of(record_of({field("a", set_of(inst(0)))})), false},
      {"class inside a definition", tuple_of({back(1)}), false},
      {"placeholder", list_of(Node::placeholder(1)), false},
      {"dangling back edge", back(2), false},
  };
  for (const Case& c : cases) {
    // bytes is added so that a fold must also absorb an unrelated operand; defs lets the
    // eligibility check follow back edges.
    Node j = join_of({c.x, complement(c.x), bytes_()}, defs);
    Node m = meet_of({complement(c.x), c.x}, defs);
    EXPECT_EQ(j.is(NodeKind::Anything), c.folds) << c.what;
    // The folded anything is never spelled, since it comes from the law rather than from an
    // operand.
    EXPECT_FALSE(j.spelled_any()) << c.what;
    EXPECT_EQ(m.is(NodeKind::Nothing), c.folds) << c.what;
    if (!c.folds) {
      EXPECT_TRUE(is_normal(j)) << c.what;
      // Without a fold, the meet keeps x and its complement as two operands.
      EXPECT_EQ(m.operands().size(), 2u) << c.what;
    }
  }
  // x and the complement of a different term never fold.
  EXPECT_TRUE(join_of({int_(), complement(str_())}).is(NodeKind::Union));
}

TEST(IrLattice, AVouchingOracleMakesClassAtomsEligible) {
  std::vector<Node> operands{inst(0), complement(inst(0))};
  VouchingOracle vouching;
  NullOracle null;
  // The empty third argument supplies no definitions. The class atom is eligible with the vouching
  // oracle and ineligible with the null one.
  EXPECT_TRUE(eligible_for_middle_law(operands, vouching, {}));
  EXPECT_GT(vouching.questions, 0);
  EXPECT_FALSE(eligible_for_middle_law(operands, null, {}));
  // The oracle cannot vouch for a predicate.
  Node pred = refine(inst(0), {numbered(ConstraintKind::Predicate, 1)});
  std::vector<Node> with_predicate{pred, complement(pred)};
  // A predicate blocks eligibility even when the oracle vouches for the class underneath it.
  EXPECT_FALSE(eligible_for_middle_law(with_predicate, vouching, {}));
}

// Each query is tried with index 0, 5 and the largest uint64_t. Every answer is Declined, Unknown
// or kNoKind, and class_info reports its refusal through the out-flag.
TEST(IrOracle, NullOracleDeclinesEverything) {
  NullOracle o;
  Node leaf = lit(0);
  for (uint64_t i : {uint64_t{0}, uint64_t{5}, ~uint64_t{0}}) {
    EXPECT_EQ(o.constant_value(i).tag, LeafValue::Declined);
    EXPECT_EQ(o.literal_value(i).tag, LeafValue::Declined);
    bool declined = false;
    o.class_info(i, &declined);
    EXPECT_TRUE(declined);
    EXPECT_EQ(o.leaf_included(leaf, int_()), Tri::Unknown);
    EXPECT_EQ(o.compare(i, 0), Ordering::Declined);
    std::vector<uint64_t> xs{i};
    EXPECT_EQ(o.literals_disjoint(xs, xs), Tri::Unknown);
    EXPECT_EQ(o.integer_range_empty(i, false, i, true), Tri::Unknown);
    EXPECT_EQ(o.is_multiple(i, i), Tri::Unknown);
    EXPECT_EQ(o.plain_class(inst(i)), Tri::Unknown);
    EXPECT_EQ(o.constant_kind(i), kNoKind);
    EXPECT_EQ(o.class_may_be_kind(i, 2), Tri::Unknown);
    EXPECT_EQ(o.class_derives_kind(i, 2), Tri::Unknown);
    EXPECT_EQ(o.kind_is_subclass(2, i), Tri::Unknown);
    EXPECT_EQ(o.constants_differ(i, i), Tri::Unknown);
  }
}

}  // namespace
}  // namespace kestrune::ir
