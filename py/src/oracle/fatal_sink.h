// Where a relation query keeps the first fatal host exception it meets.
//
// The oracle drops what the interpreter raises while it answers: an ordinary
// exception becomes an unknown answer. A fatal one (not derived from
// Exception, or MemoryError, or RecursionError, as membership treats them)
// must end the query instead, so it is kept in the innermost `FatalSink` of
// the thread, and from then on the oracle calls no more user code. The query
// that installed the sink raises it when the decision returns. A predicate
// that runs a relation query of its own installs a sink of its own.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kestrune::py {

class FatalSink {
 public:
  FatalSink();
  ~FatalSink();
  FatalSink(const FatalSink&) = delete;
  FatalSink& operator=(const FatalSink&) = delete;

  // Sets the kept exception as the pending one; false when none was kept.
  bool restore();

 private:
  friend void drop_host_error();
  friend bool host_query_aborted();
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
  FatalSink* outer_;
};

// Clears the pending exception; a fatal one is first kept in the innermost
// sink (the first kept wins). Without a sink it is only cleared.
void drop_host_error();

// The innermost sink holds a fatal exception: the query is ending, and the
// oracle declines every question without calling into the interpreter.
bool host_query_aborted();

}  // namespace kestrune::py
