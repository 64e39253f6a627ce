// Node equality and the canonical order: a property check over a generated
// set of terms, and the specific orderings the canonical order fixes.
#include "ir/record_make.h"
#include "ir_support.h"

namespace kestrune::ir {
namespace {

using namespace kestrune::ir::testing;

// Rebuilds a term with fresh allocations everywhere (no interning), so that
// comparisons cannot short-cut on identity.
Node fresh_copy(const Node& n);

// Rebuilds each element through fresh_copy before packing, so a list that was interned comes back
// as a separate list whose elements are also rebuilt all the way down.
NodeList fresh_list(const NodeList& list) {
  std::vector<Node> items;
  for (const Node& item : list) items.push_back(fresh_copy(item));
  return NodeList::make(std::span<Node>(items));
}
// An empty ref, such as an absent tail or set element, stays empty; otherwise the single
// referenced node is copied recursively.
NodeRef fresh_ref(const NodeRef& ref) {
  if (!ref) return {};
  return NodeRef::make_one(fresh_copy(ref.get()));
}
// Each name is made again as new text while the required flag is carried over unchanged, so equal
// names reach the comparison as separate texts and must match by content.
FieldList fresh_fields(const FieldList& list) {
  std::vector<Field> items;
  for (const Field& f : list)
    items.push_back(Field{make_text(*f.name), fresh_copy(f.node), f.required});
  return FieldList::make(std::span<Field>(items));
}

// Only the composite kinds listed here are rebuilt child by child. Every other kind falls to the
// default and is returned unchanged, so scalars, literals, instances, back edges and placeholders
// keep their own value.
Node fresh_copy(const Node& n) {
  switch (n.kind()) {
    case NodeKind::Sequence:
      return Node::sequence(n.is_tuple(), fresh_list(n.prefix()), fresh_ref(n.tail()));
    case NodeKind::Set:
      return Node::set(n.is_frozen(), fresh_ref(n.element()));
    // Clause keys and values are copied in their stored order, with no re-sorting.
    case NodeKind::Record: {
      std::vector<CatchAllClause> clauses;
      for (const CatchAllClause& c : n.clauses())
        clauses.push_back({fresh_copy(c.key), fresh_copy(c.value)});
      return Node::record(fresh_fields(n.fields()),
                          ClauseList::make(std::span<CatchAllClause>(clauses)));
    }
    case NodeKind::Object:
      return Node::object(fresh_fields(n.fields()));
    case NodeKind::Union:
      return Node::union_of(fresh_list(n.operands()));
    case NodeKind::Intersection:
      return Node::intersection_of(fresh_list(n.operands()));
    case NodeKind::Complement:
      return Node::complement_of(fresh_ref(n.operand()));
    case NodeKind::Refinement: {
      std::vector<Constraint> cs;
      for (const Constraint& c : n.constraints()) {
        // The kind and number are kept. A present pattern is rebuilt as new text, while an absent
        // one stays an empty Text.
        cs.push_back(Constraint{c.kind, c.number, c.pattern ? make_text(*c.pattern) : Text()});
      }
      return Node::refinement(fresh_ref(n.base()), ConstraintList::make(std::span<Constraint>(cs)));
    }
    default:
      return n;
  }
}

// A few hundred distinct-ish terms over every kind, with near misses.
std::vector<Node> generated_terms() {
  // Both spellings of anything appear, along with literals, instances, back edges and placeholders
  // at neighbouring numbers, so both tag comparison and index comparison get exercised.
  std::vector<Node> leaves{any_(),
                           Node::anything(true),
                           nothing_(),
                           none_(),
                           bool_(),
                           int_(),
                           float_(),
                           str_(),
                           bytes_(),
                           lit(0),
                           lit(1),
                           lit(2),
                           inst(0),
                           inst(1),
                           back(0),
                           back(1),
                           Node::placeholder(0),
                           Node::placeholder(5)};
  // These four children are combined with each other below, so most composites appear beside near
  // misses that differ in a single child or a single flag.
  std::vector<Node> small{int_(), str_(), lit(0), lit(1)};
  std::vector<Node> terms = leaves;
  for (const Node& x : small) {
    terms.push_back(list_of(x));
    terms.push_back(set_of(x));
    terms.push_back(set_of(x, true));
    terms.push_back(complement(x));
    terms.push_back(tuple_of({x}));
    terms.push_back(fixed_list({x}));
    for (const Node& y : small) {
      terms.push_back(tuple_of({x, y}));
      // list_of(x) has an empty prefix, so this builds list_of(y) from a reused empty prefix list.
      // The same term is pushed once for each x, and the checks below only need order and equality
      // to agree on such duplicates.
      terms.push_back(Node::sequence(false, NodeList(list_of(x).prefix()), intern_node(y)));
      std::vector<Node> prefix{x};
      terms.push_back(Node::sequence(true, intern_nodes(prefix), intern_node(y)));
      terms.push_back(join_of({x, y}));
      terms.push_back(meet_of({x, y}));
      terms.push_back(mapping(x, y));
      // Field b is optional here but required in the object and single-field records, giving near
      // misses on the required flag.
      terms.push_back(record_of({field("a", x), field("b", y, false)}));
      terms.push_back(record_of({field("a", x, false)}, {{x, y}}));
    }
    // Together with the next two lines, the names "a", "ab" and "b" put a prefix case next to a
    // case decided bytewise.
    terms.push_back(record_of({field("a", x)}));
    terms.push_back(record_of({field("ab", x)}));
    terms.push_back(record_of({field("b", x)}));
    terms.push_back(object_of({field("a", x)}));
    terms.push_back(object_of({field("a", x), field("c", x)}));
    // The refinements vary in constraint kind, in number, in regex text, and in having a regex at
    // all.
    terms.push_back(refine(x, {numbered(ConstraintKind::Ge, 0)}));
    terms.push_back(refine(x, {numbered(ConstraintKind::Ge, 1)}));
    terms.push_back(refine(x, {numbered(ConstraintKind::Gt, 0)}));
    terms.push_back(refine(x, {numbered(ConstraintKind::MinLen, 1), regex("a")}));
    terms.push_back(refine(x, {numbered(ConstraintKind::MinLen, 1), regex("ab")}));
    terms.push_back(refine(x, {numbered(ConstraintKind::MinLen, 1), regex("b")}));
    terms.push_back(refine(x, {numbered(ConstraintKind::MinLen, 1)}));
  }
  terms.push_back(join_of({int_(), str_(), bytes_()}));
  terms.push_back(record_of({}));
  terms.push_back(record_of({}, {{any_(), any_()}}));
  return terms;
}

TEST(IrOrder, IsATotalOrderConsistentWithEquality) {
  std::vector<Node> terms = generated_terms();
  std::vector<Node> copies;
  // Each copy shares no composite allocation with its term, so any comparison that succeeds here
  // went through contents.
  for (const Node& t : terms) copies.push_back(fresh_copy(t));
  const size_t n = terms.size();

  for (size_t i = 0; i < n; ++i) {
    // Reflexive, also without identity short-cuts.
    ASSERT_TRUE(nodes_equal(terms[i], copies[i])) << i;
    ASSERT_EQ(node_order(terms[i], copies[i]), Order::Equal) << i;
    for (size_t j = 0; j < n; ++j) {
      // Both directions are compared against the fresh copy, so neither call can be decided by
      // pointer identity.
      Order ij = node_order(terms[i], copies[j]);
      Order ji = node_order(copies[j], terms[i]);
      // Antisymmetry is checked through the underlying integers. Less must be the negation of
      // Greater, and Equal must negate to itself.
      ASSERT_EQ(static_cast<int>(ij), -static_cast<int>(ji)) << i << " " << j;
      // Order must report Equal exactly when nodes_equal holds, across every pair, including pairs
      // that are equal but built differently.
      ASSERT_EQ(ij == Order::Equal, nodes_equal(terms[i], copies[j])) << i << " " << j;
    }
  }
  // Transitivity of "not greater": sorting with the order and checking every
  // pair afterwards catches any cycle.
  std::vector<Node> sorted = terms;
  // The comparator returns true only for Less, which gives stable_sort the strict "less than" it
  // requires.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Node& a, const Node& b) { return node_order(a, b) == Order::Less; });
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      // Any pair found Greater after sorting means the order is inconsistent, for example cyclic.
      ASSERT_NE(node_order(sorted[i], sorted[j]), Order::Greater) << i << " " << j;
    }
  }
}

