// Opening and closing records: clause lists (rest clauses, the added clause,
// merging), redundant optional fields, rebuilding through the lattice
// constructors, sharing of untouched subtrees, and the schema-level rewrite.
#include "ir/lattice.h"
#include "ir/open_close.h"

#include "ir_support.h"

namespace kestrune::ir {
namespace {

using namespace kestrune::ir::testing;

Node open_of(const Node& n) {
  std::optional<Node> changed = open_close(n, RecordMode::Open);
  return changed ? *changed : n;
}

Node close_of(const Node& n) {
  std::optional<Node> changed = open_close(n, RecordMode::Close);
  return changed ? *changed : n;
}

Node open_record(std::vector<Field> fields) {
  return record_of(std::move(fields), {{any_(), any_()}});
}

TEST(IrOpenClose, RecordClauses) {
  struct Case {
    const char* what;
    Node result;
    Node expected;
  };
  Node str_to_int = mapping(str_(), int_());
  std::vector<Case> cases{
      {"open of a closed record adds the open clause", open_of(record_of({field("a", int_())})),
       open_record({field("a", int_())})},
      {"close of an open record removes it", close_of(open_record({field("a", int_())})),
       record_of({field("a", int_())})},
      {"open keeps a typed clause and adds the rest", open_of(str_to_int),
       record_of({}, {{str_(), int_()}, {complement(str_()), any_()}})},
      {"close removes exactly the added clause", close_of(open_of(str_to_int)), str_to_int},
      {"equal values merge, and str | not-str is anything", open_of(mapping(str_(), any_())),
       open_record({})},
      {"close of the merged clause leaves the empty record", close_of(open_of(mapping(str_(), any_()))),
       record_of({})},
      {"keys covering every key add no clause",
       open_of(record_of({}, {{str_(), int_()}, {complement(str_()), bytes_()}})),
       record_of({}, {{str_(), int_()}, {complement(str_()), bytes_()}})},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(nodes_equal(c.result, c.expected)) << c.what;
    EXPECT_TRUE(is_normal(c.result)) << c.what;
  }
  // The open clause list is the process-wide one.
  EXPECT_TRUE(open_of(record_of({})).clauses().same_as(open_record({}).clauses()));
}

TEST(IrOpenClose, MergingKeepsTheClauseOrder) {
  // (int: int), (str: anything): the added rest clause merges into the second.
  Node r = record_of({}, {{int_(), int_()}, {str_(), any_()}});
  Node opened = open_of(r);
  ASSERT_EQ(opened.clauses().size(), 2u);
  EXPECT_TRUE(nodes_equal(opened.clauses()[0].key, int_()));
  Node expected_key = join_of({str_(), complement(join_of({int_(), str_()}))});
  EXPECT_TRUE(nodes_equal(opened.clauses()[1].key, expected_key));
  EXPECT_TRUE(opened.clauses()[1].value.is(NodeKind::Anything));
  // Closing keeps both: the merged clause is not a rest clause.
  EXPECT_FALSE(open_close(opened, RecordMode::Close).has_value());
}

TEST(IrOpenClose, RedundantOptionalFieldsAreJudgedOnTheClausesBefore) {
  // Closed record: an optional nothing field is redundant, an optional
  // anything field is not.
  Node closed = record_of({field("a", nothing_(), false), field("b", any_(), false),
                           field("c", nothing_(), true)});
  Node opened = open_of(closed);
  EXPECT_TRUE(nodes_equal(opened, open_record({field("b", any_(), false),
                                               field("c", nothing_(), true)})));
  // Open record: now the optional anything field is redundant.
  EXPECT_TRUE(nodes_equal(open_of(opened), open_record({field("c", nothing_(), true)})));
  // Closing an open record drops its optional anything fields as well.
  EXPECT_TRUE(nodes_equal(close_of(opened), record_of({field("c", nothing_(), true)})));
  // With a typed clause no field is redundant.
  Node typed = record_of({field("a", nothing_(), false)}, {{str_(), int_()}});
  EXPECT_EQ(open_of(typed).fields().size(), 1u);
}

TEST(IrOpenClose, RedundancyIsTestedAfterRewritingTheField) {
  // The optional field holds a closed record: it is rewritten (opened) and
  // survives, while its sibling of nothing is dropped; the rest stay in name
  // order.
  Node inner = record_of({field("x", int_())});
  Node outer = record_of({field("b", nothing_(), false), field("a", inner, false),
                          field("c", int_())});
  Node opened = open_of(outer);
  ASSERT_EQ(opened.fields().size(), 2u);
  EXPECT_EQ(*opened.fields()[0].name, "a");
  EXPECT_EQ(*opened.fields()[1].name, "c");
  EXPECT_TRUE(nodes_equal(opened.fields()[0].node, open_record({field("x", int_())})));
}

TEST(IrOpenClose, NestedRecordsAndRebuiltCompounds) {
  Node inner = record_of({field("x", int_())});
  Node opened_inner = open_record({field("x", int_())});
  struct Case {
    const char* what;
    Node result;
    Node expected;
  };
  std::vector<Case> cases{
      {"list element", open_of(list_of(inner)), list_of(opened_inner)},
      {"tuple prefix", open_of(tuple_of({int_(), inner})), tuple_of({int_(), opened_inner})},
      {"set element", open_of(set_of(inner)), set_of(opened_inner)},
      {"object attribute", open_of(object_of({field("p", inner)})),
       object_of({field("p", opened_inner)})},
      {"refinement base", open_of(refine(inner, {numbered(ConstraintKind::MaxLen, 2)})),
       refine(opened_inner, {numbered(ConstraintKind::MaxLen, 2)})},
      {"mapping value", open_of(mapping(str_(), inner)),
       record_of({}, {{str_(), opened_inner}, {complement(str_()), any_()}})},
      {"union operands are joined again", open_of(join_of({record_of({}), inner})),
       join_of({open_record({}), opened_inner})},
      {"intersection operands are met again",
       open_of(meet_of({open_record({}), complement(record_of({}))})), nothing_()},
      {"union operands meet the excluded middle",
       close_of(join_of({record_of({}), complement(open_record({}))})), any_()},
      {"complement", open_of(complement(inner)), complement(opened_inner)},
      {"complement of a record opening to everything", close_of(complement(open_record({}))),
       complement(record_of({}))},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(nodes_equal(c.result, c.expected)) << c.what;
    EXPECT_TRUE(is_normal(c.result)) << c.what;
  }
}

TEST(IrOpenClose, UntouchedTermsAreReportedUnchanged) {
  std::vector<Node> unchanged{
      int_(),
      back(0),
      list_of(join_of({int_(), str_()})),
      complement(tuple_of({int_(), set_of(str_())})),
      object_of({field("p", list_of(int_()))}),
      refine(int_(), {numbered(ConstraintKind::Ge, 0)}),
  };
  for (const Node& n : unchanged) {
    EXPECT_FALSE(open_close(n, RecordMode::Open).has_value());
    EXPECT_FALSE(open_close(n, RecordMode::Close).has_value());
  }
  // Already in the requested shape.
  EXPECT_FALSE(open_close(open_record({field("a", int_())}), RecordMode::Open).has_value());
  EXPECT_FALSE(open_close(record_of({field("a", int_())}), RecordMode::Close).has_value());
  EXPECT_FALSE(open_close(mapping(str_(), int_()), RecordMode::Close).has_value());

  // A changed record keeps sibling subtrees shared.
  Node big = list_of(join_of({int_(), str_()}));
  Node pair = tuple_of({big, record_of({})});
  Node opened = open_of(pair);
  EXPECT_TRUE(opened.prefix()[0].first_identity() == pair.prefix()[0].first_identity());
}

TEST(IrOpenClose, SchemaRewritesEveryDefinitionAndKeepsThePool) {
  FakeHost host;
  FakeObject* a = host.make_str("a");
  {
    SchemaBuilder builder;
    uint64_t ia = add(builder, a);
    // Definition 0: {"child?": X, "tag": Literal["a"]}; the root lists it.
    builder.definitions().push_back(record_of({field("child", back(0), false), field("tag", lit(ia))}));
    std::variant<Schema, BuildError> built = finalise(std::move(builder), list_of(back(0)));
    ASSERT_TRUE(std::holds_alternative<Schema>(built));
    const Schema& schema = std::get<Schema>(built);

    std::variant<Schema, BuildError> opened = open_close_schema(schema, RecordMode::Open);
    ASSERT_TRUE(std::holds_alternative<Schema>(opened));
    const Schema& result = std::get<Schema>(opened);
    EXPECT_EQ(result.pool.size(), 1u);
    EXPECT_EQ(result.pool[0], static_cast<HostRef>(a));
    ASSERT_EQ(result.definitions.size(), 1u);
    EXPECT_TRUE(nodes_equal(result.definitions[0],
                            open_record({field("child", back(0), false), field("tag", lit(ia))})));
    EXPECT_TRUE(nodes_equal(result.root, schema.root));
    // The source keeps its closed definition.
    EXPECT_TRUE(schema.definitions[0].clauses().empty());
  }
  EXPECT_TRUE(host.balanced());
}

TEST(IrOpenClose, OpeningPastTheNodeBoundFails) {
  FakeHost host;
  FakeObject* a = host.make_int(1);
  // 2^15 closed records of two nodes under a tree of pairs: 98303 nodes,
  // and four per record once opened.
  Node term = record_of({field("a", int_())});
  for (int i = 0; i < 15; ++i) term = fixed_list({term, term});
  SchemaBuilder builder;
  add(builder, a);
  std::variant<Schema, BuildError> built = finalise(std::move(builder), term);
  ASSERT_TRUE(std::holds_alternative<Schema>(built));
  std::variant<Schema, BuildError> opened =
      open_close_schema(std::get<Schema>(built), RecordMode::Open);
  ASSERT_TRUE(std::holds_alternative<BuildError>(opened));
  EXPECT_EQ(std::get<BuildError>(opened).message.rfind("schema is too large: this validator spans 163839 nodes", 0),
            0u);
  EXPECT_TRUE(std::holds_alternative<Schema>(
      open_close_schema(std::get<Schema>(built), RecordMode::Close)));
  built = BuildError{};
  EXPECT_TRUE(host.balanced());
}

}  // namespace
}  // namespace kestrune::ir
