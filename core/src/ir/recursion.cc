// Placeholder substitution, the contractiveness test and the closing of a
// fixpoint: `substitute_placeholder`, `has_unguarded_reference`,
// `close_fixpoint`.
//
// The contractiveness test walks with an explicit stack, so a deep body
// cannot exhaust the native stack; a definition entered through an unguarded
// back edge is walked once (reachability needs no more).
#include "ir/recursion.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "ir/rewrite.h"

namespace kestrune::ir {

namespace {

// Each placeholder of `ids` into a back edge: ids[k] to `first` + k.
class PlaceholdersToBackEdges final : public LeafMap {
 public:
  PlaceholdersToBackEdges(std::span<const uint64_t> ids, uint64_t first) {
    for (size_t k = 0; k < ids.size(); ++k) definitions_.emplace(ids[k], first + k);
  }

  uint64_t pool_index(uint64_t index) const override { return index; }

  std::optional<Node> reference(const Node& node) const override {
    if (!node.is(NodeKind::Placeholder)) return std::nullopt;
    auto found = definitions_.find(node.placeholder_id());
    if (found == definitions_.end()) return std::nullopt;
    return Node::back_edge(found->second);
  }

 private:
  std::unordered_map<uint64_t, uint64_t> definitions_;
};

}  // namespace

std::optional<Node> substitute_placeholder(const Node& node, uint64_t placeholder_id,
                                           uint64_t definition_index) {
  const uint64_t ids[] = {placeholder_id};
  return rewrite_leaves(node, PlaceholdersToBackEdges(ids, definition_index));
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

std::variant<std::vector<Node>, BuildError> close_fixpoints(
    SchemaBuilder& builder, std::vector<Node> bodies, std::span<const uint64_t> placeholder_ids,
    std::string_view not_contractive) {
  std::vector<Definition>& definitions = builder.definitions();
  const uint64_t first = definitions.size();
  const PlaceholdersToBackEdges tie(placeholder_ids, first);
  for (Definition& definition : definitions) {
    if (std::optional<Node> changed = rewrite_leaves(definition, tie)) {
      definition = std::move(*changed);
    }
  }
  for (Node& body : bodies) {
    if (std::optional<Node> changed = rewrite_leaves(body, tie)) body = std::move(*changed);
  }
  // Appended together, so that a path through another body of the group
  // that reaches a body unguarded is seen.
  for (Node& body : bodies) definitions.push_back(std::move(body));
  std::vector<Node> edges;
  for (uint64_t k = 0; k < placeholder_ids.size(); ++k) {
    if (has_unguarded_reference(definitions[first + k], first + k, false, definitions)) {
      definitions.resize(first);
      return BuildError{std::string(not_contractive), BuildError::Kind::kNotContractive};
    }
    edges.push_back(Node::back_edge(first + k));
  }
  return edges;
}

std::variant<Node, BuildError> close_fixpoint(SchemaBuilder& builder, Node body,
                                              uint64_t placeholder_id,
                                              std::string_view not_contractive) {
  std::vector<Node> bodies;
  bodies.push_back(std::move(body));
  const uint64_t ids[] = {placeholder_id};
  auto closed = close_fixpoints(builder, std::move(bodies), ids, not_contractive);
  if (auto* error = std::get_if<BuildError>(&closed)) return std::move(*error);
  return std::move(std::get<std::vector<Node>>(closed)[0]);
}

}  // namespace kestrune::ir
