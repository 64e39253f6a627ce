// The quick atom disjointness test, under the NullOracle and under an oracle
// with scripted answers.
#include <map>

#include "ir/atoms.h"
#include "ir/oracle.h"
#include "ir_support.h"

namespace kestrune::ir {
namespace {

using namespace kestrune::ir::testing;

// Declines everything but the questions scripted below.
class ScriptedOracle final : public NullOracle {
 public:
  // Returns the scripted answer whatever the two literal sets are.
  Tri literals_disjoint(std::span<const uint64_t>, std::span<const uint64_t>) override {
    return literals;
  }
  KindCode constant_kind(uint64_t index) override {
    auto it = constant_kinds.find(index);
    // An unscripted constant gets kNoKind, so its kind cannot decide disjointness.
    return it == constant_kinds.end() ? kNoKind : it->second;
  }
  Tri class_may_be_kind(uint64_t, KindCode kind) override {
    // A class may be class_kind and nothing else.
    return kind == class_kind ? Tri::Yes : Tri::No;
  }
  // Constants are compared by index alone: equal indices never differ, and distinct indices always
  // do.
  Tri constants_differ(uint64_t a, uint64_t b) override { return a == b ? Tri::No : Tri::Yes; }

  Tri literals = Tri::Unknown;
  std::map<uint64_t, KindCode> constant_kinds;
  KindCode class_kind = 4;  // every class here may only be a str
};

// MinLen 1 excludes the empty collection, which any two homogeneous collections of one kind would
// otherwise share.
Node non_empty(Node collection) {
  return refine(std::move(collection), {numbered(ConstraintKind::MinLen, 1)});
}

TEST(IrAtoms, UnderTheNullOracleOnlyKindsDecide) {
  NullOracle null;
  struct Case {
    const char* what;
    Node x;
    Node y;
    bool disjoint;
  };
  // Cases where both sides may be empty ("possibly empty lists", "zero minimum length") stay
  // undecided. A fixed prefix is not treated as a homogeneous element type, so "prefixed
  // sequences" is also not shown disjoint.
  std::vector<Case> cases{
      {"nothing", nothing_(), any_(), true},
      {"int and str", int_(), str_(), true},
      {"bool and int overlap", bool_(), int_(), false},
      {"int and bool overlap", int_(), bool_(), false},
      {"same kind", float_(), float_(), false},
      {"list and tuple", list_of(int_()), tuple_of({}), true},
      {"set and frozenset", set_of(int_()), set_of(int_(), true), true},
      {"record and none", record_of({}), none_(), true},
      {"through refinements", refine(int_(), {numbered(ConstraintKind::Ge, 0)}),
       refine(str_(), {regex("a")}), true},
      {"union split on the left", join_of({int_(), str_()}), bytes_(), true},
      {"union split on the right", bytes_(), join_of({int_(), str_()}), true},
      {"union with a shared kind", join_of({int_(), str_()}), str_(), false},
      {"literals unknown", lit(0), lit(1), false},
      {"literal against a kind", lit(0), int_(), false},
      {"class atom", inst(0), int_(), false},
      {"anything", any_(), int_(), false},
      {"non-empty lists of disjoint elements", non_empty(list_of(int_())), list_of(str_()), true},
      {"possibly empty lists", list_of(int_()), list_of(str_()), false},
      {"non-empty sets of disjoint elements", set_of(bytes_()), non_empty(set_of(none_())), true},
      {"non-empty lists of overlapping elements", non_empty(list_of(bool_())), list_of(int_()),
       false},
      {"zero minimum length", refine(list_of(int_()), {numbered(ConstraintKind::MinLen, 0)}),
       list_of(str_()), false},
      {"prefixed sequences are not homogeneous", non_empty(fixed_list({int_()})), list_of(str_()),
       false},
  };
  // false means only "not shown disjoint": lit(0) and lit(1) differ, but the null oracle cannot
  // say so.
  for (const Case& c : cases) EXPECT_EQ(atoms_disjoint(c.x, c.y, null), c.disjoint) << c.what;
}

TEST(IrAtoms, OracleAnswersAreUsedWhereTheyDecide) {
  ScriptedOracle o;
  // Literal sets go to the oracle first; its unknown falls through.
  Node lits = join_of({lit(0), lit(1)});
  o.literals = Tri::Yes;
  EXPECT_TRUE(atoms_disjoint(lits, lit(2), o));
  o.literals = Tri::No;
  EXPECT_FALSE(atoms_disjoint(lits, lit(2), o));
  o.literals = Tri::Unknown;
  // With Unknown, the union is split into lit(0) and lit(1), and each is checked against lit(2)
  // through constants_differ, which answers Yes for both.
  EXPECT_TRUE(atoms_disjoint(lits, lit(2), o));  // split, then constants differ
  // lit(1) against lit(1): constants_differ answers No for equal indices.
  EXPECT_FALSE(atoms_disjoint(lits, lit(1), o));

  // Literal kinds come from constant_kind.
  o.constant_kinds[7] = 4;  // a str constant
  EXPECT_TRUE(atoms_disjoint(lit(7), int_(), o));
  EXPECT_FALSE(atoms_disjoint(lit(7), str_(), o));

  // A class on one side and a known kind on the other.
  EXPECT_TRUE(atoms_disjoint(inst(3), bytes_(), o));
  EXPECT_FALSE(atoms_disjoint(str_(), inst(3), o));
  // A non-empty list can never be a str-only class instance, refined or not.
  EXPECT_TRUE(atoms_disjoint(non_empty(list_of(int_())), refine(inst(3), {regex("x")}), o));
  // Two classes that may both be a str can share instances.
  EXPECT_FALSE(atoms_disjoint(inst(3), inst(4), o));
}

}  // namespace
}  // namespace kestrune::ir
