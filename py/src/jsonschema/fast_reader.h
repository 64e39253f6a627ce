// The private function `_kestrune._read_json_schema`: the JSON Schema
// importer's fast path (see fast_reader.cc).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

// The method definition of `_read_json_schema(document, kit, /)` (private:
// not listed in `__all__`).
PyMethodDef* read_json_schema_definition();

}  // namespace kestrune::py
