// Rendering schemas: `render_schema`.
//
// Only the bounds and the scalar kinds render yet; composite schemas show a
// placeholder text naming their kind.

#include "render.h"

namespace kestrune::py {

std::string render_schema(const ir::Schema& schema) {
  const ir::Node& root = schema.root;
  switch (root.kind()) {
    case ir::NodeKind::Anything: return root.spelled_any() ? "Any" : "anything";
    case ir::NodeKind::Nothing: return "nothing";
    case ir::NodeKind::None: return "None";
    case ir::NodeKind::Bool:
    case ir::NodeKind::Int:
    case ir::NodeKind::Float:
    case ir::NodeKind::Str:
    case ir::NodeKind::Bytes: return std::string(ir::kind_text(root));
    default: return "<Validator of " + std::string(ir::kind_text(root)) + ">";
  }
}

}  // namespace kestrune::py
