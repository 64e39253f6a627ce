// Rewriting the numbered leaves of a term: `rewrite_leaves`.
//
// Child arrays are mapped copy-on-write (ir/copy_on_write.h): a list without
// a change allocates nothing.
#include "ir/rewrite.h"

#include <vector>

#include "ir/compare.h"
#include "ir/container.h"
#include "ir/copy_on_write.h"
#include "ir/intern.h"

namespace kestrune::ir {

namespace {

std::optional<NodeRef> rewrite_ref(const NodeRef& ref, const LeafMap& map) {
  if (!ref) return std::nullopt;
  std::optional<Node> changed = rewrite_leaves(ref.get(), map);
  if (!changed) return std::nullopt;
  return intern_node(std::move(*changed));
}

// Rewrites each node of the list into `out`; false (and `out` untouched) when
// no element changed.
bool rewrite_node_list(const NodeList& list, const LeafMap& map, std::vector<Node>& out) {
  return map_changed(list, out, [&](const Node& n) { return rewrite_leaves(n, map); });
}

std::optional<FieldList> rewrite_fields(const FieldList& list, const LeafMap& map) {
  std::vector<Field> out = take_field_buffer();
  std::optional<FieldList> result;
  if (map_changed(list, out, [&](const Field& f) {
        return changed_field(f, [&](const Node& n) { return rewrite_leaves(n, map); });
      })) {
    result = intern_fields(out);
  }
  give_back_field_buffer(std::move(out));
  return result;
}

std::optional<ClauseList> rewrite_clauses(const ClauseList& list, const LeafMap& map) {
  std::vector<CatchAllClause> out;
  if (!map_changed(list, out, [&](const CatchAllClause& c) {
        return changed_clause(c, [&](const Node& n) { return rewrite_leaves(n, map); });
      })) {
    return std::nullopt;
  }
  return intern_clauses(out);
}

std::optional<ConstraintList> rewrite_constraints(const ConstraintList& list, const LeafMap& map) {
  std::vector<Constraint> out;
  if (!map_changed(list, out, [&](const Constraint& c) -> std::optional<Constraint> {
        if (!constraint_uses_pool(c.kind)) return std::nullopt;
        const uint64_t number = map.pool_index(c.number);
        if (number == c.number) return std::nullopt;
        return Constraint{c.kind, number, c.pattern};
      })) {
    return std::nullopt;
  }
  return make_constraints(out);
}

}  // namespace

std::optional<Node> rewrite_leaves(const Node& node, const LeafMap& map) {
  switch (node.kind()) {
    case NodeKind::Literal:
    case NodeKind::Instance: {
      uint64_t index = map.pool_index(node.pool_index());
      if (index == node.pool_index()) return std::nullopt;
      return node.is(NodeKind::Literal) ? Node::literal(index) : Node::instance(index);
    }
    case NodeKind::BackEdge:
    case NodeKind::Placeholder:
      return map.reference(node);
    case NodeKind::Sequence: {
      NodeBuffer buffer;
      bool prefix_changed = rewrite_node_list(node.prefix(), map, *buffer);
      std::optional<NodeRef> tail = rewrite_ref(node.tail(), map);
      if (!prefix_changed && !tail) return std::nullopt;
      NodeList prefix = prefix_changed ? intern_nodes(*buffer) : node.prefix();
      return Node::sequence(node.is_tuple(), std::move(prefix),
                            tail ? std::move(*tail) : node.tail());
    }
    case NodeKind::Container: {
      NodeBuffer buffer;
      if (!rewrite_node_list(node.items(), map, *buffer)) return std::nullopt;
      return make_container(form_of(node), *buffer);
    }
    case NodeKind::Set: {
      std::optional<NodeRef> element = rewrite_ref(node.element(), map);
      if (!element) return std::nullopt;
      return Node::set(node.is_frozen(), std::move(*element));
    }
    case NodeKind::Complement: {
      std::optional<NodeRef> operand = rewrite_ref(node.operand(), map);
      if (!operand) return std::nullopt;
      return Node::complement_of(std::move(*operand));
    }
    case NodeKind::Record: {
      std::optional<FieldList> fields = rewrite_fields(node.fields(), map);
      std::optional<ClauseList> clauses = rewrite_clauses(node.clauses(), map);
      if (!fields && !clauses) return std::nullopt;
      return Node::record(fields ? std::move(*fields) : node.fields(),
                          clauses ? std::move(*clauses) : node.clauses());
    }
    case NodeKind::Object: {
      std::optional<FieldList> fields = rewrite_fields(node.fields(), map);
      if (!fields) return std::nullopt;
      return Node::object(std::move(*fields));
    }
    case NodeKind::Union:
    case NodeKind::Intersection: {
      NodeBuffer buffer;
      if (!rewrite_node_list(node.operands(), map, *buffer)) return std::nullopt;
      sort_unique(*buffer);
      if (buffer->size() == 1) return std::move((*buffer)[0]);
      NodeList operands = intern_nodes(*buffer);
      return node.is(NodeKind::Union) ? Node::union_of(std::move(operands))
                                      : Node::intersection_of(std::move(operands));
    }
    case NodeKind::Refinement: {
      std::optional<NodeRef> base = rewrite_ref(node.base(), map);
      std::optional<ConstraintList> constraints = rewrite_constraints(node.constraints(), map);
      if (!base && !constraints) return std::nullopt;
      return Node::refinement(base ? std::move(*base) : node.base(),
                              constraints ? std::move(*constraints) : node.constraints());
    }
    default:
      return std::nullopt;
  }
}

}  // namespace kestrune::ir
