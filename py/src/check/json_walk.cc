// The one-pass entry `is_json_text_member` over the document's text,
// `json_to_host`, and `may_accept_container`, which picks the operand of a
// union that a container read once is checked against.

#include "check/json_walk.h"

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "binding/ref.h"
#include "load/json_build.h"
#include "check/json_stream_cursor.h"
#include "check/json_tree_cursor.h"
#include "check/walk.h"
#include "json/skip.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;
using json::Kind;
using json::TreeNode;

PyObject* json_to_host(const json::Document& document, const TreeNode& node) {
  switch (node.kind) {
    case Kind::Null: return Py_NewRef(Py_None);
    case Kind::True: return Py_NewRef(Py_True);
    case Kind::False: return Py_NewRef(Py_False);
    case Kind::Int: return PyLong_FromLongLong(document.as_int(node));
    case Kind::BigInt: {
      std::string digits(document.text(node));
      return PyLong_FromString(digits.c_str(), nullptr, 10);
    }
    case Kind::Float: return PyFloat_FromDouble(document.as_float(node));
    case Kind::String: return make_str(document.text(node), node.width);
    case Kind::Array: {
      Ref list = Ref::steal(PyList_New(node.count));
      if (!list) return nullptr;
      const TreeNode* child = document.first_child(node);
      for (uint32_t i = 0; i < node.count; ++i, child = &document.next_sibling(*child)) {
        PyObject* item = json_to_host(document, *child);
        if (item == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), i, item);
      }
      return list.release();
    }
    case Kind::Object: {
      Ref dict = Ref::steal(PyDict_New());
      if (!dict) return nullptr;
      const TreeNode* key = document.first_child(node);
      for (uint32_t i = 0; i < node.count; ++i) {
        const TreeNode& value = document.next_sibling(*key);
        Ref k = Ref::steal(json_to_host(document, *key));
        Ref v = Ref::steal(json_to_host(document, value));
        if (!k || !v || PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return nullptr;
        key = &document.next_sibling(value);
      }
      return dict.release();
    }
  }
  return nullptr;
}

bool may_accept_container(const ir::Schema& schema, const Node& node, Kind kind, int back_edges) {
  switch (node.kind()) {
    case NodeKind::Anything:
    case NodeKind::Instance:      // asks the host, which may run user code
    case NodeKind::Object:        // attributes of the host object
    case NodeKind::Intersection:  // its operands are checked in order
    case NodeKind::Complement:
    case NodeKind::Container:     // arrays and objects by its views
      return true;
    case NodeKind::Sequence: return kind == Kind::Array && !node.is_tuple();
    case NodeKind::Record: return kind == Kind::Object;
    case NodeKind::Refinement: return may_accept_container(schema, node.base().get(), kind, back_edges);
    case NodeKind::Union:
      for (const Node& operand : node.operands()) {
        if (may_accept_container(schema, operand, kind, back_edges)) return true;
      }
      return false;
    case NodeKind::Literal: {
      // Only a constant of the exact type the container loads as could equal it.
      const ir::ConstPool& pool = schema.pool;
      if (!pool.contains(node.pool_index())) return false;
      PyObject* constant = static_cast<PyObject*>(pool[node.pool_index()]);
      return Py_IS_TYPE(constant, kind == Kind::Array ? &PyList_Type : &PyDict_Type);
    }
    case NodeKind::BackEdge:
      if (back_edges >= 8 || node.definition() >= schema.definitions.size()) return true;
      return may_accept_container(schema, schema.definitions[node.definition()], kind, back_edges + 1);
    default:
      return false;  // scalar leaves, Nothing, Set, Placeholder
  }
}

int is_json_text_member(const ir::Schema& schema, const Precompute* precompute,
                        std::string_view text, const json::Options& options) {
  WalkState state;
  state.schema = &schema;
  state.precompute = precompute;
  bool member = false;
  {
    StreamCursor cursor(text, options, state);
    state.stream = &cursor;
    Context context = boolean_context(&state);
    StreamCursor::Value root;
    member = cursor.read(&root) && check<StreamCursor>(schema.root, root, context) && cursor.at_document_end();
  }
  if (state.fatal_type != nullptr) {
    // A document that is not valid JSON is refused before any error of the
    // walk is raised, as when it was parsed whole first.
    json::Skipper skipper(text, options);
    if (!skipper.check_document().ok()) return 0;
    state.restore_fatal();
    return -1;
  }
  return member ? 1 : 0;
}

}  // namespace kestrune::py
