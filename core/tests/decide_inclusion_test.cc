// Structural inclusion over an oracle that answers for a table of constants:
// the shapes, recursion by coinduction, product decomposition, and that
// declined answers and a spent budget never yield a claim.
#include "decide_support.h"
#include "ir/lattice.h"
#include "ir/oracle.h"

namespace kestrune::decide {
namespace {

using namespace kestrune::decide::testing;
using K = ConstraintKind;

struct Case {
  const char* what;
  Node s;
  Node t;
  Verdict expected;
};

// Builds a sequence with an empty fixed prefix and `element` as its repeated tail, with the first
// flag set; the "list in tuple" case uses it as the tuple counterpart of `list_of`.
Node tuple_tail(Node element) {
  std::vector<Node> none;
  return Node::sequence(true, intern_nodes(none), intern_node(std::move(element)));
}

// Runs every row against the same oracle and definitions. The label is streamed into the failure
// message so a broken row can be found in the table.
void expect_all(Oracle& oracle, const std::vector<Case>& cases,
                const std::vector<Definition>& definitions = {}) {
  for (const Case& c : cases) {
    // A fresh Query for each row, so one row's spent budget or depth never carries into the next.
    Query query(oracle, definitions);
    // Comparing names rather than enum values makes a mismatch print as words; `name_of` reads
    // every verdict other than Proved and Refuted as "undecided".
    EXPECT_STREQ(name_of(query.includes(c.s, c.t)), name_of(c.expected)) << c.what;
  }
}

TEST(Inclusion, ScalarsLiteralsAndRefinements) {
  TableOracle oracle;
  // Pool indices follow call order, since `add` returns the index of the constant it just pushed:
  // zero is 0, one is 1, and so on up to five at 5. Literal and bound nodes carry these indices,
  // not the values.
  uint64_t zero = oracle.integer(0), one = oracle.integer(1), two = oracle.integer(2);
  uint64_t three = oracle.integer(3), four = oracle.integer(4), five = oracle.integer(5);
  // By its label the NaN literal admits no value, so its inclusion in the literal 1 is expected to
  // be Proved.
  uint64_t nan = oracle.real(NAN);
  uint64_t a = oracle.text("a"), b = oracle.text("b");
  // Each Refuted bound row has a value that lies on one side only. For example, 0 satisfies `ge 0`
  // but not `gt 0`, and 2 is a multiple of 2 but not of 4. Bounds over `any_` stay Undecided
  // because the values there have no known kind to compare against.
  expect_all(oracle, {
      {"bool in int", bool_(), int_(), Verdict::Proved},
      {"int in bool", int_(), bool_(), Verdict::Refuted},
      {"int in int | str", int_(), join_of({int_(), str_()}), Verdict::Proved},
      {"int | str in int", join_of({int_(), str_()}), int_(), Verdict::Refuted},
      {"anything in a list", any_(), list_of(int_()), Verdict::Refuted},
      {"nothing in a list", nothing_(), list_of(int_()), Verdict::Proved},
      {"literals within literals", join_of({lit(one), lit(two)}),
       join_of({lit(one), lit(two), lit(three)}), Verdict::Proved},
      {"literal outside literals", lit(four), join_of({lit(one), lit(two), lit(three)}),
       Verdict::Refuted},
      {"NaN literal admits nothing", lit(nan), lit(one), Verdict::Proved},
      {"ge 5 in ge 0", refine(int_(), {bound(K::Ge, five)}), refine(int_(), {bound(K::Ge, zero)}),
       Verdict::Proved},
      {"gt 0 in ge 0", refine(int_(), {bound(K::Gt, zero)}), refine(int_(), {bound(K::Ge, zero)}),
       Verdict::Proved},
      {"ge 0 in gt 0 needs a witness (descriptors: 0)", refine(int_(), {bound(K::Ge, zero)}),
       refine(int_(), {bound(K::Gt, zero)}), Verdict::Refuted},
      {"refinement in its base", refine(int_(), {bound(K::Ge, zero)}), int_(), Verdict::Proved},
      {"refinement outside a region", refine(int_(), {bound(K::Ge, zero)}), str_(),
       Verdict::Refuted},
      {"bounds on text values", refine(str_(), {bound(K::Ge, b)}), refine(str_(), {bound(K::Ge, a)}),
       Verdict::Proved},
      {"min length implied", refine(str_(), {numbered(K::MinLen, 3)}),
       refine(str_(), {numbered(K::MinLen, 2)}), Verdict::Proved},
      {"multiple of 4 in multiple of 2", refine(int_(), {bound(K::MultipleOf, four)}),
       refine(int_(), {bound(K::MultipleOf, two)}), Verdict::Proved},
      {"multiple of 2 in multiple of 4 (descriptors: 2)", refine(int_(), {bound(K::MultipleOf, two)}),
       refine(int_(), {bound(K::MultipleOf, four)}), Verdict::Refuted},
      {"bounds say nothing of values of no known kind", refine(any_(), {bound(K::Ge, five)}),
       refine(any_(), {bound(K::Ge, zero)}), Verdict::Undecided},
      {"an empty list refuses a non-empty refinement", list_of(int_()),
       refine(list_of(int_()), {numbered(K::MinLen, 1)}), Verdict::Refuted},
      {"not int within not bool", complement(int_()), complement(bool_()), Verdict::Proved},
      {"str within not int", str_(), complement(int_()), Verdict::Proved},
      {"list within not a list", list_of(int_()), complement(list_of(int_())), Verdict::Refuted},
      {"complements swap", complement(list_of(int_())), complement(list_of(bool_())),
       Verdict::Proved},
  });
}

TEST(Inclusion, Containers) {
  TableOracle oracle;
  uint64_t a = oracle.text("a");
  // Answers Yes only for the literal "a" against a Str node, and Unknown for everything else; it
  // never answers No. Every other row must therefore be decided without the oracle's membership.
  oracle.membership = [a](const Node& leaf, const Node& schema) {
    bool text = leaf.is(NodeKind::Literal) && leaf.pool_index() == a;
    return text && schema.is(NodeKind::Str) ? Tri::Yes : Tri::Unknown;
  };
  // A record with a required `a: int` and an any-to-any clause, so it accepts keys beyond `a`.
  // That is why the extra-key row against it is Proved while the reverse direction into a closed
  // record is Refuted.
  Node open_clause_record = record_of({field("a", int_())}, {{any_(), any_()}});
  // Tuples of different lengths are Refuted in both directions. The second argument to `set_of`
  // picks the frozen set, so set and frozenset do not include each other. The literal-keyed
  // mapping passes only because the membership hook places "a" in str, matching the str-to-str
  // clause.
  expect_all(oracle, {
      {"list[bool] in list[int]", list_of(bool_()), list_of(int_()), Verdict::Proved},
      {"list[int] in list[bool]", list_of(int_()), list_of(bool_()), Verdict::Refuted},
      {"list in tuple", list_of(int_()), tuple_tail(int_()),
       Verdict::Refuted},
      {"tuple[int, str] in tuple[int]", tuple_of({int_(), str_()}), tuple_of({int_()}),
       Verdict::Refuted},
      {"tuple[int] in tuple[int, str]", tuple_of({int_()}), tuple_of({int_(), str_()}),
       Verdict::Refuted},
      {"fixed list in list", fixed_list({bool_(), int_()}), list_of(int_()), Verdict::Proved},
      {"list in fixed list", list_of(int_()), fixed_list({int_()}), Verdict::Refuted},
      {"list of nothing in the empty list", list_of(nothing_()), fixed_list({}), Verdict::Proved},
      {"set[bool] in set[int]", set_of(bool_()), set_of(int_()), Verdict::Proved},
      {"set[int] in set[bool]", set_of(int_()), set_of(bool_()), Verdict::Refuted},
      {"set in frozenset", set_of(int_()), set_of(int_(), true), Verdict::Refuted},
      // Both hold only the empty set: a list is never an element.
      {"unhashable elements are no witness", set_of(list_of(int_())), set_of(list_of(str_())),
       Verdict::Proved},
      {"narrower field", record_of({field("a", bool_())}), record_of({field("a", int_())}),
       Verdict::Proved},
      {"optional where required", record_of({field("a", int_(), false)}),
       record_of({field("a", int_())}), Verdict::Refuted},
      {"extra key in a closed record", record_of({field("a", int_()), field("b", str_())}),
       record_of({field("a", int_())}), Verdict::Refuted},
      {"extra key in an open record", record_of({field("a", int_()), field("b", str_())}),
       open_clause_record, Verdict::Proved},
      {"open record in closed (descriptors: another key)", open_clause_record,
       record_of({field("a", int_())}), Verdict::Refuted},
      {"mapping in a mapping", mapping(str_(), bool_()), mapping(str_(), int_()), Verdict::Proved},
      {"mapping values against an optional field", mapping(str_(), str_()),
       record_of({field("a", int_(), false)}, {{str_(), str_()}}), Verdict::Refuted},
      {"a literal key elsewhere", mapping(lit(a), str_()), record_of({field("b", int_(), false)}, {{str_(), str_()}}),
       Verdict::Proved},
      {"missing attribute", object_of({field("x", int_())}), object_of({field("y", int_())}),
       Verdict::Refuted},
      {"an optional attribute of any value", object_of({field("x", int_())}),
       object_of({field("x", int_()), field("y", any_(), false)}), Verdict::Proved},
  });
}

TEST(Inclusion, RecursionAndUnions) {
  TableOracle oracle;
  // 0: T = None | list[T]; 1: U = None | int | list[U]; 2: V = list[V];
  // 3: W = list[W] | non-empty str.
  Node non_empty_text = refine(str_(), {numbered(K::MinLen, 1)});
  // Definitions are indexed by position, and `back(i)` names definition i. Here is a trace of T in
  // U: unfolding gives None in U, which holds, and list[T] in list[U], which leads back to T in U,
  // the pair already being asked. U in T fails on int, and T in V fails on None.
  std::vector<Definition> definitions{join_of({none_(), list_of(back(0))}),
                                      join_of({none_(), int_(), list_of(back(1))}),
                                      list_of(back(2)), join_of({list_of(back(3)), non_empty_text})};
  // Union targets of products are split position by position. bool|str × int is covered by
  // bool×int plus str×int. Dropping str×int in favour of str×str leaves a str, int pair that no
  // operand holds, hence Refuted.
  expect_all(oracle,
             {
                 {"T in U", back(0), back(1), Verdict::Proved},
                 {"U in T", back(1), back(0), Verdict::Refuted},
                 {"V in T", back(2), back(0), Verdict::Proved},
                 {"T in V", back(0), back(2), Verdict::Refuted},
                 {"a refinement within a reference to a union holding it", non_empty_text, back(3),
                  Verdict::Proved},
                 {"W unfolded once within W", join_of({list_of(back(3)), non_empty_text}), back(3),
                  Verdict::Proved},
                 {"bool|str pairs split", tuple_of({join_of({bool_(), str_()}), int_()}),
                  join_of({tuple_of({bool_(), int_()}), tuple_of({str_(), int_()})}), Verdict::Proved},
                 {"pairs split across both positions",
                  tuple_of({join_of({bool_(), str_()}), join_of({bool_(), str_()})}),
                  join_of({tuple_of({bool_(), any_()}), tuple_of({str_(), bool_()}),
                           tuple_of({str_(), str_()})}),
                  Verdict::Proved},
                 {"a pair the union misses (descriptors)", tuple_of({join_of({bool_(), str_()}), int_()}),
                  join_of({tuple_of({bool_(), int_()}), tuple_of({str_(), str_()})}),
                  Verdict::Refuted},
                 {"disjoint from every operand", list_of(int_()), join_of({int_(), str_()}),
                  Verdict::Refuted},
             },
             definitions);
}

TEST(Inclusion, ClassesAndLiteralsThroughTheOracle) {
  TableOracle oracle;
  // Pool indices here are plain 0, number_class 1, custom 2, one 3 and zero_point 4. number_class
  // derives kind code 2, the code `constant_kind` gives Int constants.
  uint64_t plain = oracle.klass(true);
  uint64_t number_class = oracle.klass(true, 2);
  // A class built with `plain` false makes the oracle decline `class_info` and answer Unknown to
  // the class queries, so rows involving it can end Undecided.
  uint64_t custom = oracle.klass(false);
  uint64_t one = oracle.integer(1);
  uint64_t zero_point = oracle.real(0.0);
  // Instances are always Unknown. The literal `one` belongs to Int nodes only, and any other
  // literal, which here can only be 0.0, belongs to Float nodes only.
  oracle.membership = [&](const Node& leaf, const Node& schema) {
    if (leaf.is(NodeKind::Instance)) return Tri::Unknown;
    // 1 and 0.0 are members of int and float only.
    NodeKind k = schema.kind();
    if (leaf.pool_index() == one) return k == NodeKind::Int ? Tri::Yes : Tri::No;
    return k == NodeKind::Float ? Tri::Yes : Tri::No;
  };
  // A plain class that derives no kind, met with an object that has an `x: int` attribute.
  // `class_derives_kind` answers No for it, which lets the int row be Refuted. number_class
  // derives int, so the same shape against int stays Undecided.
  Node attributed = meet_of({inst(plain), object_of({field("x", int_())})});
  expect_all(oracle, {
      {"literal in its kind", lit(one), int_(), Verdict::Proved},
      {"literal outside", lit(one), str_(), Verdict::Refuted},
      {"zero admits -0.0 too, a float as well", lit(zero_point), float_(), Verdict::Proved},
      {"a class with attributes is no int", attributed, int_(), Verdict::Refuted},
      {"a class deriving from int", meet_of({inst(number_class), object_of({field("x", int_())})}),
       int_(), Verdict::Undecided},
      {"a custom class", inst(custom), inst(plain), Verdict::Undecided},
      {"not-int holds every str", complement(int_()), inst(number_class), Verdict::Refuted},
  });
}

TEST(InclusionUnderTheNullOracle, DeclinedAnswersNeverProveOrRefute) {
  // This oracle has no table, so `lit(0)` and `inst(0)` here are bare pool indices that no answer
  // describes. Only the identical-literal row is expected to be decided, and it must be decided
  // from the nodes alone.
  NullOracle null;
  expect_all(null, {
      {"two literals", lit(0), lit(1), Verdict::Undecided},
      {"literal in a literal set", lit(2), join_of({lit(0), lit(1)}), Verdict::Undecided},
      {"two classes", inst(0), inst(1), Verdict::Undecided},
      {"bounds", refine(int_(), {bound(K::Ge, 0)}), refine(int_(), {bound(K::Ge, 1)}),
       Verdict::Undecided},
      {"literal against a kind", lit(0), int_(), Verdict::Undecided},
      {"same literal", lit(0), lit(0), Verdict::Proved},
  });
}

TEST(InclusionBudget, DeepSchemasEndUndecided) {
  TableOracle oracle;
  Node s = bool_();
  Node t = int_();
  // Builds 250 levels of `list[X | None]` on each side, with bool at the bottom of s and int at
  // the bottom of t. Inclusion therefore holds, but only by walking every level.
  for (int i = 0; i < 250; ++i) {
    s = list_of(join_of({s, none_()}));
    t = list_of(join_of({t, none_()}));
  }
  Query generous(oracle);
  EXPECT_EQ(generous.includes(s, t), Verdict::Proved);
  // No definitions and a budget of 100 steps, too few for 250 levels. The spent budget must give
  // Undecided rather than either claim.
  Query poor(oracle, {}, 100);
  EXPECT_EQ(poor.includes(s, t), Verdict::Undecided);
}

TEST(InclusionDepth, NestingBeyondTheDepthLimitIsUndecided) {
  TableOracle oracle;
  Node s = bool_();
  Node t = int_();
  // Nests single-element tuples ten levels past `kMaxDecisionDepth`, so the walk has to stop
  // before reaching the bool/int leaves.
  for (uint32_t i = 0; i < kMaxDecisionDepth + 10; ++i) {
    s = tuple_of({s});
    t = tuple_of({t});
  }
  Query query(oracle);
  EXPECT_EQ(query.includes(s, t), Verdict::Undecided);
  // The depth counter must be back at 0 after the early stop, so later queries on the same context
  // start level.
  EXPECT_EQ(query.context.depth, 0u);
}

TEST(InclusionEquivalence, BothDirectionsShareTheBudget) {
  TableOracle oracle;
  Query query(oracle);
  // bool|int and int include each other both ways, so equivalence needs both directions to be
  // Proved.
  EXPECT_EQ(query.equivalent(join_of({bool_(), int_()}), int_()), Verdict::Proved);
  Query second(oracle);
  EXPECT_EQ(second.equivalent(int_(), bool_()), Verdict::Refuted);
  // int in bool is Refuted, so `equivalent` can answer after one direction. The remaining budget
  // is compared with that of a bare `includes(int, bool)` on a fresh Query. Equal counts show that
  // the reverse direction spent nothing and that both directions draw on the one budget.
  uint32_t after_first_direction = second.budget.remaining();
  Query third(oracle);
  third.includes(int_(), bool_());
  EXPECT_EQ(third.budget.remaining(), after_first_direction);
}

}  // namespace
}  // namespace kestrune::decide
