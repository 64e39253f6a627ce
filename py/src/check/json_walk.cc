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

namespace {

constexpr int kParseWhole = 1;

// Whether the report of a failing array checked by `node` is made of the
// reports of its failing elements, in their order: a list of any length
// whose elements all have the one schema.
bool reported_by_elements(const Node& node, const StreamCursor::Value& value) {
  return node.is(NodeKind::Sequence) && !node.is_tuple() && node.prefix().empty() && node.tail() &&
         value.kind == Kind::Array;
}

// Ends a report made in parts: the walk's answer, or `kParseWhole` with the
// report emptied when the parts could not decide it.
int end_in_parts(WalkState& state, bool decided, Report* report) {
  if (state.restore_fatal()) return -1;
  if (decided) return 0;
  report->violations.clear();
  report->omitted = 0;
  return kParseWhole;
}

// The report of every failing element of the root array, each parsed alone
// when the reading finds it failing: the memory is that of the largest
// element, not of the document.
int report_elements(const ir::Schema& schema, const Precompute* precompute, std::string_view text,
                    const json::Options& options, Report* report) {
  WalkState state;
  state.schema = &schema;
  state.precompute = precompute;
  StreamCursor cursor(text, options, state);
  state.stream = &cursor;
  StreamCursor::Value root;
  if (!cursor.read(&root) || !reported_by_elements(schema.root, root)) return kParseWhole;
  const Node& element = schema.root.tail().get();
  uint64_t index = 0;
  bool failed = false;
  bool disagree = false;
  json::Document part;
  const bool complete = cursor.elements(root, [&](StreamCursor::Value& item) {
    const size_t element_depth = cursor.depth();
    state.depth = 1;
    Context membership = boolean_context(&state);
    if (check_boolean_read_once<StreamCursor>(element, item, membership)) {
      ++index;
      return true;
    }
    if (state.stop) return false;
    size_t end = 0;
    if (!json::Document::parse_value(text, item.start, element_depth, options, &part, &end).ok()) {
      return false;
    }
    Path path{PathItem::of_unsigned(index)};
    const int result =
        collect_document_violations(schema, precompute, element, part, std::move(path), 1, report);
    if (result != 0) {
      disagree = result == 1;  // else a fatal exception, set
      return false;
    }
    failed = true;
    cursor.seek(end, element_depth);
    ++index;
    return true;
  });
  if (PyErr_Occurred()) return -1;
  return end_in_parts(state, complete && failed && !state.stop && cursor.at_document_end(), report);
}

// The first failure, reading no further than the element that holds it,
// through nested lists.
int report_first_failure(const ir::Schema& schema, const Precompute* precompute,
                         std::string_view text, const json::Options& options, Report* report) {
  WalkState state;
  state.schema = &schema;
  state.precompute = precompute;
  StreamCursor cursor(text, options, state);
  state.stream = &cursor;
  const Node* node = &schema.root;
  Path path;
  StreamCursor::Value value;
  if (!cursor.read(&value)) return kParseWhole;
  // The checks open around the value: one per list gone into.
  uint32_t depth = 0;
  while (reported_by_elements(*node, value) && depth + 1 < kMaxWalkDepth) {
    const Node& element = node->tail().get();
    uint64_t index = 0;
    bool failed = false;
    size_t element_depth = 0;
    cursor.elements(value, [&](StreamCursor::Value& item) {
      element_depth = cursor.depth();
      state.depth = depth + 1;
      Context membership = boolean_context(&state);
      if (check_boolean_read_once<StreamCursor>(element, item, membership)) {
        ++index;
        return true;
      }
      failed = !state.stop;
      value = item;
      return false;
    });
    if (!failed) break;  // a grammar error, a fatal exception, or no failing element
    // Read the failing element again, from its start.
    cursor.seek(value.start, element_depth);
    if (!cursor.read(&value)) return kParseWhole;
    node = &element;
    path.push_back(PathItem::of_unsigned(index));
    ++depth;
  }
  if (state.stop || depth == 0) return end_in_parts(state, false, report);
  json::Document part;
  size_t end = 0;
  if (!json::Document::parse_value(text, value.start, cursor.depth(), options, &part, &end).ok()) {
    return kParseWhole;
  }
  const int result = collect_document_violations(schema, precompute, *node, part, std::move(path),
                                                 depth, report);
  return result == 1 ? end_in_parts(state, false, report) : result;
}

}  // namespace

int report_document_in_parts(const ir::Schema& schema, const Precompute* precompute,
                             std::string_view text, const json::Options& options,
                             Report* report) {
  if (report->fail_fast) return report_first_failure(schema, precompute, text, options, report);
  return report_elements(schema, precompute, text, options, report);
}

}  // namespace kestrune::py
