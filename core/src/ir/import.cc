// Import of a finished schema into a build: `import_schema`.
//
// The schema's pool entries are added to the builder (equal keys collapse
// onto existing entries), giving the pool map. Its definitions reuse the
// first run of the builder's definitions they equal once relocated, or are
// appended; the root is relocated with the resulting offset.
#include <vector>

#include "ir/compare.h"
#include "ir/import.h"
#include "ir/relocate.h"
#include "ir/rewrite.h"

namespace kestrune::ir {

namespace {

Node relocated(const Node& node, const RelocationContext& context) {
  std::optional<Node> changed = relocate(node, context);
  return changed ? std::move(*changed) : node;
}

bool definitions_match_at(const std::vector<Definition>& ours, const Schema& schema,
                          RelocationContext context) {
  for (size_t j = 0; j < schema.definitions.size(); ++j) {
    const Node& theirs = schema.definitions[j];
    const Node& existing = ours[context.definition_offset + j];
    // Cheap rejection before relocating anything.
    if (theirs.kind() != existing.kind()) return false;
    std::optional<Node> changed = relocate(theirs, context);
    if (!nodes_equal(changed ? *changed : theirs, existing)) return false;
  }
  return true;
}

// Pool indices through the pool map, back edges through a map of the
// imported definitions to the builder's (kUndecided: not known yet).
class DefinitionMap final : public LeafMap {
 public:
  static constexpr uint64_t kUndecided = UINT64_MAX;

  DefinitionMap(std::span<const uint64_t> pool_map, const std::vector<uint64_t>& definitions)
      : pool_map_(pool_map), definitions_(definitions) {}

  uint64_t pool_index(uint64_t index) const override {
    return index < pool_map_.size() ? pool_map_[index] : index;
  }

  std::optional<Node> reference(const Node& node) const override {
    if (!node.is(NodeKind::BackEdge) || node.definition() >= definitions_.size()) {
      return std::nullopt;
    }
    return Node::back_edge(definitions_[node.definition()]);
  }

 private:
  std::span<const uint64_t> pool_map_;
  const std::vector<uint64_t>& definitions_;
};

Node mapped(const Node& node, const LeafMap& map) {
  std::optional<Node> changed = rewrite_leaves(node, map);
  return changed ? std::move(*changed) : node;
}

// Imports the definitions one by one: each that equals a definition the
// builder held before, once its references to itself and to the ones
// before it are mapped, is that definition; the others are appended. So a
// schema whose definitions the builder holds in another order or among
// others (the same shared part imported through several validators)
// brings no second copy. Returns the root in the builder's numbering.
Node import_definitions_one_by_one(std::vector<Definition>& definitions, const Schema& schema,
                                   std::span<const uint64_t> pool_map) {
  const size_t n = schema.definitions.size();
  const size_t existing = definitions.size();
  std::vector<uint64_t> map(n, DefinitionMap::kUndecided);
  DefinitionMap leaves(pool_map, map);
  uint64_t next = existing;
  std::vector<bool> matched(n, false);
  for (size_t j = 0; j < n; ++j) {
    const Node& theirs = schema.definitions[j];
    for (size_t e = 0; e < existing && !matched[j]; ++e) {
      if (definitions[e].kind() != theirs.kind()) continue;
      map[j] = e;
      if (nodes_equal(mapped(theirs, leaves), definitions[e])) matched[j] = true;
    }
    if (!matched[j]) map[j] = next++;
  }
  definitions.reserve(next);
  for (size_t j = 0; j < n; ++j) {
    if (!matched[j]) definitions.push_back(mapped(schema.definitions[j], leaves));
  }
  return mapped(schema.root, leaves);
}

}  // namespace

Node import_schema(SchemaBuilder& builder, const Schema& schema) {
  const ConstPool& pool = schema.pool;
  std::vector<uint64_t> pool_map(pool.size());
  for (uint64_t i = 0; i < pool.size(); ++i)
    pool_map[i] = builder.add_constant(pool[i], pool.key(i));

  std::vector<Definition>& definitions = builder.definitions();
  const size_t n = schema.definitions.size();
  const size_t m = definitions.size();
  RelocationContext context{pool_map, m};
  if (n > 0) {
    bool reused = false;
    for (size_t r = 0; n <= m && r <= m - n; ++r) {
      if (definitions_match_at(definitions, schema, RelocationContext{pool_map, r})) {
        context.definition_offset = r;
        reused = true;
        break;
      }
    }
    if (!reused) return import_definitions_one_by_one(definitions, schema, pool_map);
  }
  return relocated(schema.root, context);
}

}  // namespace kestrune::ir
