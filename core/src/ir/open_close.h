// Opening and closing every record of a schema: `open_close` and
// `open_close_schema`.
//
// Opening makes each record admit undeclared keys with any value (beside the
// clauses it already has); closing makes it admit only its declared keys and
// the clauses that are not a catch-all for "every other key". The rewrite
// reads the records a schema is written out of, not the set it denotes, so
// two spellings of one set can open into two different sets.
#pragma once

#include <optional>
#include <variant>

#include "ir/finalise.h"
#include "ir/node.h"
#include "ir/schema.h"

namespace kestrune::ir {

enum class RecordMode : uint8_t { Open, Close };

// The rewritten node, or nullopt when nothing changes (the caller keeps its
// node). Back edges are not followed: definitions are rewritten on their own.
std::optional<Node> open_close(const Node& node, RecordMode mode);

// Rewrites the root and every definition, keeps the pool (new references,
// same indices) and finalises; opening can cross the node bound.
std::variant<Schema, BuildError> open_close_schema(const Schema& schema, RecordMode mode);

}  // namespace kestrune::ir
