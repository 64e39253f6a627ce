// Rewriting the numbered leaves of a term: `rewrite_leaves`.
//
// Child arrays are mapped copy-on-write (ir/copy_on_write.h): a list without
// a change allocates nothing. A subtree shared along several paths is
// rewritten once.
#include "ir/rewrite.h"

#include <unordered_map>
#include <vector>

#include "ir/compare.h"
#include "ir/container.h"
#include "ir/copy_on_write.h"
#include "ir/intern.h"
#include "ir/measures.h"

namespace kestrune::ir {

namespace {

// One rewrite with its memory: the result for each node with children it
// met (past the first kRememberAfter), by address, so that a subtree shared
// along many paths is rewritten once and every occurrence gets the same
// result (nodes of one allocation have one address on every path).
class LeafRewriter {
 public:
  explicit LeafRewriter(const LeafMap& map) : map_(map) {}

  std::optional<Node> node(const Node& node) {
    if (!has_children(node)) return leaf(node);
    if (++visits_ <= kRememberAfter) return composite(node);
    if (auto known = memo_.find(&node); known != memo_.end()) return known->second;
    std::optional<Node> result = composite(node);
    memo_.emplace(&node, result);
    return result;
  }

 private:
  std::optional<Node> leaf(const Node& node) const {
    switch (node.kind()) {
      case NodeKind::Literal:
      case NodeKind::Instance: {
        uint64_t index = map_.pool_index(node.pool_index());
        if (index == node.pool_index()) return std::nullopt;
        return node.is(NodeKind::Literal) ? Node::literal(index) : Node::instance(index);
      }
      case NodeKind::BackEdge:
      case NodeKind::Placeholder:
        return map_.reference(node);
      default:
        return std::nullopt;
    }
  }

  std::optional<NodeRef> ref(const NodeRef& ref) {
    return changed_ref(ref, [&](const Node& n) { return node(n); });
  }

  // Rewrites each node of the list into `out`; false (and `out` untouched)
  // when no element changed.
  bool node_list(const NodeList& list, std::vector<Node>& out) {
    return map_changed(list, out, [&](const Node& n) { return node(n); });
  }

  std::optional<FieldList> fields(const FieldList& list) {
    std::vector<Field> out = take_field_buffer();
    std::optional<FieldList> result;
    if (map_changed(list, out, [&](const Field& f) {
          return changed_field(f, [&](const Node& n) { return node(n); });
        })) {
      result = intern_fields(out);
    }
    give_back_field_buffer(std::move(out));
    return result;
  }

  std::optional<ClauseList> clauses(const ClauseList& list) {
    std::vector<CatchAllClause> out;
    if (!map_changed(list, out, [&](const CatchAllClause& c) {
          return changed_clause(c, [&](const Node& n) { return node(n); });
        })) {
      return std::nullopt;
    }
    return intern_clauses(out);
  }

  std::optional<ConstraintList> constraints(const ConstraintList& list) const {
    std::vector<Constraint> out;
    if (!map_changed(list, out, [&](const Constraint& c) -> std::optional<Constraint> {
          if (!constraint_uses_pool(c.kind)) return std::nullopt;
          const uint64_t number = map_.pool_index(c.number);
          if (number == c.number) return std::nullopt;
          return Constraint{c.kind, number, c.pattern};
        })) {
      return std::nullopt;
    }
    return make_constraints(out);
  }

  std::optional<Node> composite(const Node& node) {
    switch (node.kind()) {
      case NodeKind::Sequence:
      case NodeKind::Container:
      case NodeKind::Set:
        return changed_items(node, [&](const Node& n) { return this->node(n); });
      case NodeKind::Complement: {
        std::optional<NodeRef> operand = ref(node.operand());
        if (!operand) return std::nullopt;
        return Node::complement_of(std::move(*operand));
      }
      case NodeKind::Record: {
        std::optional<FieldList> new_fields = fields(node.fields());
        std::optional<ClauseList> new_clauses = clauses(node.clauses());
        if (!new_fields && !new_clauses) return std::nullopt;
        return Node::record(new_fields ? std::move(*new_fields) : node.fields(),
                            new_clauses ? std::move(*new_clauses) : node.clauses());
      }
      case NodeKind::Object: {
        std::optional<FieldList> new_fields = fields(node.fields());
        if (!new_fields) return std::nullopt;
        return Node::object(std::move(*new_fields));
      }
      case NodeKind::Union:
      case NodeKind::Intersection: {
        NodeBuffer buffer;
        if (!node_list(node.operands(), *buffer)) return std::nullopt;
        sort_unique(*buffer);
        if (buffer->size() == 1) return std::move((*buffer)[0]);
        NodeList operands = intern_nodes(*buffer);
        return node.is(NodeKind::Union) ? Node::union_of(std::move(operands))
                                        : Node::intersection_of(std::move(operands));
      }
      case NodeKind::Refinement: {
        std::optional<NodeRef> base = ref(node.base());
        std::optional<ConstraintList> new_constraints = constraints(node.constraints());
        if (!base && !new_constraints) return std::nullopt;
        return Node::refinement(base ? std::move(*base) : node.base(),
                                new_constraints ? std::move(*new_constraints)
                                                : node.constraints());
      }
      default:
        return std::nullopt;
    }
  }

  const LeafMap& map_;
  size_t visits_ = 0;  // nodes with children met, remembered past kRememberAfter
  std::unordered_map<const Node*, std::optional<Node>> memo_;
};

}  // namespace

std::optional<Node> rewrite_leaves(const Node& node, const LeafMap& map) {
  return LeafRewriter(map).node(node);
}

}  // namespace kestrune::ir
