// Relocation of a term into another build's numbering: `relocate`.
//
// Pool indices go through the pool map (an index beyond the map stays as it
// is) and back edges move by the definition offset. Untouched subtrees are
// reported unchanged and stay shared; a relocation that moves nothing is
// reported unchanged without a walk.
#include "ir/relocate.h"
#include "ir/rewrite.h"

namespace kestrune::ir {

namespace {

class RelocationMap final : public LeafMap {
 public:
  explicit RelocationMap(const RelocationContext& context) : context_(context) {}

  uint64_t pool_index(uint64_t index) const override {
    return index < context_.pool_map.size() ? context_.pool_map[index] : index;
  }

  std::optional<Node> reference(const Node& node) const override {
    if (!node.is(NodeKind::BackEdge) || context_.definition_offset == 0) return std::nullopt;
    return Node::back_edge(node.definition() + context_.definition_offset);
  }

 private:
  const RelocationContext& context_;
};

}  // namespace

std::optional<Node> relocate(const Node& node, const RelocationContext& context) {
  // Nothing moves (the common import of a schema into a build holding its
  // constants at the same places): no walk.
  if (context.definition_offset == 0) {
    bool moves = false;
    for (uint64_t i = 0; i < context.pool_map.size() && !moves; ++i) {
      moves = context.pool_map[i] != i;
    }
    if (!moves) return std::nullopt;
  }
  return rewrite_leaves(node, RelocationMap(context));
}

}  // namespace kestrune::ir
