// Negation normal form: `nnf`, `negate` and `simplify_schema`.
//
// Unions and intersections are rebuilt from their rewritten operands through
// the decided join and meet; a complement is replaced by the negation of its
// rewritten operand, pushed inwards by De Morgan's laws until it sits on an
// atom; a refinement of a refinement becomes one refinement of the innermost
// base with all constraints, in canonical order without duplicates. Other
// nodes rewrite their children copy-on-change, so untouched subtrees stay
// shared. Back edges are leaves: each definition is rewritten on its own.
#include "ir/decided_lattice.h"
#include "ir/intern.h"
#include "ir/negation_normal_form.h"

#include <algorithm>
#include <utility>

#include "ir/compare.h"
#include "ir/container.h"
#include "ir/copy_on_write.h"

namespace kestrune::ir {

namespace {

constexpr size_t kInsertionSortLimit = 20;

bool constraint_less(const Constraint& a, const Constraint& b) {
  return constraint_order(a, b) == Order::Less;
}

void sort_unique_constraints(std::vector<Constraint>& constraints) {
  if (constraints.size() <= kInsertionSortLimit) {
    for (size_t i = 1; i < constraints.size(); ++i) {
      if (!constraint_less(constraints[i], constraints[i - 1])) continue;
      Constraint moving = std::move(constraints[i]);
      size_t j = i;
      for (; j > 0 && constraint_less(moving, constraints[j - 1]); --j) {
        constraints[j] = std::move(constraints[j - 1]);
      }
      constraints[j] = std::move(moving);
    }
  } else {
    std::sort(constraints.begin(), constraints.end(), constraint_less);
  }
  auto last = std::unique(constraints.begin(), constraints.end(), constraints_equal);
  constraints.erase(last, constraints.end());
}

std::optional<Node> rewritten(const Node& node);

Node rewrite_or_keep(const Node& node) {
  std::optional<Node> changed = rewritten(node);
  return changed ? std::move(*changed) : node;
}

// The union (`own` Union) or intersection (`own` Intersection) of the
// rewritten operands. `identity` results are dropped, `absorbing` ones are
// the answer, results of the same kind are flattened.
Node combine_rewritten(const NodeList& operands, NodeKind own) {
  NodeKind identity = own == NodeKind::Union ? NodeKind::Nothing : NodeKind::Anything;
  NodeKind absorbing = own == NodeKind::Union ? NodeKind::Anything : NodeKind::Nothing;
  NodeBuffer buffer;
  for (const Node& operand : operands) {
    Node result = rewrite_or_keep(operand);
    if (result.is(identity)) continue;
    if (result.is(absorbing)) return result;
    if (result.is(own)) {
      for (const Node& inner : result.operands()) buffer->push_back(inner);
    } else {
      buffer->push_back(std::move(result));
    }
  }
  return own == NodeKind::Union ? decided_join(*buffer) : decided_meet(*buffer);
}

// The negations of the operands of a union (`own` Union, giving their meet)
// or of an intersection (giving their join).
Node negate_operands(const NodeList& operands, NodeKind own) {
  NodeKind dual = own == NodeKind::Union ? NodeKind::Intersection : NodeKind::Union;
  NodeKind identity = dual == NodeKind::Union ? NodeKind::Nothing : NodeKind::Anything;
  NodeKind absorbing = dual == NodeKind::Union ? NodeKind::Anything : NodeKind::Nothing;
  NodeBuffer buffer;
  for (const Node& operand : operands) {
    Node result = negate(operand);
    if (result.is(identity)) continue;
    if (result.is(absorbing)) return result;
    if (result.is(dual)) {
      for (const Node& inner : result.operands()) buffer->push_back(inner);
    } else {
      buffer->push_back(std::move(result));
    }
  }
  return dual == NodeKind::Union ? decided_join(*buffer) : decided_meet(*buffer);
}

Node merged_refinement(const Node& refinement) {
  Node base = rewrite_or_keep(refinement.base().get());
  std::vector<Constraint> constraints(refinement.constraints().begin(),
                                      refinement.constraints().end());
  while (base.is(NodeKind::Refinement)) {
    constraints.insert(constraints.end(), base.constraints().begin(), base.constraints().end());
    Node inner = base.base().get();
    base = std::move(inner);
  }
  sort_unique_constraints(constraints);
  if (constraints.empty()) return base;
  return Node::refinement(intern_node(std::move(base)), make_constraints(constraints));
}

// Rewrites each field's node into `out`; false when none changed.
bool rewritten_fields(const FieldList& fields, std::vector<Field>& out) {
  return map_changed(fields, out, [](const Field& f) {
    return changed_field(f, [](const Node& n) { return rewritten(n); });
  });
}

std::optional<ClauseList> rewritten_clauses(const ClauseList& clauses) {
  std::vector<CatchAllClause> out;
  if (!map_changed(clauses, out, [](const CatchAllClause& c) {
        return changed_clause(c, [](const Node& n) { return rewritten(n); });
      })) {
    return std::nullopt;
  }
  return intern_clauses(out);
}

std::optional<Node> rewritten_fields_node(const Node& node) {
  std::vector<Field> buffer = take_field_buffer();
  bool fields_changed = rewritten_fields(node.fields(), buffer);
  std::optional<Node> result;
  if (node.is(NodeKind::Object)) {
    if (fields_changed) result = Node::object(intern_fields(buffer));
  } else {
    std::optional<ClauseList> clauses = rewritten_clauses(node.clauses());
    if (fields_changed || clauses) {
      result = Node::record(fields_changed ? intern_fields(buffer) : node.fields(),
                            clauses ? std::move(*clauses) : node.clauses());
    }
  }
  buffer.clear();
  give_back_field_buffer(std::move(buffer));
  return result;
}

// The negation normal form of `node`, or nullopt when it is already the node.
std::optional<Node> rewritten(const Node& node) {
  switch (node.kind()) {
    case NodeKind::Union:
    case NodeKind::Intersection:
      return combine_rewritten(node.operands(), node.kind());
    case NodeKind::Complement:
      return negate(rewrite_or_keep(node.operand().get()));
    case NodeKind::Refinement:
      return merged_refinement(node);
    case NodeKind::Sequence:
    case NodeKind::Container:
    case NodeKind::Set:
      return changed_items(node, [](const Node& n) { return rewritten(n); });
    case NodeKind::Record:
    case NodeKind::Object:
      return rewritten_fields_node(node);
    default:
      return std::nullopt;
  }
}

}  // namespace

Node nnf(const Node& node) {
  return rewrite_or_keep(node);
}

Node negate(const Node& node) {
  switch (node.kind()) {
    case NodeKind::Anything:
      return Node::nothing();
    case NodeKind::Nothing:
      return Node::anything();
    case NodeKind::Union:
    case NodeKind::Intersection:
      return negate_operands(node.operands(), node.kind());
    case NodeKind::Complement:
      return node.operand().get();
    default:
      return Node::complement_of(intern_node(node));
  }
}

std::variant<Schema, BuildError> simplify_schema(const Schema& schema) {
  SchemaBuilder builder = SchemaBuilder::seeded(schema);
  for (Definition& definition : builder.definitions()) {
    if (std::optional<Node> changed = rewritten(definition)) definition = std::move(*changed);
  }
  return finalise(std::move(builder), nnf(schema.root));
}

}  // namespace kestrune::ir
