// Raising a schema the core refused to build: `raise_build_error`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "ir/finalise.h"

namespace kestrune::py {

// Sets a ValueError carrying the error's message. The rule that refused the
// schema is also set on the exception as `_kestrune_limit` ("depth",
// "definitions", "nodes" or "not_contractive"), for the library's own
// callers to act on without reading the message.
void raise_build_error(const ir::BuildError& error);

}  // namespace kestrune::py
