// Finalisation of a build: `finalise`, and `finalise_each` for several roots.
//
// Marks the definitions reachable from the root, drops the others and
// renumbers the back edges to the kept ones, then checks, in this order, the
// depth, the number of definitions, the node count and that no unresolved
// placeholder remains. The pool moves into the schema unchanged.
#include "ir/finalise.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ir/measures.h"
#include "ir/rewrite.h"

namespace kestrune::ir {

namespace {

std::vector<bool> reachable_definitions(const Node& root,
                                        const std::vector<Definition>& definitions) {
  std::vector<bool> marked(definitions.size(), false);
  std::unordered_set<const Node*> walked;  // nodes with children, walked once
  std::vector<const Node*> stack{&root};
  for (size_t visits = 0; !stack.empty(); ++visits) {
    const bool remember = visits >= kRememberAfter;
    const Node* at = stack.back();
    stack.pop_back();
    if (at->is(NodeKind::BackEdge)) {
      uint64_t d = at->definition();
      if (d < definitions.size() && !marked[d]) {
        marked[d] = true;
        stack.push_back(&definitions[d]);
      }
      continue;
    }
    for_each_child(*at, [&stack, &walked, remember](const Node& child) {
      if (child.is(NodeKind::BackEdge) ||
          (has_children(child) && (!remember || walked.insert(&child).second))) {
        stack.push_back(&child);
      }
    });
  }
  return marked;
}

// Moves back edges to kept definitions onto their new indices.
class Renumbering final : public LeafMap {
 public:
  explicit Renumbering(std::vector<uint64_t> new_index) : new_index_(std::move(new_index)) {}

  uint64_t pool_index(uint64_t index) const override { return index; }

  std::optional<Node> reference(const Node& node) const override {
    if (!node.is(NodeKind::BackEdge) || node.definition() >= new_index_.size()) return std::nullopt;
    uint64_t target = new_index_[node.definition()];
    if (target == node.definition()) return std::nullopt;
    return Node::back_edge(target);
  }

