// Schemas and the builder that produces them.
//
// A `Schema` is what a validator owns: its constants pool, its recursive
// definitions (a definition is the body node of one recursive definition,
// identified by its index) and its root. A `SchemaBuilder` is the mutable
// state of one construction: the pool under construction with its key index,
// and the definitions under construction. `finalise` (finalise.h) turns a
// builder and a root into a Schema.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ir/node.h"
#include "ir/pool.h"

namespace kestrune::ir {

using Definition = Node;

struct Schema {
  ConstPool pool;
  std::vector<Definition> definitions;
  Node root;

  // A schema sharing every node, with new references to the same pool entries.
  Schema copy() const;
};

struct PoolKeyHash {
  size_t operator()(const PoolKey& key) const;
};

class SchemaBuilder {
 public:
  SchemaBuilder() = default;
  SchemaBuilder(const SchemaBuilder&) = delete;
  SchemaBuilder& operator=(const SchemaBuilder&) = delete;
  SchemaBuilder(SchemaBuilder&&) = default;
  SchemaBuilder& operator=(SchemaBuilder&&) = default;

  // A builder holding new references to the schema's pool entries in the same
  // order (so every pool index stays valid), the key index rebuilt over them,
  // and copies of its definitions.
  static SchemaBuilder seeded(const Schema& schema);

  // Adds `object` under `key`, returning the index of an existing entry with an
  // equal key, or appending a new reference.
  uint64_t add_constant(HostRef object, const PoolKey& key);

  ConstPool& pool() { return pool_; }
  const ConstPool& pool() const { return pool_; }
  std::vector<Definition>& definitions() { return definitions_; }
  const std::vector<Definition>& definitions() const { return definitions_; }

 private:
  ConstPool pool_;
  std::unordered_map<PoolKey, uint64_t, PoolKeyHash> index_;
  std::vector<Definition> definitions_;
};

}  // namespace kestrune::ir