TEST(IrOrder, CanonicalOrderCases) {
  struct Case {
    const char* what;
    Node less;
    Node greater;
  };
  // Each case lists the smaller term first. The loop checks both directions and also that the two
  // terms are unequal.
  std::vector<Case> cases{
      {"smaller tag first", str_(), lit(0)},
      {"literals by pool index", lit(1), lit(2)},
      {"pool index compared unsigned", lit(1), lit(~uint64_t{0})},
      {"list before tuple", fixed_list({int_()}), tuple_of({int_()})},
      {"shorter prefix on a common start", tuple_of({int_()}), tuple_of({int_(), int_()})},
      {"absent tail before present", fixed_list({int_()}),
       Node::sequence(false, NodeList(fixed_list({int_()}).prefix()), intern_node(none_()))},
      {"set before frozenset", set_of(str_()), set_of(int_(), true)},
      {"field names bytewise", record_of({field("a", str_())}), record_of({field("b", int_())})},
      {"shorter name first", record_of({field("a", str_())}), record_of({field("ab", int_())})},
      {"high bytes after ascii", record_of({field("z", int_())}),
       record_of({field("\xc3\xa9", int_())})},
      {"optional before required", record_of({field("a", int_(), false)}),
       record_of({field("a", int_())})},
      {"fewer fields first", record_of({field("a", int_())}),
       record_of({field("a", int_()), field("b", int_())})},
      {"fields before clauses", record_of({}, {{str_(), int_()}}), record_of({field("a", int_())})},
      {"clause key then value", mapping(str_(), bytes_()), mapping(bytes_(), int_())},
      {"operands lexicographic", join_of({int_(), str_()}), join_of({int_(), bytes_()})},
      {"constraint variant first", refine(int_(), {numbered(ConstraintKind::Le, 0)}),
       refine(int_(), {numbered(ConstraintKind::MinLen, 0)})},
      {"regex texts bytewise then length", refine(str_(), {regex("ab")}),
       refine(str_(), {regex("b")})},
      {"regex prefix first", refine(str_(), {regex("a")}), refine(str_(), {regex("ab")})},
      {"base before constraints", refine(int_(), {regex("z")}), refine(str_(), {regex("a")})},
      {"fewer constraints first", refine(int_(), {numbered(ConstraintKind::Ge, 0)}),
       refine(int_(), {numbered(ConstraintKind::Ge, 0), numbered(ConstraintKind::Le, 0)})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(node_order(c.less, c.greater), Order::Less) << c.what;
    EXPECT_EQ(node_order(c.greater, c.less), Order::Greater) << c.what;
    EXPECT_FALSE(nodes_equal(c.less, c.greater)) << c.what;
  }
  // These two spellings of anything are equal, which matches the Equal reflexivity seen in the
  // property test.
  EXPECT_TRUE(nodes_equal(any_(), Node::anything(true)));
}

TEST(IrOrder, SortUniqueAgreesAcrossBothSortPaths) {
  // Up to 20 elements use one sort, more use another; both give the same
  // strictly increasing result.
  for (size_t count : {5u, 20u, 21u, 200u}) {
    std::vector<Node> items;
    // The values are (i * 7919) % m with m = count/2+1. 7919 is coprime to each m used here (3, 11
    // and 101), so every residue appears and the rest are duplicates. For example, with count 5
    // and m = 3, the values are 0, 2, 1, 0, 2.
    for (size_t i = 0; i < count; ++i) items.push_back(lit((i * 7919) % (count / 2 + 1)));
    sort_unique(items);
    // After deduplication exactly the residues 0 to m-1 remain, and they are ordered by pool
    // index.
    ASSERT_EQ(items.size(), count / 2 + 1) << count;
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].pool_index(), i);
  }
}

