// Typing forms: `read_generic`.
//
// Not compiled yet: refuses with NotImplementedError naming the form.

#include "build/forms.h"
#include "build/read_spec.h"

namespace kestrune::py {

std::optional<ir::Node> read_generic(PyObject* spec, PyObject*, PyObject*, ir::SchemaBuilder&) {
  refuse_with_display(spec, " is a typing form this version cannot compile yet");
  return std::nullopt;
}

}  // namespace kestrune::py
