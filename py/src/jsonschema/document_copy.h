// A private copy of a JSON document's dicts and lists (see document_copy.cc).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>

#include "binding/ref.h"

namespace kestrune::py {

// A copy of `document` (an exact dict) in which every exact dict and list it
// reaches is a new one holding the same keys and the copies of the same
// members, each container copied once, so that the copy shares its parts as
// the document does (cycles included). Strings, numbers and other values are
// the document's own. Null, with no exception set, when the document holds
// more than `max_values` members in all, nests containers `max_nesting`
// levels deep or more (as the importer's `measure` counts them: a container
// met twice is measured once) or holds a subclass of dict or list; null with
// an exception on a failure.
Ref copy_document(PyObject* document, Py_ssize_t max_values, size_t max_nesting);

}  // namespace kestrune::py
