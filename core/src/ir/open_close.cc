// Opening and closing every record of a schema: `open_close` and
// `open_close_schema`.
//
// Non-record nodes are rewritten child by child, copy-on-change; a union,
// intersection or complement whose operands changed is rebuilt with the
// lattice constructors. A record:
//   - drops its *rest clauses*: clauses of value `Anything` whose key is the
//     complement of the join of the other clauses' keys (the open clause
//     (Anything: Anything) alone is one), and, in a record that declares
//     fields, a clause (str: Anything): the keys a class record (a
//     TypedDict) leaves over to its fields are the other strs;
//   - when opening, adds (complement(join of the remaining keys): Anything)
//     unless those keys already cover every key, and merges clauses of equal
//     value by joining their keys, keeping the clause order;
//   - drops the optional fields made redundant by the clauses it had before
//     the rewrite: fields of `Nothing` in a closed record, fields of
//     `Anything` in a record whose only clause is the open clause;
//   - rewrites its field nodes and clause values (clause keys are tested
//     against keys, which are never dicts, so a record in a key changes
//     nothing).
// Lattice folds here are judged with the NullOracle and no definitions.
#include "ir/open_close.h"

#include <utility>
#include <vector>

#include "ir/compare.h"
#include "ir/container.h"
#include "ir/copy_on_write.h"
#include "ir/intern.h"
#include "ir/lattice.h"
#include "ir/record_make.h"

namespace kestrune::ir {

namespace {

const std::vector<Definition>& no_definitions() {
  static const std::vector<Definition>* none = new std::vector<Definition>();
  return *none;
}

Node join_two(Node a, Node b) {
  std::vector<Node> operands;
  operands.reserve(2);
  operands.push_back(std::move(a));
  operands.push_back(std::move(b));
  return join(std::move(operands), no_definitions());
}

// complement(join of the keys of every clause but `skip`).
Node complement_of_keys(std::span<const CatchAllClause> clauses, size_t skip) {
  std::vector<Node> keys;
  keys.reserve(clauses.size());
  for (size_t i = 0; i < clauses.size(); ++i) {
    if (i != skip) keys.push_back(clauses[i].key);
  }
  return complement(join(std::move(keys), no_definitions()));
}

bool is_rest_clause(std::span<const CatchAllClause> clauses, size_t i, bool has_fields) {
  if (!clauses[i].value.is(NodeKind::Anything)) return false;
  if (has_fields && clauses[i].key.is(NodeKind::Str)) return true;
  return nodes_equal(clauses[i].key, complement_of_keys(clauses, i));
}

// Folds `clause` into the first clause of `merged` with an equal value (its
// key becoming the join of both keys), or appends it.
void merge_into(std::vector<CatchAllClause>& merged, CatchAllClause clause) {
  for (CatchAllClause& earlier : merged) {
    if (nodes_equal(earlier.value, clause.value)) {
      earlier.key = join_two(std::move(earlier.key), std::move(clause.key));
      return;
    }
  }
  merged.push_back(std::move(clause));
}

bool clauses_equal(const ClauseList& a, const ClauseList& b) {
  if (a.same_as(b)) return true;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!nodes_equal(a[i].key, b[i].key) || !nodes_equal(a[i].value, b[i].value)) return false;
  }
  return true;
}

// The clauses with their values rewritten, copy-on-change.
std::vector<CatchAllClause> rewritten_values(const ClauseList& clauses, RecordMode mode) {
  std::vector<CatchAllClause> out;
  out.reserve(clauses.size() + 1);
  for (const CatchAllClause& clause : clauses) {
    std::optional<Node> value = open_close(clause.value, mode);
    out.push_back(CatchAllClause{clause.key, value ? std::move(*value) : clause.value});
  }
  return out;
}

ClauseList new_clauses(const ClauseList& clauses, bool has_fields, RecordMode mode) {
  std::vector<CatchAllClause> own = rewritten_values(clauses, mode);
  if (own.empty()) {
    if (mode == RecordMode::Open) own.push_back(CatchAllClause{Node::anything(), Node::anything()});
    return intern_clauses(own);
  }
  std::vector<CatchAllClause> kept;
  kept.reserve(own.size() + 1);
  for (size_t i = 0; i < own.size(); ++i) {
    if (!is_rest_clause(own, i, has_fields)) kept.push_back(own[i]);
  }
  if (mode == RecordMode::Close) return intern_clauses(kept);

  Node rest_key = complement_of_keys(kept, kept.size());
  std::vector<CatchAllClause> merged;
  merged.reserve(kept.size() + 1);
  for (CatchAllClause& clause : kept) merge_into(merged, std::move(clause));
  if (!rest_key.is(NodeKind::Nothing)) {
    merge_into(merged, CatchAllClause{std::move(rest_key), Node::anything()});
  }
  return intern_clauses(merged);
}

