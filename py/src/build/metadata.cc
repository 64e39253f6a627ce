// Annotated metadata: `read_annotated`.
//
// Not compiled yet: refuses with NotImplementedError naming the form.

#include "build/forms.h"
#include "build/read_spec.h"

namespace kestrune::py {

std::optional<ir::Node> read_annotated(PyObject* origin, PyObject*, ir::SchemaBuilder&) {
  refuse_with_display(origin, " carries Annotated metadata, which this version cannot compile yet");
  return std::nullopt;
}

}  // namespace kestrune::py
