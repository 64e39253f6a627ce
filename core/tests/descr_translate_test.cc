// Translation of schema terms into descriptors, and the component algebra
// on them: which components a node populates, what fails to translate, how
// recursion reads in each polarity, and the differences the fallback
// decides.
#include <gtest/gtest.h>

#include "decide_support.h"
#include "descr/component_algebra.h"
#include "descr/emptiness.h"
#include "descr/operation_budget.h"
#include "descr/translate.h"
#include "ir/oracle.h"

namespace kestrune::descr {
namespace {

using decide::Verdict;
using decide::testing::bound;
using decide::testing::name_of;
using decide::testing::TableOracle;
using namespace ir::testing;
using K = ir::ConstraintKind;

// Local name for the regex constraint builder, so that cases read as pattern("...").
ir::Constraint pattern(std::string_view text) { return ir::testing::regex(text); }

// Carries the translation outcome: d is empty when the node could not be translated, and
// approximate is a bitmask with one bit per component (1u << component::kX) that marks the
// components whose content the translation only approximates.
struct Translated {
  std::optional<Descriptor> d;
  uint32_t approximate = 0;
};

// Runs translate with no definitions and positive polarity unless told otherwise, and keeps only
// the descriptor and the approximation mask; defs are the targets of any back(i) edge in node.
Translated translated(const ir::Node& node, ir::Oracle& oracle,
                      const std::vector<ir::Definition>& defs = {},
                      Polarity polarity = Polarity::Positive) {
  Translation t = translate(node, oracle, defs, polarity);
  return {std::move(t.descriptor), t.approximate};
}

// "e" empty, "i" inhabited, "u" undecided, per component 0..11.
std::string verdicts(const Descriptor& d) {
  // A fresh budget scope per call: the nesting test below shows a scope restores the outer count
  // when it closes, so reading verdicts never drains a caller's budget.
  OperationBudgetScope operations;
  std::string out;
  for (size_t c = 0; c < kComponents; ++c) {
    // Proved means the component is empty and Refuted means it is inhabited; c runs in the same
    // order as the legend in the first test, so the string index is the component index.
    Verdict v = component_verdict(d.components[c], c);
    out += v == Verdict::Proved ? 'e' : v == Verdict::Refuted ? 'i' : 'u';
  }
  return out;
}

// Emptiness of a minus b.
Verdict difference(const Descriptor& a, const Descriptor& b) {
  OperationBudgetScope operations;
  // The difference is computed as a intersected with the complement of b. intersect yields nullopt
  // when it cannot finish, for example with the budget spent as in the last test, and that maps to
  // Undecided rather than to either answer.
  std::optional<Descriptor> rest = intersect(a, complement(b));
  if (!rest) return Verdict::Undecided;
  return descriptor_verdict(*rest);
}

TEST(DescriptorTranslation, ComponentsPopulatedByEachKind) {
  TableOracle oracle;
  uint64_t one = oracle.integer(1);
  // The bool constant True, used below as Literal[True].
  uint64_t yes = oracle.add({decide::testing::Constant::Bool, 1, "", true, ir::kNoKind});
  uint64_t zero = oracle.integer(0);
  // The second argument is a kind code; the expected rows treat this class like int, with int
  // inhabited and bool left undecided.
  uint64_t int_class = oracle.klass(true, 2);
  uint64_t plain = oracle.klass(true);
  struct Case {
    const char* name;
    ir::Node node;
    // One letter per component, in the legend's order, in the e/i/u alphabet of verdicts().
    const char* components;  //   None bool int float str bytes list tuple set frozenset dict other
  };
  const Case cases[] = {
      {"anything", any_(), "iiiiiiiiiiii"},
      {"nothing", nothing_(), "eeeeeeeeeeee"},
      {"int holds the bools", int_(), "eiieeeeeeeee"},
      {"0 <= int <= 1 keeps False and True", refine(int_(), {bound(K::Ge, zero), bound(K::Le, one)}),
       "eiieeeeeeeee"},
      {"int >= 1 keeps True only", refine(bool_(), {bound(K::Ge, one)}), "eieeeeeeeeee"},
      {"Literal[1] is no bool", lit(one), "eeieeeeeeeee"},
      {"Literal[True]", lit(yes), "eieeeeeeeeee"},
      {"a pattern admits no bytes", refine(join_of({str_(), bytes_()}), {pattern("a")}), "eeeeieeeeeee"},
      {"an int class", inst(int_class), "euieeeeeeeee"},
      {"a class without a built-in base", inst(plain), "uuuuuuuuuuui"},
      {"list and tuple", join_of({list_of(int_()), tuple_of({str_()})}), "eeeeeeiieeee"},
      {"set and frozenset", join_of({set_of(int_()), set_of(int_(), true)}), "eeeeeeeeiiee"},
      {"a record", record_of({field("a", int_())}), "eeeeeeeeeeie"},
  };
  // ASSERT stops at the first case that fails to translate, because verdicts() would otherwise
  // dereference an empty optional.
  for (const Case& c : cases) {
    Translated t = translated(c.node, oracle);
    ASSERT_TRUE(t.d) << c.name;
    EXPECT_EQ(verdicts(*t.d), c.components) << c.name;
  }
  // The literal's members are of exactly its type: the translation says so.
  // Only the literal's own component is approximate, or its container's.
  EXPECT_EQ(translated(lit(one), oracle).approximate, 1u << component::kInt);
  EXPECT_EQ(translated(lit(yes), oracle).approximate, 0u);
  EXPECT_EQ(translated(join_of({tuple_of({lit(one)}), str_()}), oracle).approximate,
            1u << component::kTuple);
  // In negative polarity the approximated literal reads as nothing: every component comes out
  // empty, so an under-approximation admits no value it cannot vouch for.
  EXPECT_EQ(verdicts(*translated(lit(one), oracle, {}, Polarity::Negative).d), "eeeeeeeeeeee");
}

TEST(DescriptorTranslation, FailuresAndLimits) {
  TableOracle oracle;
  uint64_t one = oracle.integer(1);
  uint64_t d4096 = oracle.integer(4096);
  uint64_t d5000 = oracle.integer(5000);
  uint64_t half = oracle.real(0.5);
  uint64_t custom = oracle.klass(false);
  uint64_t plain = oracle.klass(true);
  uint64_t int_class = oracle.klass(true, 2);
  ir::Node deep = refine(int_(), {bound(K::Ge, one)});
  // Starting from the refinement over int, four list wraps give six levels. shallow has three
  // lists, or five levels, so the nesting limit lies between these two cases.
  for (int i = 0; i < 4; ++i) deep = list_of(deep);  // six levels: 4 lists, refinement, int
  // Five levels deep; expected to translate.
  ir::Node shallow = list_of(list_of(list_of(refine(int_(), {bound(K::Ge, one)}))));
  struct Case {
    const char* name;
    ir::Node node;
    bool translates;
  };
  // Each case checks only whether a descriptor is produced, not what it contains. The two
  // MultipleOf cases place the divisor limit between 4096 and 5000.
  const Case cases[] = {
      {"lengths of a dict", refine(record_of({}, {{str_(), int_()}}), {numbered(K::MinLen, 1)}), false},
      {"a predicate", refine(int_(), {numbered(K::Predicate, one)}), false},
      {"MultipleOf(4096)", refine(int_(), {numbered(K::MultipleOf, d4096)}), true},
      {"MultipleOf(5000)", refine(int_(), {numbered(K::MultipleOf, d5000)}), false},
      {"a float divisor", refine(int_(), {numbered(K::MultipleOf, half)}), false},
      {"bounds on str", refine(str_(), {bound(K::Ge, one)}), false},
      {"bounds on a class that may compare as it likes", refine(inst(int_class), {bound(K::Ge, one)}),
       false},
      {"lengths on a class of any kind", refine(inst(plain), {numbered(K::MinLen, 1)}), false},
      {"a class with custom checks", inst(custom), false},
      {"an object", object_of({field("x", int_())}), false},
      {"six levels deep", deep, false},
      {"five levels deep", shallow, true},
      {"a back edge without definitions", back(0), false},
      {"a look-around pattern", refine(str_(), {pattern("(?=a)a")}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translated(c.node, oracle).d.has_value(), c.translates) << c.name;
  }
}

TEST(DescriptorTranslation, RecursionUnfoldsOncePerPolarity) {
  TableOracle oracle;
  // T = None | list[T]: the inner reference, past the one unfolding, reads as
  // anything in positive polarity and as nothing in negative polarity.
  std::vector<ir::Definition> defs{join_of({none_(), list_of(back(0))})};
  Translated up = translated(back(0), oracle, defs, Polarity::Positive);
  Translated down = translated(back(0), oracle, defs, Polarity::Negative);
  // Both polarities must translate; only the meaning of the cut-off reference differs.
  ASSERT_TRUE(up.d && down.d);
  // Only the lists hold the bounded reference.
  EXPECT_EQ(up.approximate, 1u << component::kList);
  EXPECT_EQ(down.approximate, 1u << component::kList);
  // [[1]]-shaped values, which the over-approximation must contain.
  Translated lists = translated(list_of(list_of(int_())), oracle);
  Translated nones = translated(list_of(none_()), oracle);
  // A list with no items, the only list the under-approximation keeps.
  Translated empty = translated(fixed_list({}), oracle);
  // Below the unfolding, items are anything resp. nothing: [[1]] lies in the
  // over-approximation, [None] not in the under-approximation, which holds
  // the empty list only.
  EXPECT_EQ(name_of(difference(*lists.d, *up.d)), std::string("proved"));
  // list[None] minus the under-approximation is inhabited: any non-empty list of None falls
  // outside it.
  EXPECT_EQ(name_of(difference(*nones.d, *down.d)), std::string("refuted"));
  EXPECT_EQ(name_of(difference(*empty.d, *down.d)), std::string("proved"));
}

TEST(DescriptorAlgebra, DifferencesOfStructuralAtoms) {
  TableOracle oracle;
  uint64_t a = oracle.klass(true);
  uint64_t b = oracle.klass(true);
  // derived lists a as its base. builtin_int and my_int below share kind code 2, and my_int also
  // lists builtin_int as a base.
  uint64_t derived = oracle.klass(true, ir::kNoKind, {a});
  uint64_t object = oracle.klass(true);
  uint64_t builtin_int = oracle.klass(true, 2, {object});
  uint64_t my_int = oracle.klass(true, 2, {builtin_int, object});
  std::vector<ir::Node> no_items;
  // Empty prefix and an int tail, which the case below names tuple[int, ...].
  ir::Node ints = ir::Node::sequence(true, ir::intern_nodes(no_items), ir::intern_node(int_()));
  struct Case {
    const char* name;
    ir::Node s, t;
    Verdict expected;  // of s minus t: proved empty, refuted inhabited
  };
  const Case cases[] = {
      {"set[int] minus set[int | str]", set_of(int_()), set_of(join_of({int_(), str_()})), Verdict::Proved},
      {"set[int | str] minus set[int]", set_of(join_of({int_(), str_()})), set_of(int_()), Verdict::Refuted},
      {"list[int] and list[str] is the empty list", meet_of({list_of(int_()), list_of(str_())}),
       fixed_list({}), Verdict::Proved},
      {"tuple[int, str] minus itself", tuple_of({int_(), str_()}), tuple_of({int_(), str_()}),
       Verdict::Proved},
      {"tuple[int, ...] minus tuple[()]", ints,
       tuple_of({}), Verdict::Refuted},
      {"a subclass within its base", inst(derived), inst(a), Verdict::Proved},
      {"a base outside its subclass", inst(a), inst(derived), Verdict::Refuted},
      {"two unrelated classes may share an instance", meet_of({inst(a), inst(b)}), nothing_(),
       Verdict::Undecided},
      // Every int is an instance of the built-in int: excluding it must not
      // read as inhabited (it is empty; that is left undecided).
      {"int minus instances of int", int_(), inst(builtin_int), Verdict::Undecided},
      {"int minus instances of a subclass", int_(), inst(my_int), Verdict::Refuted},
      {"str holds lone surrogates no pattern matches", str_(), refine(str_(), {pattern("(?s).*")}),
       Verdict::Refuted},
      {"a closed record outside a wider one", record_of({field("a", int_())}),
       record_of({field("a", int_()), field("b", str_(), false)}), Verdict::Proved},
      {"an open record with another key", record_of({field("a", int_())}, {{str_(), any_()}}),
       record_of({field("a", int_())}), Verdict::Refuted},
  };
  for (const Case& c : cases) {
    Translated s = translated(c.s, oracle);
    // The subtrahend is translated in negative polarity because it gets complemented.
    // Under-approximating t over-approximates its complement, so when s minus t comes out empty,
    // that emptiness still holds for the exact schemas.
    Translated t = translated(c.t, oracle, {}, Polarity::Negative);
    ASSERT_TRUE(s.d && t.d) << c.name;
    EXPECT_EQ(name_of(difference(*s.d, *t.d)), std::string(name_of(c.expected))) << c.name;
  }
}

TEST(DescriptorAlgebra, NegatedComponentsAndBudgets) {
  // all() holds every value of a component; a default-constructed Component holds none.
  Component all = Component::all();
  Component none;
  // The outer scope supplies the budget that take() draws from below.
  OperationBudgetScope outer;
  EXPECT_EQ(component_verdict(all, component::kInt), Verdict::Refuted);
  EXPECT_EQ(component_verdict(none, component::kInt), Verdict::Proved);
  // Scopes nest: an inner scope's spending is undone when it closes.
  ASSERT_TRUE(OperationBudget::take());
  // The outer count after one take, used for comparison once the inner scope closes.
  const uint32_t left = OperationBudget::remaining();
  {
    OperationBudgetScope inner;
    // The inner scope grants a full kOperations regardless of what the outer scope has spent. Once
    // those are used up, take() fails and intersect gives up with nullopt.
    for (uint32_t i = 0; i < OperationBudget::kOperations; ++i) ASSERT_TRUE(OperationBudget::take());
    EXPECT_FALSE(OperationBudget::take());
    EXPECT_FALSE(intersect(Descriptor::anything(), Descriptor::anything()).has_value());
  }
  // Closing the inner scope restores the outer count exactly.
  EXPECT_EQ(OperationBudget::remaining(), left);
}

}  // namespace
}  // namespace kestrune::descr