// The kind of optional field the record's clauses make redundant, if any.
std::optional<NodeKind> redundant_kind(const ClauseList& clauses) {
  if (clauses.empty()) return NodeKind::Nothing;
  if (clauses.size() == 1 && clauses[0].key.is(NodeKind::Anything) &&
      clauses[0].value.is(NodeKind::Anything)) {
    return NodeKind::Anything;
  }
  return std::nullopt;
}

bool holds_redundant(const FieldList& fields, std::optional<NodeKind> redundant) {
  if (!redundant) return false;
  for (const Field& field : fields) {
    if (field.required == 0 && field.node.is(*redundant)) return true;
  }
  return false;
}

// Rewrites each field's node into `out`; false (and `out` untouched) when no
// node changed.
bool rewrite_fields(const FieldList& fields, RecordMode mode, std::vector<Field>& out) {
  return map_changed(fields, out, [&](const Field& f) {
    return changed_field(f, [&](const Node& n) { return open_close(n, mode); });
  });
}

std::optional<Node> open_close_record(const Node& record, RecordMode mode) {
  const FieldList& fields = record.fields();
  const ClauseList& clauses = record.clauses();
  ClauseList rewritten = new_clauses(clauses, fields.size() > 0, mode);
  std::optional<NodeKind> redundant = redundant_kind(clauses);
  bool drops_fields = holds_redundant(fields, redundant);

  std::vector<Field> buffer = take_field_buffer();
  bool fields_changed = rewrite_fields(fields, mode, buffer);
  std::optional<Node> result;
  if (drops_fields) {
    if (!fields_changed) buffer.assign(fields.begin(), fields.end());
    std::erase_if(buffer, [&redundant](const Field& field) {
      return field.required == 0 && field.node.is(*redundant);
    });
    sort_fields_by_name(buffer);
    result = Node::record(intern_fields(buffer), std::move(rewritten));
  } else if (fields_changed) {
    result = Node::record(intern_fields(buffer), std::move(rewritten));
  } else if (!clauses_equal(rewritten, clauses)) {
    result = Node::record(fields, std::move(rewritten));
  }
  buffer.clear();
  give_back_field_buffer(std::move(buffer));
  return result;
}

// Rewrites each node of the list into `out`; false (and `out` untouched) when
// no element changed.
bool rewrite_list(const NodeList& list, RecordMode mode, std::vector<Node>& out) {
  return map_changed(list, out, [&](const Node& n) { return open_close(n, mode); });
}

}  // namespace

std::optional<Node> open_close(const Node& node, RecordMode mode) {
  switch (node.kind()) {
    case NodeKind::Record:
      return open_close_record(node, mode);
    case NodeKind::Sequence:
    case NodeKind::Container:
    case NodeKind::Set:
      return changed_items(node, [mode](const Node& n) { return open_close(n, mode); });
    case NodeKind::Object: {
      std::vector<Field> buffer = take_field_buffer();
      std::optional<Node> result;
      if (rewrite_fields(node.fields(), mode, buffer)) result = Node::object(intern_fields(buffer));
      buffer.clear();
      give_back_field_buffer(std::move(buffer));
      return result;
    }
    case NodeKind::Refinement: {
      std::optional<NodeRef> base =
          changed_ref(node.base(), [mode](const Node& n) { return open_close(n, mode); });
      if (!base) return std::nullopt;
      return Node::refinement(std::move(*base), node.constraints());
    }
    case NodeKind::Union:
    case NodeKind::Intersection: {
      std::vector<Node> operands;
      if (!rewrite_list(node.operands(), mode, operands)) return std::nullopt;
      return node.is(NodeKind::Union) ? join(std::move(operands), no_definitions())
                                      : meet(std::move(operands), no_definitions());
    }
    case NodeKind::Complement: {
      std::optional<Node> operand = open_close(node.operand().get(), mode);
      if (!operand) return std::nullopt;
      return complement(std::move(*operand));
    }
    default:
      return std::nullopt;
  }
}

std::variant<Schema, BuildError> open_close_schema(const Schema& schema, RecordMode mode) {
  SchemaBuilder builder = SchemaBuilder::seeded(schema);
  for (Definition& definition : builder.definitions()) {
    if (std::optional<Node> changed = open_close(definition, mode)) {
      definition = std::move(*changed);
    }
  }
  std::optional<Node> root = open_close(schema.root, mode);
  return finalise(std::move(builder), root ? std::move(*root) : schema.root);
}

}  // namespace kestrune::ir
