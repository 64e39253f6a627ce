// Copy-on-write mapping of a node's child arrays: `map_changed`.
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

}  // namespace kestrune::ir
