// Type aliases: `read_type_alias`.
//
// Not compiled yet: refuses with NotImplementedError naming the form.

#include "build/forms.h"
#include "build/read_spec.h"

namespace kestrune::py {

std::optional<ir::Node> read_type_alias(PyObject* alias, ir::SchemaBuilder&) {
  refuse_with_display(alias, " is a type alias, which this version cannot compile yet");
  return std::nullopt;
}

}  // namespace kestrune::py
