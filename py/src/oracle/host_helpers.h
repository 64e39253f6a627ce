// Interpreter objects the oracle needs, imported once per process on first
// use: `math.floor` and `math.ceil`, `enum.EnumMeta` and `enum.Flag`. They
// live for the process. Null (with the exception cleared) when the import
// failed; a later call tries again.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

struct RoundingHelpers {
  PyObject* floor = nullptr;
  PyObject* ceil = nullptr;
};

struct EnumHelpers {
  PyObject* enum_meta = nullptr;
  PyObject* flag = nullptr;
};

const RoundingHelpers* rounding_helpers();
const EnumHelpers* enum_helpers();

}  // namespace kestrune::py
