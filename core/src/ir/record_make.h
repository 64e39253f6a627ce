// Making records and objects in canonical form.
#pragma once

#include <vector>
#include "ir/node.h"

namespace kestrune::ir {

// Records and objects with their fields sorted by name and, for records, their
// clauses sorted in canonical order without duplicates.
Node make_record(std::vector<Field>& fields, std::vector<CatchAllClause>& clauses);
Node make_object(std::vector<Field>& attributes);

// Puts fields in name order (bytewise, the shorter name first on a common
// prefix); equal names keep their input order.
void sort_fields_by_name(std::vector<Field>& fields);

}  // namespace kestrune::ir
