// Parts of a spec met more than once in one read are read once: the session
// of remembered parts per builder, `SharedPartsScope`.

#include "read/shared_parts.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "binding/ref.h"
#include "build_error.h"
#include "ir/finalise.h"
#include "ir/recursion.h"
#include "validator.h"

namespace kestrune::py {

using ir::Node;

namespace {

// A remembered node of at most this many nodes is shared where it is met
// again; a larger one becomes a definition. Sharing a small node repeats it
// in the finished schema, which costs less than the indirection of a back
// edge and keeps small schemas as they read.
constexpr uint64_t kSharedInline = 16;

// Shared parts become definitions while the builder holds fewer than this,
// which leaves room for the recursive ones under the bound on definitions.
// Past it, a part met again is repeated as it would be without sharing, and
// its size counts toward the node bound each time.
constexpr uint64_t kSharedDefinitions = ir::kMaxDefinitions / 2;

// The node count of `node` as the bound counts it, or `limit` + 1 when that
// is past `limit` (the walk stops there).
uint64_t span_up_to(const Node& node, uint64_t limit) {
  std::vector<const Node*> stack{&node};
  uint64_t count = 0;
  while (!stack.empty()) {
    const Node* at = stack.back();
    stack.pop_back();
    count += 1 + (at->is(ir::NodeKind::Refinement) ? at->constraints().size() : 0);
    if (count > limit) return limit + 1;
    ir::for_each_child(*at, [&stack](const Node& child) { stack.push_back(&child); });
  }
  return count;
}

struct Closing {
  uint64_t placeholder_id;
  uint64_t definition;
};

struct Part {
  Ref spec;  // held, so that its identity is not reused while remembered
  Node node;
  // The number of the session's closings already applied to `node`; only
  // a node read while a placeholder was handed out can need any.
  size_t closings_seen;
  bool may_hold_placeholder;
  bool is_definition;
};

thread_local uint64_t t_placeholders_issued = 0;

}  // namespace

struct SharedPartsScope::Session {
  const ir::SchemaBuilder* builder;
  unsigned open_reads = 0;
  uint64_t parts_read = 0;
  std::unordered_map<PyObject*, Part> parts;
  std::vector<Closing> closings;
};

namespace {

thread_local std::vector<std::unique_ptr<SharedPartsScope::Session>> t_sessions;

SharedPartsScope::Session* session_of(const ir::SchemaBuilder& builder) {
  for (auto it = t_sessions.rbegin(); it != t_sessions.rend(); ++it) {
    if ((*it)->builder == &builder) return it->get();
  }
  return nullptr;
}

}  // namespace

bool is_shareable_spec(PyObject* spec) {
  if (spec == Py_None || PyLong_CheckExact(spec) || PyUnicode_CheckExact(spec) ||
      PyFloat_CheckExact(spec) || PyBytes_CheckExact(spec) || PyBool_Check(spec)) {
    return false;
  }
  // A validator imported twice stays two copies: its size is its own, and
  // combining one with itself in a loop is refused by the node bound.
  if (is_validator(spec)) return false;
  // Static classes (the builtins) read as scalars or fixed shapes.
  if (PyType_Check(spec)) {
    return PyType_HasFeature(reinterpret_cast<PyTypeObject*>(spec), Py_TPFLAGS_HEAPTYPE);
  }
  return true;
}

SharedPartsScope::SharedPartsScope(ir::SchemaBuilder& builder)
    : session_(session_of(builder)), opened_(session_ == nullptr) {
  if (opened_) {
    t_sessions.push_back(std::make_unique<Session>());
    session_ = t_sessions.back().get();
    session_->builder = &builder;
  }
  ++session_->open_reads;
}

SharedPartsScope::~SharedPartsScope() {
  --session_->open_reads;
  if (!opened_) return;
  // Sessions nest like the reads that opened them.
  for (auto it = t_sessions.begin(); it != t_sessions.end(); ++it) {
    if (it->get() == session_) {
      t_sessions.erase(it);
      break;
    }
  }
}

std::optional<Node> SharedPartsScope::find(PyObject* spec) {
  auto it = session_->parts.find(spec);
  if (it == session_->parts.end()) return std::nullopt;
  Part& part = it->second;
  if (part.is_definition) return Node::back_edge(part.node.definition());
  if (part.may_hold_placeholder) {
    for (; part.closings_seen < session_->closings.size(); ++part.closings_seen) {
      const Closing& closing = session_->closings[part.closings_seen];
      std::optional<Node> changed =
          ir::substitute_placeholder(part.node, closing.placeholder_id, closing.definition);
      if (changed) part.node = std::move(*changed);
    }
  }
  if (part.node.is(ir::NodeKind::BackEdge)) return part.node;
  auto& definitions = const_cast<ir::SchemaBuilder*>(session_->builder)->definitions();
  const uint64_t span = span_up_to(part.node, ir::kMaxSchemaNodes);
  if (span <= kSharedInline || definitions.size() >= kSharedDefinitions) {
    session_->parts_read += span;
    if (!check_parts()) return std::nullopt;
    return part.node;
  }
  // Met again and large: from now on a definition. A placeholder still open
  // in it is substituted by the closing, as in every definition.
  const uint64_t index = definitions.size();
  definitions.push_back(std::move(part.node));
  part.node = Node::back_edge(index);
  part.is_definition = true;
  return part.node;
}

void SharedPartsScope::remember(PyObject* spec, const Node& node, bool may_hold_placeholder) {
  // A bare placeholder is what a class or alias reads as inside itself; it is
  // as cheap to read again, and remembering it would hide the body.
  if (node.is(ir::NodeKind::Placeholder)) return;
  session_->parts.insert_or_assign(
      spec, Part{Ref::borrow(spec), node, session_->closings.size(),
                 may_hold_placeholder, /*is_definition=*/false});
}

bool SharedPartsScope::count_part() {
  ++session_->parts_read;
  return check_parts();
}

bool SharedPartsScope::check_parts() {
  if (session_->parts_read <= ir::kMaxSchemaNodes) return true;
  raise_build_error(ir::too_large(session_->parts_read));
  return false;
}

void note_placeholder_issued() { ++t_placeholders_issued; }

uint64_t placeholders_issued() { return t_placeholders_issued; }

void note_placeholder_closed(const ir::SchemaBuilder& builder, uint64_t placeholder_id,
                             uint64_t definition) {
  if (SharedPartsScope::Session* session = session_of(builder)) {
    session->closings.push_back(Closing{placeholder_id, definition});
  }
}

}  // namespace kestrune::py