 private:
  std::vector<uint64_t> new_index_;
};

void keep_only(std::vector<bool> const& marked, std::vector<Definition>& definitions, Node& root) {
  std::vector<uint64_t> new_index(definitions.size());
  uint64_t kept = 0;
  for (size_t d = 0; d < definitions.size(); ++d) {
    new_index[d] = kept;
    if (marked[d]) ++kept;
  }
  Renumbering map(std::move(new_index));
  std::vector<Definition> survivors;
  survivors.reserve(kept);
  for (size_t d = 0; d < definitions.size(); ++d) {
    if (!marked[d]) continue;
    std::optional<Node> changed = rewrite_leaves(definitions[d], map);
    survivors.push_back(changed ? std::move(*changed) : std::move(definitions[d]));
  }
  if (std::optional<Node> changed = rewrite_leaves(root, map)) root = std::move(*changed);
  definitions = std::move(survivors);
}

BuildError too_deep(uint64_t depth) {
  return {"schema nesting is too deep: this validator reaches " + std::to_string(depth) +
          " levels of nesting, past the limit of " + std::to_string(kMaxSchemaDepth) +
          ". A validator this deep comes from building in an unbounded loop; checking it would "
          "risk a native stack overflow. Express structural recursion with recursive(...) "
          "instead of nesting schemas.",
          BuildError::Kind::kTooDeep};
}

}  // namespace

BuildError too_many_definitions(uint64_t count) {
  return {"schema holds too many recursive definitions: this validator has " +
          std::to_string(count) + " of them, past the limit of " + std::to_string(kMaxDefinitions) +
          ". A validator with this many comes from chaining recursive schemas in an unbounded "
          "loop; rendering or deciding it would risk a native stack overflow.",
          BuildError::Kind::kTooManyDefinitions};
}

BuildError too_large(uint64_t nodes) {
  return {"schema is too large: this validator spans " + std::to_string(nodes) +
          " nodes, past the limit of " + std::to_string(kMaxSchemaNodes) +
          ". A schema this large comes from combining a validator with itself in an unbounded "
          "loop, which doubles its size each step; building it would exhaust memory.",
          BuildError::Kind::kTooLarge};
}

namespace {

BuildError unresolved_placeholder() {
  return {
      "schema holds an unresolved recursive placeholder: the validator a recursive(...) "
      "builder receives stands for the schema being defined and is only meaningful inside "
      "that call. Build the schema that uses it inside the builder, and use the validator "
      "recursive(...) returns outside."};
}

// The first bound `root` and `definitions` break, in the order of the
// rules, or nullopt. `measures` must only have measured terms that are
// still alive and unchanged.
std::optional<BuildError> broken_bound(const Node& root,
                                       const std::vector<Definition>& definitions,
                                       TermMeasures& measures) {
  // One memory of measured subterms for the root and every definition: a
  // part shared among them is walked once, and counted where it occurs.
  std::vector<TermMeasures::Measures> terms{measures.of(root)};
  for (const Definition& d : definitions) terms.push_back(measures.of(d));

  uint64_t depth = 0;
  for (const TermMeasures::Measures& m : terms) depth = std::max(depth, m.depth);
  if (depth > kMaxSchemaDepth) return too_deep(depth);

  if (definitions.size() > kMaxDefinitions) return too_many_definitions(definitions.size());

  uint64_t nodes = 0;
  for (const TermMeasures::Measures& m : terms) {
    nodes = nodes > UINT64_MAX - m.nodes ? UINT64_MAX : nodes + m.nodes;
  }
  if (nodes > kMaxSchemaNodes) return too_large(nodes);

  for (const TermMeasures::Measures& m : terms) {
    if (m.unresolved) return unresolved_placeholder();
  }
  return std::nullopt;
}

bool all_marked(const std::vector<bool>& marked) {
  return std::all_of(marked.begin(), marked.end(), [](bool m) { return m; });
}

}  // namespace

std::variant<Schema, BuildError> finalise(SchemaBuilder&& builder, Node root) {
  // Taken out of the builder so that a failure releases everything here.
  ConstPool pool = std::move(builder.pool());
  std::vector<Definition> definitions = std::move(builder.definitions());
  builder.definitions().clear();
  builder = SchemaBuilder();

  std::vector<bool> marked = reachable_definitions(root, definitions);
  if (!all_marked(marked)) keep_only(marked, definitions, root);
  TermMeasures measures;
  if (std::optional<BuildError> error = broken_bound(root, definitions, measures)) return *error;
  return Schema{std::move(pool), std::move(definitions), std::move(root)};
}

std::variant<std::vector<Schema>, BuildError> finalise_each(SchemaBuilder&& builder,
                                                            const std::vector<Node>& roots) {
  ConstPool pool = std::move(builder.pool());
  std::vector<Definition> definitions = std::move(builder.definitions());
  builder.definitions().clear();
  builder = SchemaBuilder();

  // Measures of the builder's definitions, shared by the roots that keep
  // them all (`definitions` is not changed while it lives).
  TermMeasures shared;
  std::vector<Schema> schemas;
  schemas.reserve(roots.size());
  for (const Node& root : roots) {
    std::vector<bool> marked = reachable_definitions(root, definitions);
    if (all_marked(marked)) {
      if (std::optional<BuildError> error = broken_bound(root, definitions, shared)) return *error;
      schemas.push_back(Schema{pool.copy(), definitions, root});
      continue;
    }
    std::vector<Definition> kept = definitions;
    Node pruned_root = root;
    keep_only(marked, kept, pruned_root);
    TermMeasures own;
    if (std::optional<BuildError> error = broken_bound(pruned_root, kept, own)) return *error;
    schemas.push_back(Schema{pool.copy(), std::move(kept), std::move(pruned_root)});
  }
  return schemas;
}

}  // namespace kestrune::ir
