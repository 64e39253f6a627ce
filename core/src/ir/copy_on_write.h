// Copy-on-write mapping of a node's child arrays: `map_changed`, and the
// rebuilding of a node from its changed children (`changed_field`,
// `changed_clause`, `changed_ref`, `changed_items`).
//
// A rewrite walks a child array in place and asks each element whether it
// changes. The first changed element starts a copy holding the unchanged
// elements before it; later elements are appended as they are or as changed.
// An array in which nothing changes allocates nothing, so untouched subtrees
// stay shared.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "ir/container.h"
#include "ir/intern.h"
#include "ir/node.h"

namespace kestrune::ir {

// Fills `out` with every element of `list`, each replaced by
// `changed(element)` when that is not nullopt. Returns false, leaving `out`
// untouched, when no element changed.
template <class T, class Changed>
bool map_changed(const Shared<T>& list, std::vector<T>& out, Changed&& changed) {
  bool copying = false;
  for (size_t i = 0; i < list.size(); ++i) {
    std::optional<T> element = changed(list[i]);
    if (element && !copying) {
      copying = true;
      out.reserve(list.size());
      for (size_t j = 0; j < i; ++j) out.push_back(list[j]);
    }
    if (copying) out.push_back(element ? std::move(*element) : list[i]);
  }
  return copying;
}

// A field whose node `rewrite` changes, or nullopt.
template <class Rewrite>
std::optional<Field> changed_field(const Field& field, Rewrite&& rewrite) {
  std::optional<Node> node = rewrite(field.node);
  if (!node) return std::nullopt;
  return Field{field.name, std::move(*node), field.required};
}

// A clause whose key or value `rewrite` changes, or nullopt.
template <class Rewrite>
std::optional<CatchAllClause> changed_clause(const CatchAllClause& clause, Rewrite&& rewrite) {
  std::optional<Node> key = rewrite(clause.key);
  std::optional<Node> value = rewrite(clause.value);
  if (!key && !value) return std::nullopt;
  return CatchAllClause{key ? std::move(*key) : clause.key, value ? std::move(*value) : clause.value};
}

// The interned node of `ref` as `rewrite` changes it, or nullopt (also for an
// empty reference).
template <class Rewrite>
std::optional<NodeRef> changed_ref(const NodeRef& ref, Rewrite&& rewrite) {
  if (!ref) return std::nullopt;
  std::optional<Node> changed = rewrite(ref.get());
  if (!changed) return std::nullopt;
  return intern_node(std::move(*changed));
}

// A sequence, container or set rebuilt from the children `rewrite` changes;
// nullopt when none changes or for a node of another kind.
template <class Rewrite>
std::optional<Node> changed_items(const Node& node, Rewrite&& rewrite) {
  switch (node.kind()) {
    case NodeKind::Sequence: {
      NodeBuffer buffer;
      const bool prefix_changed = map_changed(node.prefix(), *buffer, rewrite);
      std::optional<NodeRef> tail = changed_ref(node.tail(), rewrite);
      if (!prefix_changed && !tail) return std::nullopt;
      NodeList prefix = prefix_changed ? intern_nodes(*buffer) : node.prefix();
      return Node::sequence(node.is_tuple(), std::move(prefix),
                            tail ? std::move(*tail) : node.tail());
    }
    case NodeKind::Container: {
      NodeBuffer buffer;
      if (!map_changed(node.items(), *buffer, rewrite)) return std::nullopt;
      return make_container(form_of(node), *buffer);
    }
    case NodeKind::Set: {
      std::optional<NodeRef> element = changed_ref(node.element(), rewrite);
      if (!element) return std::nullopt;
      return Node::set(node.is_frozen(), std::move(*element));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace kestrune::ir
