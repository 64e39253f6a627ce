// Equality and hashing of whole schemas, and the SipHash-1-3 they rest on.
#include <algorithm>
#include <numeric>

#include "ir/finalise.h"
#include "ir/siphash.h"
#include "ir_support.h"

namespace kestrune::ir {
namespace {

using namespace kestrune::ir::testing;

// This helper uses EXPECT rather than ASSERT. A failed finalise is recorded, and then std::get
// throws.
Schema finished(SchemaBuilder builder, Node root) {
  auto result = finalise(std::move(builder), std::move(root));
  EXPECT_TRUE(std::holds_alternative<Schema>(result));
  return std::move(std::get<Schema>(result));
}

// Literal[first] | Literal[second] | Literal[third], inserted in that order.
Schema literal_union(FakeHost& host, std::vector<std::string> texts) {
  SchemaBuilder b;
  std::vector<Node> lits;
  for (const std::string& t : texts) lits.push_back(lit(add(b, host.make_str(t))));
  Node root = join_of(std::move(lits));
  return finished(std::move(b), std::move(root));
}

TEST(IrSchemaEqual, MultisetsIgnorePoolOrder) {
  FakeHost host;
  Schema ab = literal_union(host, {"a", "b", "c"});
  Schema ba = literal_union(host, {"c", "b", "a"});
  // Stored orders differ (literals sort by pool index) ...
  EXPECT_NE(
      host.key_of(static_cast<FakeObject*>(ab.pool[ab.root.operands()[0].pool_index()])).bytes,
      host.key_of(static_cast<FakeObject*>(ba.pool[ba.root.operands()[0].pool_index()])).bytes);
  // ... yet the schemas are equal and hash alike.
  EXPECT_TRUE(schemas_equal(ab, ba));
  EXPECT_TRUE(schemas_equal(ba, ab));
  EXPECT_EQ(schema_hash(ab), schema_hash(ba));
  // The first check differs in one member, and the second has one member fewer.
  EXPECT_FALSE(schemas_equal(ab, literal_union(host, {"a", "b", "d"})));
  EXPECT_FALSE(schemas_equal(ab, literal_union(host, {"a", "b"})));

  // Clauses and constraints are multisets as well.
  auto build = [&](bool swapped) {
    SchemaBuilder b;
    uint64_t first = add(b, host.make_int(swapped ? 9 : 1));
    uint64_t second = add(b, host.make_int(swapped ? 1 : 9));
    uint64_t one = swapped ? second : first;
    uint64_t nine = swapped ? first : second;
    std::vector<Constraint> cs{numbered(ConstraintKind::Ge, one),
                               numbered(ConstraintKind::Le, nine),
                               numbered(ConstraintKind::MinLen, 2), regex("r")};
    if (swapped) std::reverse(cs.begin(), cs.end());
    Node bounded = refine(int_(), cs);
    Node map = record_of({field("f", bounded)}, {{lit(one), int_()}, {lit(nine), str_()}});
    return finished(std::move(b), std::move(map));
  };
  Schema one = build(false);
  Schema two = build(true);
  EXPECT_TRUE(schemas_equal(one, two));
  EXPECT_EQ(schema_hash(one), schema_hash(two));
}

TEST(IrSchemaEqual, PoolEntriesCompareByHostEquality) {
  FakeHost host;
  auto single = [&](FakeObject* o) {
    SchemaBuilder b;
    uint64_t i = add(b, o);
    return finished(std::move(b), lit(i));
  };
  FakeObject* one = host.make_int(1);
  FakeObject* yes = host.make_bool(true);
  FakeObject* cls = host.make_class("C");
  FakeObject* same_named = host.make_class("C");
  FakeObject* raising = host.make_class("C");
  raising->eq_raises = true;

  // These are two distinct objects with equal type and value, compared through the host equality
  // hook.
  EXPECT_TRUE(schemas_equal(single(one), single(host.make_int(1))));
  EXPECT_FALSE(schemas_equal(single(one), single(yes)));        // 1 and True differ by type
  EXPECT_TRUE(schemas_equal(single(cls), single(same_named)));  // host says equal
  // The equality hook reports false whenever either object has eq_raises set.
  EXPECT_FALSE(schemas_equal(single(same_named), single(raising)));
  // This passes even though the hook would report false for this object, so an identical pool
  // entry counts as equal without the hook deciding.
  EXPECT_TRUE(schemas_equal(single(raising), single(raising)));  // same object
  // An index outside the pool equals nothing, not even itself.
  SchemaBuilder b;
  // The pool is empty, so lit(4) has no entry to compare.
  Schema dangling = finished(std::move(b), lit(4));
  EXPECT_FALSE(schemas_equal(dangling, dangling.copy()));
  EXPECT_TRUE(host.balanced());
}

TEST(IrSchemaEqual, StructureAndDefinitions) {
  FakeHost host;
  auto schema = [](Node root, std::vector<Definition> defs) {
    SchemaBuilder b;
    b.definitions() = std::move(defs);
    return finished(std::move(b), std::move(root));
  };
  // The definitions refer to themselves by back index. lr is a list of definition 0, and sr is a
  // set of definition 1.
  Node lr = list_of(back(0));
  Node sr = set_of(back(1));
  Node root = join_of({back(0), back(1)});

  Schema base = schema(root, {lr, sr});
  EXPECT_TRUE(schemas_equal(base, schema(root, {lr, sr})));
  // Swapping the positions changes what back(0) and back(1) point to, so the schemas are no longer
  // equal.
  EXPECT_FALSE(schemas_equal(base, schema(root, {sr, lr})));  // same definitions, other positions
  EXPECT_FALSE(schemas_equal(base, schema(back(0), {lr})));   // counts differ

  Schema any_plain = schema(list_of(any_()), {});
  Schema any_spelled = schema(list_of(Node::anything(true)), {});
  EXPECT_TRUE(schemas_equal(any_plain, any_spelled));
  EXPECT_EQ(schema_hash(any_plain), schema_hash(any_spelled));

  struct Pair {
    const char* what;
    Node a;
    Node b;
  };
  std::vector<Pair> unequal{
      {"list vs tuple", fixed_list({int_()}), tuple_of({int_()})},
      {"tail presence", fixed_list({int_()}),
       Node::sequence(false, NodeList(fixed_list({int_()}).prefix()), intern_node(int_()))},
      {"set vs frozenset", set_of(int_()), set_of(int_(), true)},
      {"required flag", record_of({field("a", int_())}), record_of({field("a", int_(), false)})},
      {"field name", record_of({field("a", int_())}), record_of({field("b", int_())})},
      {"object attribute", object_of({field("a", int_())}), object_of({field("a", str_())})},
      {"regex text", refine(str_(), {regex("a")}), refine(str_(), {regex("b")})},
      {"min length", refine(str_(), {numbered(ConstraintKind::MinLen, 1)}),
       refine(str_(), {numbered(ConstraintKind::MinLen, 2)})},
      {"union vs intersection", join_of({int_(), str_()}), meet_of({int_(), str_()})},
  };
  for (const Pair& p : unequal) {
    EXPECT_FALSE(schemas_equal(schema(p.a, {}), schema(p.b, {}))) << p.what;
    // Each listed pair must also hash differently, not only compare unequal.
    EXPECT_NE(schema_hash(schema(p.a, {})), schema_hash(schema(p.b, {}))) << p.what;
  }
}

TEST(IrSchemaHash, RaisingHostHashStillHashes) {
  FakeHost host;
  FakeObject* odd = host.make_class("Odd");
  // With hash_raises set, the hash hook returns false for this entry, yet schema_hash must still
  // produce a value that is not -1 and is the same for a copy.
  odd->hash_raises = true;
  SchemaBuilder b;
  Node root = join_of({lit(add(b, odd)), lit(add(b, host.make_int(3)))});
  Schema s = finished(std::move(b), root);
  int64_t h = schema_hash(s);
  EXPECT_NE(h, -1);
  EXPECT_EQ(h, schema_hash(s.copy()));
}

TEST(IrSipHash, MatchesReferenceVectors) {
  // SipHash-1-3 with a zero key over the bytes 0, 1, ..., n-1.
  struct Vector {
    size_t length;
    uint64_t hash;
  };
  // The lengths sit just below, at, and past eight-byte word boundaries, plus one long input.
  const Vector vectors[] = {
      {7, 0x2f098ab0c751325aull},  {8, 0xead411e67ebe2eeaull},  {15, 0xf30eb725bb91c9eaull},
      {16, 0x8972188433a5c5b7ull}, {63, 0x385d3e39e5f37359ull},
  };
  std::vector<unsigned char> bytes(64);
  std::iota(bytes.begin(), bytes.end(), 0);
  for (const Vector& v : vectors) {
    EXPECT_EQ(siphash13(bytes.data(), v.length), v.hash) << v.length;
    // Fed in two pieces at every split point: the same hash.
    for (size_t split = 0; split <= v.length; ++split) {
      SipHasher13 h;
      h.write(bytes.data(), split);
      h.write(bytes.data() + split, v.length - split);
      ASSERT_EQ(h.finish(), v.hash) << v.length << " split " << split;
    }
  }
  SipHasher13 h;
  // The constant's low byte is 0 and its high byte is 7. Fed little-endian, it matches the
  // eight-byte vector for bytes 0 to 7.
  h.write_u64(0x0706050403020100ull);
  EXPECT_EQ(h.finish(), 0xead411e67ebe2eeaull);  // integers are fed little-endian
}

}  // namespace
}  // namespace kestrune::ir
