// Structural emptiness and the region summary, over an oracle that answers
// for a table of constants, over the NullOracle, and under a small budget.
#include "decide_support.h"
#include "ir/lattice.h"
#include "ir/oracle.h"
#include "ir/region_mask.h"

namespace kestrune::decide {
namespace {

using namespace kestrune::decide::testing;
using K = ConstraintKind;

// Each row gives the node, the expected region mask and whether that mask is exact; `what` labels
// any failure.
TEST(DecideRegions, SummaryTable) {
  struct Case {
    const char* what;
    Node node;
    RegionMask mask;
    bool exact;
  };
  // Pure region nodes and their boolean combinations expect exact masks; a literal, a constraint,
  // a container or a back edge makes the summary inexact. The complement row expects 127 with the
  // bits of the int-or-str union, 22, cleared.
  std::vector<Case> cases{
      {"anything", any_(), 127, true},
      {"nothing", nothing_(), 0, true},
      {"int holds the bools", int_(), 6, true},
      {"bool", bool_(), 2, true},
      {"union of exact parts", join_of({none_(), str_()}), 17, true},
      {"union with a literal", join_of({lit(0), str_()}), 16, false},
      {"intersection", meet_of({int_(), complement(bool_())}), 4, true},
      {"complement", complement(join_of({int_(), str_()})), 127 & ~22, true},
      {"refinement with constraints", refine(int_(), {bound(K::Ge, 0)}), 0, false},
      {"refinement without constraints",
       Node::refinement(intern_node(float_()), ConstraintList()), 8, true},
      {"list", list_of(int_()), 0, false},
      {"back edge", back(0), 0, false},
  };
  for (const Case& c : cases) {
    RegionSummary summary = region_summary(c.node);
    EXPECT_EQ(summary.mask, c.mask) << c.what;
    EXPECT_EQ(summary.exact, c.exact) << c.what;
  }
}

// Each test gets a fresh TableOracle, whose integer, real and klass calls return uint64 handles
// that the nodes refer to.
class Emptiness : public ::testing::Test {
 protected:
  TableOracle oracle;
};

TEST_F(Emptiness, DecidedCases) {
  uint64_t one = oracle.integer(1), two = oracle.integer(2), three = oracle.integer(3);
  uint64_t five = oracle.integer(5), nan = oracle.real(NAN), half = oracle.real(1.5);
  uint64_t most = oracle.real(1.9);
  uint64_t plain = oracle.klass(true);
  // Under definitions {pair_with_self}, back(0) must be a tuple containing itself, so it has no
  // finite member; under {nested_lists}, None is a member, so that node is not empty.
  Node pair_with_self = tuple_of({int_(), back(0)});
  Node nested_lists = join_of({none_(), list_of(back(0))});
  struct Case {
    const char* what;
    Node node;
    std::vector<Definition> definitions;
    Verdict expected;
  };
  // Proved means the node was shown empty, Refuted that it has a member (the "descriptors" rows
  // name one), and Undecided that neither was shown. For instance, only two bools exist, so three
  // distinct ones are impossible; and no integer x has 1.5 <= x <= 1.9.
  std::vector<Case> cases{
      {"nothing", nothing_(), {}, Verdict::Proved},
      {"anything", any_(), {}, Verdict::Refuted},
      {"int", int_(), {}, Verdict::Refuted},
      {"disjoint regions", meet_of({int_(), str_()}), {}, Verdict::Proved},
      {"bool within int", meet_of({int_(), bool_()}), {}, Verdict::Refuted},
      {"bounds cross", refine(int_(), {bound(K::Gt, five), bound(K::Lt, three)}), {}, Verdict::Proved},
      {"no integer strictly between", refine(int_(), {bound(K::Gt, one), bound(K::Lt, two)}), {},
       Verdict::Proved},
      {"no integer between 1.5 and 1.9", refine(int_(), {bound(K::Ge, half), bound(K::Le, most)}),
       {}, Verdict::Proved},
      {"floats between (descriptors: 1.5)", refine(float_(), {bound(K::Gt, one), bound(K::Lt, two)}),
       {}, Verdict::Refuted},
      {"one integer", refine(int_(), {bound(K::Ge, one), bound(K::Le, one)}), {}, Verdict::Refuted},
      {"equal bounds, one exclusive", refine(float_(), {bound(K::Ge, one), bound(K::Lt, one)}), {},
       Verdict::Proved},
      {"lower bound only", refine(int_(), {bound(K::Gt, five)}), {}, Verdict::Refuted},
      {"lengths cross", refine(str_(), {numbered(K::MinLen, 5), numbered(K::MaxLen, 3)}), {},
       Verdict::Proved},
      {"lengths meet", refine(str_(), {numbered(K::MinLen, 3), numbered(K::MaxLen, 3)}), {},
       Verdict::Refuted},
      {"three distinct bools", refine(set_of(bool_()), {numbered(K::MinLen, 3)}), {},
       Verdict::Proved},
      {"three of three literals", refine(set_of(join_of({lit(one), lit(two), lit(three)})),
                                         {numbered(K::MinLen, 3)}),
       {}, Verdict::Undecided},
      {"two ints", refine(set_of(int_()), {numbered(K::MinLen, 2)}), {}, Verdict::Refuted},
      {"a set of mutable sets is never non-empty",
       refine(set_of(set_of(int_())), {numbered(K::MinLen, 1)}), {}, Verdict::Undecided},
      {"non-empty list of nothing", refine(list_of(nothing_()), {numbered(K::MinLen, 1)}), {},
       Verdict::Proved},
      {"required nothing", record_of({field("a", nothing_())}), {}, Verdict::Proved},
      {"optional nothing", record_of({field("a", nothing_(), false)}), {}, Verdict::Refuted},
      {"tuple position nothing", tuple_of({int_(), nothing_()}), {}, Verdict::Proved},
      {"list of nothing holds []", list_of(nothing_()), {}, Verdict::Refuted},
      {"mandatory self-reference", back(0), {pair_with_self}, Verdict::Proved},
      {"None | list[T]", back(0), {nested_lists}, Verdict::Refuted},
      {"missing definition", back(3), {}, Verdict::Undecided},
      {"NaN literal", lit(nan), {}, Verdict::Proved},
      {"literal", lit(one), {}, Verdict::Refuted},
      {"plain class", inst(plain), {}, Verdict::Refuted},
      {"complement of an exact union", complement(join_of({int_(), str_()})), {}, Verdict::Refuted},
      {"complement of a list (descriptors)", complement(list_of(int_())), {}, Verdict::Refuted},
      {"placeholder", Node::placeholder(7), {}, Verdict::Undecided},
  };
  // c is not const so its definitions can be moved into the Query.
  for (Case& c : cases) {
    Query query(oracle, std::move(c.definitions));
    EXPECT_STREQ(name_of(query.empty(c.node)), name_of(c.expected)) << c.what;
  }
}

TEST_F(Emptiness, IntersectionRules) {
  uint64_t plain = oracle.klass(true);
  uint64_t custom = oracle.klass(false);
  uint64_t zero = oracle.integer(0), ten = oracle.integer(10);
  // Built directly: construction leaves x and not-x apart when x holds a class.
  auto both = [](Node a, Node b) {
    // sort_unique orders and deduplicates the two operands before they are interned into one
    // intersection node.
    std::vector<Node> ops{std::move(a), std::move(b)};
    sort_unique(ops);
    return Node::intersection_of(intern_nodes(ops));
  };
  struct Case {
    const char* what;
    Node node;
    Verdict expected;
  };
  // The plain and custom class rows differ only in the flag passed to oracle.klass, yet expect
  // Proved and Undecided. Bounds that cross give Proved only when one operand fixes a kind (int);
  // on any_ alone they stay Undecided.
  std::vector<Case> cases{
      {"a plain class beside its complement", both(inst(plain), complement(inst(plain))),
       Verdict::Proved},
      {"a custom class beside its complement", both(inst(custom), complement(inst(custom))),
       Verdict::Undecided},
      {"disjoint atoms", both(list_of(int_()), record_of({})), Verdict::Proved},
      {"bounds across operands",
       both(refine(int_(), {bound(K::Ge, ten)}), refine(any_(), {bound(K::Le, zero)})),
       Verdict::Proved},
      {"bounds on values of no known kind",
       both(refine(any_(), {bound(K::Ge, ten)}), refine(any_(), {bound(K::Le, zero)})),
       Verdict::Undecided},
      {"a required key a closed record lacks",
       both(record_of({field("a", int_())}), record_of({field("b", int_(), false)})),
       Verdict::Proved},
      {"a required key whose schemas do not meet",
       both(record_of({field("a", int_())}), record_of({field("a", str_(), false)})),
       Verdict::Proved},
      {"records that agree (descriptors: {a: True})",
       both(record_of({field("a", int_())}), record_of({field("a", bool_(), false)})),
       Verdict::Refuted},
      {"a class with attributes", both(inst(plain), object_of({field("x", int_())})),
       Verdict::Refuted},
      {"a class with an empty attribute", both(inst(plain), object_of({field("x", nothing_())})),
       Verdict::Proved},
  };
  // Each row gets a fresh Query with no definitions.
  for (const Case& c : cases) {
    Query query(oracle);
    EXPECT_STREQ(name_of(query.empty(c.node)), name_of(c.expected)) << c.what;
  }
}

// Each listed node needs an answer about a literal, a class or a bound, which NullOracle declines,
// so it stays Undecided; the final check is Proved because str and int meet in nothing whatever
// the literal is.
TEST(EmptinessUnderTheNullOracle, DeclinedAnswersDecideNothing) {
  NullOracle null;
  std::vector<Node> undecided{lit(0), inst(0), refine(int_(), {bound(K::Gt, 0), bound(K::Lt, 1)}),
                              meet_of({lit(0), lit(1)}), refine(int_(), {bound(K::Ge, 0)})};
  for (const Node& n : undecided) {
    Query query(null);
    EXPECT_EQ(query.empty(n), Verdict::Undecided) << kind_text(n);
  }
  Query query(null);
  EXPECT_EQ(query.empty(meet_of({lit(0), str_(), int_()})), Verdict::Proved);
}

// The same 200-deep tuple is Refuted under the default budget, but a budget of 50 runs out first,
// giving Undecided with nothing remaining.
TEST(EmptinessBudget, ASpentBudgetLeavesItUndecided) {
  TableOracle oracle;
  Node deep = int_();
  for (int i = 0; i < 200; ++i) deep = tuple_of({deep});
  Query generous(oracle);
  EXPECT_EQ(generous.empty(deep), Verdict::Refuted);
  Query poor(oracle, {}, 50);
  EXPECT_EQ(poor.empty(deep), Verdict::Undecided);
  EXPECT_EQ(poor.budget.remaining(), 0u);
}

// A tuple around nothing is empty at every level, yet once nesting passes kMaxDecisionDepth the
// verdict is Undecided instead of Proved.
TEST(EmptinessDepth, NestingBeyondTheDepthLimitIsUndecided) {
  TableOracle oracle;
  Node deep = nothing_();
  for (uint32_t i = 0; i < kMaxDecisionDepth + 10; ++i) deep = tuple_of({deep});
  Query query(oracle);
  EXPECT_EQ(query.empty(deep), Verdict::Undecided);
}

}  // namespace
}  // namespace kestrune::decide
