// Recursive definitions: tying a placeholder into a back edge.
//
// Entry points: `substitute_placeholder` (the rewrite of Placeholder(id) into
// BackEdge(i)), `has_unguarded_reference` (the contractiveness test) and
// `close_fixpoint`, which does both for a body read around a placeholder and
// appends the body as a new definition. Both front doors, recursive(...) and
// a self-referencing type alias, end in `close_fixpoint`; they differ only in
// the message of a non-contractive body.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "ir/finalise.h"
#include "ir/node.h"
#include "ir/schema.h"

namespace kestrune::ir {

inline constexpr std::string_view kRecursiveNotContractive =
    "recursive schema is not contractive: the recursive reference must occur under a structural "
    "constructor (a list, tuple, set, dict, record, or object)";
inline constexpr std::string_view kAliasNotContractive =
    "recursive type alias is not contractive: the alias names itself outside any structural "
    "constructor, so it denotes no set. Put the self-reference under a list, tuple, set, dict, "
    "record, or object";

// True for the kinds whose children are guarded: Sequence, Set, Record,
// Object, Container.
constexpr bool is_guarding_kind(NodeKind kind) {
  return kind == NodeKind::Sequence || kind == NodeKind::Set || kind == NodeKind::Record ||
         kind == NodeKind::Object || kind == NodeKind::Container;
}

// `node` with every Placeholder(placeholder_id) replaced by
// BackEdge(definition_index); nullopt when it holds none (the caller keeps
// its node). Changed union and intersection operand lists are re-sorted and
// deduplicated; no other law is applied.
std::optional<Node> substitute_placeholder(const Node& node, uint64_t placeholder_id,
                                           uint64_t definition_index);

// True when some path from `node` reaches BackEdge(target) without passing a
// guarding kind. Unguarded back edges to other existing definitions are
// followed into their bodies (each at most once); guarded ones never are.
bool has_unguarded_reference(const Node& node, uint64_t target, bool guarded,
                             const std::vector<Definition>& definitions);

// Turns `body`, read into `builder` around Placeholder(placeholder_id), into
// a new definition i (the builder's current definition count): the
// placeholder becomes BackEdge(i) in every existing definition and in the
// body, the body is tested for contractiveness, appended, and BackEdge(i) is
// returned. A non-contractive body leaves the builder's definitions with the
// substitution applied but nothing appended, and yields `not_contractive` as
// the error.
std::variant<Node, BuildError> close_fixpoint(SchemaBuilder& builder, Node body,
                                              uint64_t placeholder_id,
                                              std::string_view not_contractive);

// Ties several placeholders at once, for bodies that name one another:
// bodies[k], read around the placeholders `placeholder_ids`, becomes
// definition i + k (i the builder's current definition count), every
// placeholder ids[j] becoming BackEdge(i + j) in every definition and body.
// Returns the back edges in order. When a body reaches itself unguarded
// (through the others or not), none is appended and `not_contractive` is the
// error.
std::variant<std::vector<Node>, BuildError> close_fixpoints(
    SchemaBuilder& builder, std::vector<Node> bodies, std::span<const uint64_t> placeholder_ids,
    std::string_view not_contractive);

}  // namespace kestrune::ir
