// Rendering schemas: `render_schema` and the `Renderer` driver, leaves and
// recursive definitions.
//
// A recursive definition is written out as "recursive(lambda X: body)"
// wherever it is reached from outside itself; inside its own text a back
// edge to it prints its variable. A definition whose text never prints its
// variable (a self-referencing dataclass, shown by its class name) is written
// as its body alone. Constants and classes are shown through
// the value display; a display that raises shows "<unrepresentable>".

#include "render/renderer.h"

#include "errors.h"

namespace kestrune::py {

using ir::Node;
using ir::NodeKind;

std::string render_schema(const ir::Schema& schema) {
  Renderer renderer(schema);
  return renderer.node(schema.root, 0);
}

std::string Renderer::variable_name(size_t n) {
  switch (n) {
    case 0: return "X";
    case 1: return "Y";
    case 2: return "Z";
    default: return "T" + std::to_string(n);
  }
}

std::string Renderer::constant(uint64_t pool_index) const {
  if (!schema_.pool.contains(pool_index)) return "<unknown>";
  return constant_display(static_cast<PyObject*>(schema_.pool[pool_index]));
}

std::string Renderer::class_name(uint64_t pool_index) const {
  if (!schema_.pool.contains(pool_index)) return "<unknown>";
  return class_display(static_cast<PyObject*>(schema_.pool[pool_index]));
}

std::string Renderer::back_edge(const Node& node, uint32_t depth) {
  const uint64_t d = node.definition();
  for (Binding& binding : bindings_) {
    if (binding.definition == d) {
      binding.used = true;
      return binding.name;
    }
  }
  if (d >= schema_.definitions.size()) return "<unknown>";
  std::string name = variable_name(bindings_.size());
  bindings_.push_back(Binding{d, name, false});
  std::string body = this->node(schema_.definitions[d], depth + 1);
  const bool used = bindings_.back().used;
  bindings_.pop_back();
  // A body whose text never names its variable (a class shown by its name)
  // stands for itself.
  if (!used) return body;
  return "recursive(lambda " + name + ": " + body + ")";
}

std::string Renderer::node(const Node& node, uint32_t depth) {
  if (depth > kMaxRenderDepth || ++rendered_ > kMaxRenderedNodes) {
    // What was cut may name any open variable: keep every open definition
    // written out in full.
    for (Binding& binding : bindings_) binding.used = true;
    return "<...>";
  }
  switch (node.kind()) {
    case NodeKind::Anything: return node.spelled_any() ? "Any" : "anything";
    case NodeKind::Nothing: return "nothing";
    case NodeKind::None:
    case NodeKind::Bool:
    case NodeKind::Int:
    case NodeKind::Float:
    case NodeKind::Str:
    case NodeKind::Bytes: return std::string(ir::kind_text(node));
    case NodeKind::Literal: return "Literal[" + constant(node.pool_index()) + "]";
    case NodeKind::Sequence: return sequence(node, depth);
    case NodeKind::Set:
      return (node.is_frozen() ? "frozenset[" : "set[") + this->node(node.element().get(), depth + 1) +
             "]";
    case NodeKind::Record: return record(node, depth);
    case NodeKind::Union: return union_of(node, depth);
    case NodeKind::Intersection: return intersection(node, depth);
    case NodeKind::Complement: return "complement(" + this->node(node.operand().get(), depth + 1) + ")";
    case NodeKind::Instance: return class_name(node.pool_index());
    case NodeKind::Object: return object(node, depth);
    case NodeKind::Refinement: return refinement(node, depth);
    case NodeKind::BackEdge: return back_edge(node, depth);
    case NodeKind::Placeholder: return "<...>";
    case NodeKind::Container: return container(node, depth);
  }
  return "<unknown>";
}

}  // namespace kestrune::py
