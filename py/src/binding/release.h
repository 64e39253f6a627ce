// Host hooks for the schema core, and deferred release of references.
//
// The core keeps pool entries as opaque references; the hooks installed here
// retain, release, compare and hash them through the interpreter. A release
// requested by a thread that is not attached to the interpreter is queued and
// carried out by the next thread that enters the extension.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

// Installs the core's host hooks (once, at module population).
void install_core_hooks();

// Releases the references queued by detached threads. Cheap when none are.
void drain_pending_releases();

}  // namespace kestrune::py
