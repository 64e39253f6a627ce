// Rendering a schema as the annotation that rebuilds it.
#pragma once

#include <string>

#include "ir/schema.h"

namespace kestrune::py {

std::string render_schema(const ir::Schema& schema);

}  // namespace kestrune::py
