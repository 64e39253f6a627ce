// Finalisation: the end of every construction.
//
// `finalise` prunes definitions the root cannot reach, then enforces the three
// size bounds and the resolved-placeholder rule, in that order, and yields the
// immutable Schema. The per-thread stack of active placeholders (pushed by a
// recursive(...) call while its builder runs) decides which placeholders are
// resolved.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "ir/node.h"
#include "ir/schema.h"

namespace kestrune::ir {

constexpr uint64_t kMaxSchemaDepth = 128;
constexpr uint64_t kMaxDefinitions = 128;
constexpr uint64_t kMaxSchemaNodes = 100000;

struct BuildError {
  // Which rule refused the schema, for callers that act on it (the boundary
  // tells Python callers through the exception, never through its text).
  enum class Kind : uint8_t { kTooDeep, kTooManyDefinitions, kTooLarge, kNotContractive };
  std::string message;  // raised as ValueError at the boundary
  Kind kind = Kind::kTooLarge;
};

// The error of a schema spanning `nodes` nodes, past kMaxSchemaNodes.
BuildError too_large(uint64_t nodes);

// Consumes the builder. On failure everything is dropped.
std::variant<Schema, BuildError> finalise(SchemaBuilder&& builder, Node root);

// As `finalise` for each of several roots over one builder (each schema
// keeps the definitions its root reaches, with new references to the whole
// pool); the first root that breaks a bound decides the error.
std::variant<std::vector<Schema>, BuildError> finalise_each(SchemaBuilder&& builder,
                                                            const std::vector<Node>& roots);

// The error of a schema holding `count` definitions, past kMaxDefinitions.
BuildError too_many_definitions(uint64_t count);

uint64_t schema_depth(const Node& node);
uint64_t schema_node_count(const Node& node);  // saturating
bool holds_unresolved_placeholder(const Node& node);

// The calling thread's stack of active placeholder ids.
void push_active_placeholder(uint64_t id);
void pop_active_placeholder(uint64_t id);
bool placeholder_active(uint64_t id);
uint64_t next_placeholder_id();  // process-wide, never repeats

}  // namespace kestrune::ir
