// Schemas and their builder: `Schema::copy`, `SchemaBuilder::seeded`,
// `SchemaBuilder::add_constant` and the hash of pool keys.
#include "ir/schema.h"

#include <functional>
#include <string_view>

namespace kestrune::ir {

// The copy takes new references to the pool entries through `pool.copy()` and shares the
// definition and root nodes rather than rebuilding them.
Schema Schema::copy() const {
  return Schema{pool.copy(), definitions, root};
}

size_t PoolKeyHash::operator()(const PoolKey& key) const {
  // Adding one to the kind before multiplying keeps kind zero from seeding the hash with zero;
  // number and bytes are then mixed in with shifts of the running value.
  uint64_t h = (static_cast<uint64_t>(key.kind) + 1) * 0x9E3779B97F4A7C15ull;
  h ^= key.number + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
  // An empty byte string adds nothing, so it hashes the same as having no bytes.
  if (!key.bytes.empty()) {
    h ^= std::hash<std::string_view>{}(key.bytes) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  }
  return static_cast<size_t>(h);
}

SchemaBuilder SchemaBuilder::seeded(const Schema& schema) {
  SchemaBuilder builder;
  builder.pool_ = schema.pool.copy();
  builder.index_.reserve(builder.pool_.size());
  for (uint64_t i = 0; i < builder.pool_.size(); ++i) {
    builder.index_.emplace(builder.pool_.key(i), i);  // keeps the first of equal keys
  }
  builder.definitions_ = schema.definitions;
  return builder;
}

uint64_t SchemaBuilder::add_constant(HostRef object, const PoolKey& key) {
  // Looking up before appending makes equal keys share one pool index; on a hit `object` is not
  // stored.
  auto found = index_.find(key);
  if (found != index_.end()) return found->second;
  uint64_t index = pool_.append(object, key);
  index_.emplace(key, index);
  return index;
}

}  // namespace kestrune::ir
