// Record-like classes: `read_typed_dict`, `read_field_class`.
//
// Not compiled yet: refuses with NotImplementedError naming the form.

#include "build/forms.h"
#include "build/read_spec.h"

namespace kestrune::py {

std::optional<ir::Node> read_typed_dict(PyObject* cls, ir::SchemaBuilder&) {
  refuse_with_display(cls, " is a TypedDict, which this version cannot compile yet");
  return std::nullopt;
}

std::optional<ir::Node> read_field_class(PyObject* cls, ir::SchemaBuilder&) {
  refuse_with_display(cls, " is a field class, which this version cannot compile yet");
  return std::nullopt;
}

}  // namespace kestrune::py
