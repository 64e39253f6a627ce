// Placeholder substitution, the contractiveness test and the closing of a
// fixpoint: `substitute_placeholder`, `has_unguarded_reference`,
// `close_fixpoint`.
//
// The contractiveness test walks with an explicit stack, so a deep body
// cannot exhaust the native stack; a definition entered through an unguarded
// back edge is walked once (reachability needs no more).
#include "ir/recursion.h"

#include <string>
#include <utility>

#include "ir/rewrite.h"

namespace kestrune::ir {

namespace {

class PlaceholderToBackEdge final : public LeafMap {
 public:
  PlaceholderToBackEdge(uint64_t id, uint64_t definition) : id_(id), definition_(definition) {}

  uint64_t pool_index(uint64_t index) const override { return index; }

  std::optional<Node> reference(const Node& node) const override {
    if (!node.is(NodeKind::Placeholder) || node.placeholder_id() != id_) return std::nullopt;
    return Node::back_edge(definition_);
  }

 private:
  uint64_t id_;
  uint64_t definition_;
};

}  // namespace

std::optional<Node> substitute_placeholder(const Node& node, uint64_t placeholder_id,
                                           uint64_t definition_index) {
  return rewrite_leaves(node, PlaceholderToBackEdge(placeholder_id, definition_index));
}

bool has_unguarded_reference(const Node& node, uint64_t target, bool guarded,
                             const std::vector<Definition>& definitions) {
  struct Item {
    const Node* node;
    bool guarded;
  };
  std::vector<Item> stack{{&node, guarded}};
  std::vector<bool> entered(definitions.size(), false);
  std::vector<const Node*> children;
  while (!stack.empty()) {
    Item at = stack.back();
    stack.pop_back();
    const Node& n = *at.node;
    if (n.is(NodeKind::BackEdge)) {
      if (at.guarded) continue;
      const uint64_t e = n.definition();
      if (e == target) return true;
      if (e >= definitions.size() || entered[e]) continue;
      entered[e] = true;
      stack.push_back({&definitions[e], false});
      continue;
    }
    // Below a guarding kind every back edge is guarded, and a guarded one is
    // never followed: nothing there can answer true.
    if (at.guarded || is_guarding_kind(n.kind())) continue;
    // Pushed in reverse so that children are tested in enumeration order.
    children.clear();
    for_each_child(n, [&children](const Node& child) { children.push_back(&child); });
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
  }
  return false;
}

std::variant<Node, BuildError> close_fixpoint(SchemaBuilder& builder, Node body,
                                              uint64_t placeholder_id,
                                              std::string_view not_contractive) {
  std::vector<Definition>& definitions = builder.definitions();
  const uint64_t index = definitions.size();
  for (Definition& definition : definitions) {
    if (std::optional<Node> changed = substitute_placeholder(definition, placeholder_id, index)) {
      definition = std::move(*changed);
    }
  }
  if (std::optional<Node> changed = substitute_placeholder(body, placeholder_id, index)) {
    body = std::move(*changed);
  }
  if (has_unguarded_reference(body, index, false, definitions)) {
    return BuildError{std::string(not_contractive), BuildError::Kind::kNotContractive};
  }
  definitions.push_back(std::move(body));
  return Node::back_edge(index);
}

}  // namespace kestrune::ir
