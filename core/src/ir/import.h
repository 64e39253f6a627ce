// Importing a finished schema into a build.
#pragma once

#include "ir/node.h"
#include "ir/schema.h"

namespace kestrune::ir {

// Adds the schema's pool and definitions to the builder and returns its root
// in the builder's numbering.
Node import_schema(SchemaBuilder& builder, const Schema& schema);

}  // namespace kestrune::ir
