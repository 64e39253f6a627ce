// The thread's stack of fatal-exception sinks.
#include "oracle/fatal_sink.h"

#include "errors.h"

namespace kestrune::py {

namespace {

thread_local FatalSink* innermost = nullptr;

}  // namespace

// Each new sink links to the thread's previous innermost sink and replaces it, so sinks must end
// in the reverse order of their creation, as scoped objects do.
FatalSink::FatalSink() : outer_(innermost) { innermost = this; }

FatalSink::~FatalSink() {
  innermost = outer_;
  Py_XDECREF(type_);
  Py_XDECREF(value_);
  Py_XDECREF(traceback_);
}

bool FatalSink::restore() {
  if (type_ == nullptr) return false;
  PyErr_Restore(type_, value_, traceback_);
  // The three references now belong to the interpreter; nulling them keeps the destructor from
  // releasing them again.
  type_ = value_ = traceback_ = nullptr;
  return true;
}

void drop_host_error() {
  if (!PyErr_Occurred()) return;
  FatalSink* sink = innermost;
  if (sink == nullptr || sink->type_ != nullptr || !pending_exception_is_fatal()) {
    PyErr_Clear();
    return;
  }
  PyErr_Fetch(&sink->type_, &sink->value_, &sink->traceback_);
}

bool host_query_aborted() { return innermost != nullptr && innermost->type_ != nullptr; }

}  // namespace kestrune::py
