// The state of one rendering of a schema as the annotation that rebuilds it.
//
// A `Renderer` reads the schema's pool and definitions, tracks the depth of
// the node being written (nodes deeper than kMaxRenderDepth are cut off as
// "<...>") and the binding table: the variable name given to each recursive
// definition whose text is currently being written. Depth and bindings are
// restored on every return, so one renderer can render any node.
//
// A definition is written out wherever it is reached from outside itself, so
// definitions that all name one another write each other out nested, in text
// that grows exponentially with their number. One rendering therefore writes
// at most kMaxRenderedNodes nodes; those past it are cut off as "<...>" too,
// which bounds the text (and the time) of any schema's repr.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ir/schema.h"

namespace kestrune::py {

constexpr uint32_t kMaxRenderDepth = 200;
constexpr uint64_t kMaxRenderedNodes = 100000;

// The whole schema as the annotation that rebuilds it.
std::string render_schema(const ir::Schema& schema);

class Renderer {
 public:
  explicit Renderer(const ir::Schema& schema) : schema_(schema) {}

  // The text of `node` at `depth` (the root is at depth 0).
  std::string node(const ir::Node& node, uint32_t depth);

  // The variable name of the n-th open binding: X, Y, Z, T3, T4, ...
  static std::string variable_name(size_t n);

 private:
  // Composite kinds (shapes.cc).
  std::string sequence(const ir::Node& node, uint32_t depth);
  std::string record(const ir::Node& node, uint32_t depth);
  std::string object(const ir::Node& node, uint32_t depth);
  std::string union_of(const ir::Node& node, uint32_t depth);
  std::string intersection(const ir::Node& node, uint32_t depth);
  std::string refinement(const ir::Node& node, uint32_t depth);
  std::string container(const ir::Node& node, uint32_t depth);

  std::string back_edge(const ir::Node& node, uint32_t depth);

  // The display of a pool entry, "<unknown>" outside the pool.
  std::string constant(uint64_t pool_index) const;
  // The class display of a pool entry, "<unknown>" outside the pool.
  std::string class_name(uint64_t pool_index) const;

  const ir::Schema& schema_;
  struct Binding {
    uint64_t definition;
    std::string name;  // the variable
    bool used;         // the variable was printed
  };
  std::vector<Binding> bindings_;
  uint64_t rendered_ = 0;  // nodes written so far
};

}  // namespace kestrune::py
