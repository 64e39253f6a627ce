// JSON input and parsing into host objects: `read_json_input`,
// `json_options`, `parse_json_to_host`, `json_invalid`.

#include "load/json_document.h"

#include "binding/once.h"
#include "binding/ref.h"
#include "load/json_build.h"
#include "json/parser.h"
#include "json/status.h"

namespace kestrune::py {

JsonInput read_json_input(PyObject* data, std::string_view* text) {
  if (PyUnicode_Check(data)) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(data, &size);
    if (utf8 == nullptr) {
      PyErr_Clear();
      return JsonInput::LoneSurrogate;
    }
    *text = std::string_view(utf8, static_cast<size_t>(size));
    return JsonInput::Text;
  }
  if (PyBytes_Check(data)) {
    *text = std::string_view(PyBytes_AS_STRING(data), static_cast<size_t>(PyBytes_GET_SIZE(data)));
    return JsonInput::Text;
  }
  return JsonInput::WrongType;
}

namespace {

// sys.get_int_max_str_digits as the module found it (null when the
// interpreter has none): the builtin reads the current limit, and finding it
// by name again for every document would cost more than the call.
OnceCell<PyObject*> limit_getter;

// The document size from which the collector is paused while objects are
// built (a shorter one holds at most a few hundred containers).
constexpr size_t kPauseCollectionFrom = 1024;

}  // namespace

bool json_options(std::string_view text, json::Options* options) {
  // The interpreter's limit is at least 640 digits (or 0, no limit), so a
  // shorter document cannot hold a literal past it.
  options->max_int_digits = 0;
  if (text.size() <= 640) return true;
  PyObject** cell = limit_getter.get_or_init([](PyObject*& out) {
    out = Py_XNewRef(PySys_GetObject("get_int_max_str_digits"));  // borrowed
    return true;
  });
  if (*cell == nullptr) return true;  // the cell's initialiser cannot fail
  Ref limit = Ref::steal(PyObject_CallNoArgs(*cell));
  if (!limit) return false;
  long long value = PyLong_AsLongLong(limit.get());
  if (value == -1 && PyErr_Occurred()) return false;
  options->max_int_digits = value > 0 ? static_cast<size_t>(value) : 0;
  return true;
}

Violation json_invalid(std::string message) {
  Violation v;
  v.expected = "valid JSON";
  v.value = clip(std::move(message));
  v.code = "json_invalid";
  return v;
}

PyObject* parse_json_to_host(std::string_view text, const json::Options& options,
                             Violation* invalid, const Precompute* precompute) {
  PythonSink sink(precompute != nullptr ? &precompute->field_names() : nullptr,
                  precompute != nullptr ? PythonSink::KnownStrs{&precompute->literal_strs(),
                                                                precompute->literal_str_lengths()}
                                        : PythonSink::KnownStrs{nullptr, 0});
  // The sink decodes every non-ASCII string itself, and that decoding
  // rejects invalid UTF-8, so the parser need not validate it first; only
  // when the sink refuses a string is the document parsed again, validating,
  // to find the error and its position.
  json::Options trusting = options;
  trusting.trusted_utf8 = true;
  // Every object built here stays reachable from the sink, so a collection
  // triggered by the many new containers could free nothing: pause it. A
  // short document holds too few containers to be worth the pause.
  const bool pausing = text.size() >= kPauseCollectionFrom;
  const int collecting = pausing ? PyGC_Disable() : 0;
  json::Status status = json::parse(text, sink, trusting);
  if (collecting) PyGC_Enable();
  if (status.ok()) return sink.take_result();
  if (status.code == json::ErrorCode::SinkFailed) {
    if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return nullptr;
    PyErr_Clear();
    json::Document document;
    status = json::Document::parse(text, options, &document);
  }
  PyErr_Clear();
  *invalid = json_invalid(json::describe(text, status));
  return nullptr;
}

}  // namespace kestrune::py