TEST(IrRecord, FieldsInNameOrderAndClausesCanonicalWithoutDuplicates) {
  std::vector<Field> fields;
  // More than 20 fields takes the general sort; equal names keep input order.
  for (int i = 24; i >= 0; --i)
    fields.push_back(field(std::string(1, static_cast<char>('a' + i)), int_()));
  fields.push_back(field("ab", str_()));
  // Str to int appears twice. After make_record three clauses remain, ordered by key and then by
  // value: int to bool, then int to str, then str to int.
  std::vector<CatchAllClause> clauses{
      {str_(), int_()}, {int_(), str_()}, {str_(), int_()}, {int_(), bool_()}};
  Node r = make_record(fields, clauses);
  ASSERT_EQ(r.fields().size(), 26u);
  EXPECT_EQ(*r.fields()[0].name, "a");
  EXPECT_EQ(*r.fields()[1].name, "ab");
  EXPECT_EQ(*r.fields()[2].name, "b");
  for (size_t i = 1; i < r.fields().size(); ++i)
    EXPECT_LT(*r.fields()[i - 1].name, *r.fields()[i].name);
  ASSERT_EQ(r.clauses().size(), 3u);
  EXPECT_TRUE(r.clauses()[0].key.is(NodeKind::Int) && r.clauses()[0].value.is(NodeKind::Bool));
  EXPECT_TRUE(r.clauses()[1].key.is(NodeKind::Int) && r.clauses()[1].value.is(NodeKind::Str));
  EXPECT_TRUE(r.clauses()[2].key.is(NodeKind::Str));
}

}  // namespace
}  // namespace kestrune::ir
