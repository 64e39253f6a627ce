// Recognising the JSON values definition, and the scans that stand for its
// walk: `JsonValues`, `host_json_value_height`, `tree_json_value_height`.

#include "check/json_values.h"

#include <algorithm>

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;

namespace {

bool is_back_edge_to(const Node& node, uint64_t definition) {
  return node.is(NodeKind::BackEdge) && node.definition() == definition;
}

// `None | bool | int | float | str | list[d] | dict[str, d]`, in any order.
bool is_json_values_body(const Node& body, uint64_t d) {
  if (!body.is(NodeKind::Union) || body.operands().size() != 7) return false;
  unsigned seen = 0;
  for (const Node& operand : body.operands()) {
    unsigned bit = 0;
    switch (operand.kind()) {
      case NodeKind::None: bit = 1; break;
      case NodeKind::Bool: bit = 2; break;
      case NodeKind::Int: bit = 4; break;
      case NodeKind::Float: bit = 8; break;
      case NodeKind::Str: bit = 16; break;
      case NodeKind::Sequence:
        if (operand.is_tuple() || !operand.prefix().empty() || !operand.tail() ||
            !is_back_edge_to(operand.tail().get(), d)) {
          return false;
        }
        bit = 32;
        break;
      case NodeKind::Record:
        if (!operand.fields().empty() || operand.clauses().size() != 1 ||
            !operand.clauses()[0].key.is(NodeKind::Str) ||
            !is_back_edge_to(operand.clauses()[0].value, d)) {
          return false;
        }
        bit = 64;
        break;
      default: return false;
    }
    if ((seen & bit) != 0) return false;
    seen |= bit;
  }
  return seen == 127;
}

// The height of a container at `level` (its own level), or -1.
int host_height(PyObject* v, int level, int max_height) {
  if (is_json_scalar(v)) return level;
  if (level >= max_height) return -1;
  int height = level + 1;
  if (Py_IS_TYPE(v, &PyList_Type)) {
    // Scans run no user code: the list cannot change under them.
    const Py_ssize_t n = PyList_GET_SIZE(v);
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* item = PyList_GET_ITEM(v, i);
      if (is_json_scalar(item)) continue;
      const int h = host_height(item, level + 1, max_height);
      if (h < 0) return -1;
      height = std::max(height, h);
    }
    return height;
  }
  if (Py_IS_TYPE(v, &PyDict_Type)) {
    Py_ssize_t position = 0;
    PyObject *key, *item;
    while (PyDict_Next(v, &position, &key, &item)) {
      if (!Py_IS_TYPE(key, &PyUnicode_Type)) return -1;
      if (is_json_scalar(item)) continue;
      const int h = host_height(item, level + 1, max_height);
      if (h < 0) return -1;
      height = std::max(height, h);
    }
    return height;
  }
  return -1;
}

}  // namespace

void JsonValues::build(const ir::Schema& schema) {
  definitions_.assign(schema.definitions.size(), false);
  for (size_t d = 0; d < schema.definitions.size(); ++d) {
    definitions_[d] = is_json_values_body(schema.definitions[d], d);
  }
}

int host_json_value_height(PyObject* value, int max_height) {
  if (max_height < 0) return -1;
  return host_height(value, 0, max_height);
}

int tree_json_value_height(const json::Document& document, const json::TreeNode& value,
                           int max_height) {
  if (max_height < 0) return -1;
  // Nodes are in pre-order, each knowing where its subtree ends: walk the
  // subtree with a stack of the ends of the containers open around a node.
  const uint32_t first = document.index_of(value);
  int height = 0;
  uint32_t ends[256];
  int open = 0;
  for (uint32_t i = first; i < value.end;) {
    while (open > 0 && i >= ends[open - 1]) --open;
    const json::TreeNode& node = document.node(i);
    if (node.kind == json::Kind::Array || node.kind == json::Kind::Object) {
      // Elements and member values of this container are one level deeper.
      if (open >= max_height || open >= 255) return -1;
      ends[open++] = node.end;
      height = std::max(height, open);
    }
    ++i;
  }
  return height;
}

}  // namespace kestrune::py
