// The schema hash: `schema_hash`.
//
// SipHash-1-3 with a zero key over the root, the number of definitions and
// each definition. Lists compared as multisets by `schemas_equal` (operands,
// clauses, constraints) contribute the wrapping sum of separate hashes of
// their items, so their order does not matter. Pool entries contribute the
// host hashes of the object and of its type, or nothing when hashing raised.
#include "ir/compare.h"
#include "ir/siphash.h"

namespace kestrune::ir {

namespace {

// Feeds a node tree into one SipHasher13, resolving pool indices in the single pool given at
// construction; `schema_hash` calls `node` on the root and then on each definition.
class SchemaHasher {
 public:
  explicit SchemaHasher(const ConstPool& pool) : pool_(pool) {}

  void node(SipHasher13& h, const Node& n) {
    // The kind tag comes first, so nodes of different kinds with the same payload still hash
    // apart.
    h.write_u64(static_cast<uint64_t>(n.kind()));
    switch (n.kind()) {
      case NodeKind::Literal:
      case NodeKind::Instance:
        entry(h, n.pool_index());
        break;
      case NodeKind::Sequence:
        h.write_u64(n.flag());
        // Writing the prefix length before its items, and then a presence byte for the tail, keeps
        // a prefix item from being read as a tail.
        h.write_u64(n.prefix().size());
        for (const Node& item : n.prefix()) node(h, item);
        h.write_u8(n.tail() ? 1 : 0);
        if (n.tail()) node(h, n.tail().get());
        break;
      case NodeKind::Set:
        h.write_u64(n.flag());
        node(h, n.element().get());
        break;
      case NodeKind::Container:
        h.write_u64(n.flag());
        for (const Node& item : n.items()) node(h, item);
        break;
      case NodeKind::Complement:
        node(h, n.operand().get());
        break;
      case NodeKind::Record: {
        fields(h, n.fields());
        h.write_u64(n.clauses().size());
        // Each clause is hashed in a fresh hasher and the results are added with wrapping, so [a,
        // b] and [b, a] give the same sum, matching the multiset comparison of clauses.
        uint64_t sum = 0;
        for (const CatchAllClause& c : n.clauses()) {
          SipHasher13 own;
          node(own, c.key);
          node(own, c.value);
          sum += own.finish();
        }
        h.write_u64(sum);
        break;
      }
      case NodeKind::Object:
        fields(h, n.fields());
        break;
      case NodeKind::Union:
      case NodeKind::Intersection: {
        // Only the count and the order-free sum are written, so reordered or renumbered operands
        // still hash alike.
        h.write_u64(n.operands().size());
        uint64_t sum = 0;
        for (const Node& operand : n.operands()) {
          SipHasher13 own;
          node(own, operand);
          sum += own.finish();
        }
        h.write_u64(sum);
        break;
      }
      case NodeKind::Refinement: {
        node(h, n.base().get());
        h.write_u64(n.constraints().size());
        uint64_t sum = 0;
        for (const Constraint& c : n.constraints()) {
          SipHasher13 own;
          constraint(own, c);
          sum += own.finish();
        }
        h.write_u64(sum);
        break;
      }
      // Back edges are hashed by definition index. Placeholders fall to the default case, so
      // placeholders with different ids hash alike.
      case NodeKind::BackEdge:
        h.write_u64(n.definition());
        break;
      default:  // Anything .. Bytes and Placeholder: the tag alone
        break;
    }
  }

 private:
  void fields(SipHasher13& h, const FieldList& list) {
    h.write_u64(list.size());
    for (const Field& f : list) {
      // A 0xff byte follows every name, so an absent name and an empty name hash alike, as they
      // compare equal.
      if (f.name) h.write_bytes(*f.name);
      h.write_u8(0xff);
      h.write_u8(f.required);
      node(h, f.node);
    }
  }

  void constraint(SipHasher13& h, const Constraint& c) {
    h.write_u64(static_cast<uint64_t>(c.kind));
    switch (constraint_kind(c.kind).payload) {
      case ConstraintPayload::Length:
        h.write_u64(c.number);
        break;
      case ConstraintPayload::Pattern:
        if (c.pattern) h.write_bytes(*c.pattern);
        h.write_u8(0xff);
        break;
      case ConstraintPayload::Constant:
      case ConstraintPayload::Callable:
        entry(h, c.number);
        break;
    }
  }

  void entry(SipHasher13& h, uint64_t index) {
    // An index outside the pool contributes nothing, and so does an entry whose hook is missing or
    // fails.
    if (!pool_.contains(index)) return;
    const HostHooks& hooks = host_hooks();
    uint64_t object_hash = 0;
    uint64_t type_hash = 0;
    if (hooks.hash == nullptr || !hooks.hash(pool_[index], &object_hash, &type_hash)) return;
    h.write_u64(object_hash);
    h.write_u64(type_hash);
  }

  const ConstPool& pool_;
};

}  // namespace

int64_t schema_hash(const Schema& schema) {
  SchemaHasher hasher(schema.pool);
  SipHasher13 h;
  hasher.node(h, schema.root);
  h.write_u64(schema.definitions.size());
  for (const Definition& d : schema.definitions) hasher.node(h, d);
  int64_t result = static_cast<int64_t>(h.finish());
  // A finish value of -1 is reported as -2, so the result is never -1.
  return result == -1 ? -2 : result;
}

}  // namespace kestrune::ir
