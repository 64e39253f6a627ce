// Record and object construction: `make_record` and `make_object`.
//
// Fields (attributes) are put in name order (bytewise, shorter first on a
// common prefix; equal names keep their input order). A record's catch-all
// clauses are put in canonical order (key, then value) and a clause equal to
// its predecessor is dropped. Both lists are then interned.
#include <algorithm>
#include <string_view>

#include "ir/compare.h"
#include "ir/intern.h"
#include "ir/record_make.h"

namespace kestrune::ir {

namespace {

constexpr size_t kInsertionSortLimit = 20;

std::string_view name_of(const Field& field) {
  return field.name ? std::string_view(*field.name) : std::string_view();
}

bool name_less(const Field& a, const Field& b) {
  return name_of(a) < name_of(b);
}

}  // namespace

void sort_fields_by_name(std::vector<Field>& fields) {
  if (fields.size() <= kInsertionSortLimit) {
    for (size_t i = 1; i < fields.size(); ++i) {
      if (!name_less(fields[i], fields[i - 1])) continue;
      Field moving = std::move(fields[i]);
      size_t j = i;
      for (; j > 0 && name_less(moving, fields[j - 1]); --j) fields[j] = std::move(fields[j - 1]);
      fields[j] = std::move(moving);
    }
  } else {
    std::stable_sort(fields.begin(), fields.end(), name_less);
  }
}

namespace {

Order clause_order(const CatchAllClause& a, const CatchAllClause& b) {
  Order key = node_order(a.key, b.key);
  return key != Order::Equal ? key : node_order(a.value, b.value);
}

bool clause_less(const CatchAllClause& a, const CatchAllClause& b) {
  return clause_order(a, b) == Order::Less;
}

void sort_unique_clauses(std::vector<CatchAllClause>& clauses) {
  if (clauses.size() <= kInsertionSortLimit) {
    for (size_t i = 1; i < clauses.size(); ++i) {
      if (!clause_less(clauses[i], clauses[i - 1])) continue;
      CatchAllClause moving = std::move(clauses[i]);
      size_t j = i;
      for (; j > 0 && clause_less(moving, clauses[j - 1]); --j) {
        clauses[j] = std::move(clauses[j - 1]);
      }
      clauses[j] = std::move(moving);
    }
  } else {
    std::sort(clauses.begin(), clauses.end(), clause_less);
  }
  auto last = std::unique(clauses.begin(), clauses.end(),
                          [](const CatchAllClause& a, const CatchAllClause& b) {
                            return nodes_equal(a.key, b.key) && nodes_equal(a.value, b.value);
                          });
  clauses.erase(last, clauses.end());
}

}  // namespace

Node make_record(std::vector<Field>& fields, std::vector<CatchAllClause>& clauses) {
  sort_fields_by_name(fields);
  sort_unique_clauses(clauses);
  FieldList field_list = intern_fields(fields);
  ClauseList clause_list = intern_clauses(clauses);
  return Node::record(std::move(field_list), std::move(clause_list));
}

Node make_object(std::vector<Field>& attributes) {
  sort_fields_by_name(attributes);
  return Node::object(intern_fields(attributes));
}

}  // namespace kestrune::ir
