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
    if (!reused) {
      definitions.reserve(m + n);
      for (const Definition& d : schema.definitions) definitions.push_back(relocated(d, context));
    }
  }
  return relocated(schema.root, context);
}

}  // namespace kestrune::ir
