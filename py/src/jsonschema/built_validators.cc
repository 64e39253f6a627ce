// The builders of the fast JSON Schema reader's intermediate validators
// (reading.h): each reads its parts' specs into one schema builder and
// finishes one validator, as `Validator(...)`, `union`, `intersection`, `~`
// and `Annotated` build them.

#include <optional>
#include <vector>

#include "ir/lattice.h"
#include "jsonschema/reading.h"
#include "read/metadata.h"
#include "read/read_spec.h"
#include "validator.h"

namespace kestrune::py::json_schema {

Ref union_of(const std::vector<Ref>& parts) {
  return parts.size() == 1 ? parts[0] : folded(true, parts);
}
Ref intersection_of(const std::vector<Ref>& parts) {
  return parts.size() == 1 ? parts[0] : folded(false, parts);
}

// `Validator(spec)`, and `union(*parts)` (join) or `intersection(*parts)`, as
// those calls build them: the reader's validators need no origin (only the
// document's own validator is pickled, as the import call).
Ref built(PyObject* spec) {
  ir::SchemaBuilder builder;
  std::optional<ir::Node> root = read_spec(spec, builder);
  if (!root) return Ref();
  return Ref::steal(finish_validator(std::move(builder), std::move(*root)));
}

Ref folded(bool join, const std::vector<Ref>& parts) {
  ir::SchemaBuilder builder;
  std::vector<ir::Node> roots;
  roots.reserve(parts.size());
  for (const Ref& part : parts) {
    std::optional<ir::Node> root = read_spec(part.get(), builder);
    if (!root) return Ref();
    roots.push_back(std::move(*root));
  }
  ir::Node root = join ? ir::join(std::move(roots), builder.definitions())
                       : ir::meet(std::move(roots), builder.definitions());
  return Ref::steal(finish_validator(std::move(builder), std::move(root)));
}

Ref complement(PyObject* schema) {
  ir::SchemaBuilder builder;
  std::optional<ir::Node> root = read_spec(schema, builder);
  if (!root) return Ref();
  return Ref::steal(finish_validator(std::move(builder), ir::complement(std::move(*root))));
}

// `Validator(Annotated[base, *markers])`.
Ref annotated(PyObject* base, const std::vector<Ref>& markers) {
  Ref metadata = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(markers.size())));
  if (!metadata) return metadata;
  for (size_t i = 0; i < markers.size(); ++i) {
    PyTuple_SET_ITEM(metadata.get(), static_cast<Py_ssize_t>(i), markers[i].new_ref());
  }
  ir::SchemaBuilder builder;
  std::optional<ir::Node> node = read_spec(base, builder);
  if (!node) return Ref();
  node = refine(std::move(node), metadata.get(), builder);
  if (!node) return Ref();
  return Ref::steal(finish_validator(std::move(builder), std::move(*node)));
}

}  // namespace kestrune::py::json_schema
