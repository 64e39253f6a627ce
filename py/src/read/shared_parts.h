// Parts of a spec met more than once in one read are read once.
//
// A spec is a graph, not a tree: one class, dict or list literal or typing
// form is often named from several places (`child: Node` beside
// `children: list[Node]`). While one top-level read into a builder is open,
// every such part is remembered by identity together with the node it read
// as, so meeting it again costs a lookup instead of a second walk. A part met
// again whose node is small is shared as it is; a larger one becomes a
// definition of the builder, and every later meeting is a back edge to it, so
// the schema grows with the number of distinct parts and not of paths.
//
// A node read while a class or type alias higher up was still open may hold
// that read's placeholder. When such a read closes into a definition, the
// remembered nodes are brought up to date before they are handed out again,
// the same substitution the closing applies to the builder's definitions.
//
// The parts read are also counted as they are added (a part repeated counts
// its size each time), so a spec larger than a schema may hold nodes is
// refused after reading that many, not after building all of it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>

#include "ir/schema.h"

namespace kestrune::py {

// Whether reading `spec` is remembered: anything but None, the exact builtin
// constants and the builtin classes, which read in constant time, and
// validators, whose schemas are already built and are imported as they are.
bool is_shareable_spec(PyObject* spec);

// Keeps the read of one spec within its builder's session (opened by the
// outermost read into that builder on this thread, closed when it ends).
class SharedPartsScope {
 public:
  struct Session;  // the remembered parts of one builder's read

  explicit SharedPartsScope(ir::SchemaBuilder& builder);
  ~SharedPartsScope();
  SharedPartsScope(const SharedPartsScope&) = delete;
  SharedPartsScope& operator=(const SharedPartsScope&) = delete;

  // The node of a part already read in this session (shared, or a back edge
  // to the definition it became); nullopt when `spec` was not read yet, or
  // with ValueError set when repeating it crosses the node bound.
  std::optional<ir::Node> find(PyObject* spec);
  // Remembers the node `spec` read as; `may_hold_placeholder` when a class
  // or alias placeholder was handed out while it was read.
  void remember(PyObject* spec, const ir::Node& node, bool may_hold_placeholder);
  // Counts one part read; false with ValueError set when the session has
  // read more parts than a schema may hold nodes.
  bool count_part();

 private:
  bool check_parts();

  Session* session_;
  bool opened_;
};

// A class or alias read handed out the placeholder standing for itself.
void note_placeholder_issued();
// How many such placeholders this thread handed out so far.
uint64_t placeholders_issued();
// The placeholder `placeholder_id` was tied into BackEdge(`definition`) of
// `builder`.
void note_placeholder_closed(const ir::SchemaBuilder& builder, uint64_t placeholder_id,
                             uint64_t definition);

}  // namespace kestrune::py
