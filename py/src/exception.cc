// ValidationError: creation, the `Failures` carrier, the lazy attribute hook
// and the pickling hook.
//
// Entry points: `validation_error_class`, `install_error_hooks`,
// `raise_validation_error`.

#include "exception.h"

#include <array>
#include <string>

#include "binding/args.h"
#include "binding/boundary.h"
#include "binding/internal.h"
#include "binding/once.h"
#include "binding/ref.h"
#include "check/text_table.h"
#include "error_codes.h"

namespace kestrune::py {
namespace {

constexpr const char* kHooksSource =
    "def make(read, reduce):\n"
    "    def __getattr__(self, name):\n"
    "        return read(self, name)\n"
    "\n"
    "    def __reduce__(self):\n"
    "        return reduce(self)\n"
    "\n"
    "    return __getattr__, __reduce__\n";

OnceCell<PyObject*> error_class;
OnceCell<PyObject*> failures_name_cell;

// The interned attribute name "_failures".
PyObject* failures_name() {
  PyObject** cell = failures_name_cell.get_or_init([](PyObject*& out) {
    out = PyUnicode_InternFromString("_failures");
    return out != nullptr;
  });
  return cell ? *cell : nullptr;
}

// Where a message line sits in the summary text: [start, end).
struct MessageSpan {
  size_t start;
  size_t end;
};

struct FailuresObject {
  PyObject_HEAD
  std::vector<Violation> violations;
  size_t omitted;  // failures found past `max_errors`, not in `violations`
  // The exception's text (owned; null when made from Python) and where each
  // violation's message line sits in its UTF-8, when it is plain ASCII: the
  // error items take their messages from it instead of writing them again.
  PyObject* summary;
  std::vector<MessageSpan> lines;  // empty: the lines are made anew
};

// An empty list, constructed, when the class is called from Python.
PyObject* failures_new(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  new (&reinterpret_cast<FailuresObject*>(self)->violations) std::vector<Violation>();
  reinterpret_cast<FailuresObject*>(self)->omitted = 0;
  reinterpret_cast<FailuresObject*>(self)->summary = nullptr;
  new (&reinterpret_cast<FailuresObject*>(self)->lines) std::vector<MessageSpan>();
  return self;
}

void failures_dealloc(PyObject* self) {
  reinterpret_cast<FailuresObject*>(self)->violations.~vector();
  reinterpret_cast<FailuresObject*>(self)->lines.~vector();
  Py_XDECREF(reinterpret_cast<FailuresObject*>(self)->summary);
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

constexpr const char* kFailuresDoc =
    "The failures of one raised ValidationError, carried natively until asked for.\n\n"
    "The raised instance exposes the structured error model: `errors` holds one item per "
    "failure with `code`, `path`, `message`, `expected` and `value` (so `json.dumps(err.errors)` "
    "is the JSON form), the scalar attributes mirror the first item, `omitted` counts the "
    "failures found past `max_errors` and left out of `errors`, and `str(exc)` summarises "
    "every failure. Building those attributes for every raise would cost several times more "
    "than the check itself, so they are built on first access and cached on the instance; "
    "nothing is computed twice.";

PyType_Slot failures_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(at_boundary<failures_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(failures_dealloc)},
    {Py_tp_doc, const_cast<char*>(kFailuresDoc)},
    {0, nullptr},
};

PyType_Spec failures_spec = {
    "kestrune.Failures",
    sizeof(FailuresObject),
    0,
    Py_TPFLAGS_DEFAULT,
    failures_slots,
};

OnceCell<PyObject*> failures_type_cell;

PyTypeObject* failures_type() {
  PyObject** cell = failures_type_cell.get_or_init([](PyObject*& out) {
    out = PyType_FromSpec(&failures_spec);
    return out != nullptr;
  });
  return cell ? reinterpret_cast<PyTypeObject*>(*cell) : nullptr;
}

PyObject* new_text(const std::string& text) { return text_object(text); }

// Whether the summary is the one message line of its failures: of one
// violation (or none, for the default one) and none left out.
bool summary_is_one_line(const std::vector<Violation>& violations, size_t omitted) {
  return violations.size() <= 1 && omitted == 0;
}

// One line per violation, under a count of them all when there are several
// or some were left out: "5 validation errors (3 not shown):". `lines` gets
// where each violation's line sits, unless the summary is that one line.
std::string summary_text(const std::vector<Violation>& violations, size_t omitted,
                         std::vector<MessageSpan>* lines) {
  lines->reserve(violations.size());
  // Reserved close to its length: of many failures the text is large, and
  // growing it by doubling would hold up to twice that.
  size_t estimate = 64;
  for (const Violation& v : violations) {
    estimate += 32 + v.expected.size() + v.value.size() + 12 * v.path.size();
  }
  std::string out;
  out.reserve(estimate);
  out += std::to_string(violations.size() + omitted) + " validation errors";
  if (omitted != 0) out += " (" + std::to_string(omitted) + " not shown)";
  out += ':';
  for (const Violation& v : violations) {
    out += '\n';
    const size_t start = out.size();
    append_message_line(out, v);
    lines->push_back({start, out.size()});
  }
  return out;
}

// The keys of an error item, interned once: "code", "path", "message",
// "expected", "value".
OnceCell<std::array<PyObject*, 5>> item_keys_cell;

const std::array<PyObject*, 5>* item_keys() {
  return item_keys_cell.get_or_init([](std::array<PyObject*, 5>& out) {
    const char* const texts[] = {"code", "path", "message", "expected", "value"};
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = PyUnicode_InternFromString(texts[i]);
      if (out[i] == nullptr) return false;
    }
    return true;
  });
}

// Every error code as an interned str, made once: an error item takes its
// code from here rather than making it.
OnceCell<TextTable<PyObject*>> code_texts_cell;

PyObject* code_text(const char* code) {
  const TextTable<PyObject*>* table = code_texts_cell.get_or_init([](TextTable<PyObject*>& out) {
    for (const ErrorCode& entry : kErrorCodes) {
      PyObject* text = PyUnicode_InternFromString(entry.code);
      if (text == nullptr) return false;
      if (!out.insert(entry.code, text)) Py_DECREF(text);
    }
    return true;
  });
  if (table == nullptr) return nullptr;
  if (PyObject* const* found = table->find(code)) return Py_NewRef(*found);
  return PyUnicode_FromString(code);
}

// The message line of violation `i`: the summary itself when that is the
// one line, cut from the summary when it is ASCII (where a byte is a
// character), else made.
PyObject* message_of(const FailuresObject& failures, size_t i) {
  if (failures.summary != nullptr && summary_is_one_line(failures.violations, failures.omitted)) {
    return Py_NewRef(failures.summary);
  }
  if (i < failures.lines.size() && failures.summary != nullptr &&
      PyUnicode_IS_ASCII(failures.summary)) {
    const MessageSpan span = failures.lines[i];
    return PyUnicode_Substring(failures.summary, static_cast<Py_ssize_t>(span.start),
                               static_cast<Py_ssize_t>(span.end));
  }
  const Violation fallback = failures.violations.empty() ? default_violation() : Violation{};
  return message_object(failures.violations.empty() ? fallback : failures.violations[i]);
}

// The exception's text as a str: the one message line, or the summary of
// several (`lines` gets where each sits).
PyObject* summary_object(const std::vector<Violation>& violations, size_t omitted,
                         std::vector<MessageSpan>* lines) {
  if (violations.empty()) return message_object(default_violation());
  if (summary_is_one_line(violations, omitted)) return message_object(violations[0]);
  return new_text(summary_text(violations, omitted, lines));
}

// The error item of `v`, whose message line is `message_text` (stolen).
PyObject* error_item(const Violation& v, PyObject* message_text) {
  Ref message = Ref::steal(message_text);
  const std::array<PyObject*, 5>* keys = item_keys();
  if (!message || keys == nullptr) return nullptr;
  Ref item = Ref::steal(PyDict_New());
  if (!item) return nullptr;
  Ref code = Ref::steal(code_text(v.code));
  Ref path = Ref::steal(path_to_python(v.path));
  Ref expected = Ref::steal(new_text(v.expected));
  Ref value = Ref::steal(new_text(v.value));
  if (!code || !path || !message || !expected || !value) return nullptr;
  const PyObject* const values[] = {code.get(), path.get(), message.get(), expected.get(), value.get()};
  for (size_t i = 0; i < keys->size(); ++i) {
    if (PyDict_SetItem(item.get(), (*keys)[i], const_cast<PyObject*>(values[i])) < 0) return nullptr;
  }
  return item.release();
}

enum class Attribute { Code, Path, Value, Errors, Message, Expected, Omitted, Unknown };

Attribute attribute_named(PyObject* name) {
  if (!PyUnicode_Check(name)) return Attribute::Unknown;
  static const struct {
    const char* text;
    Attribute attribute;
  } names[] = {{"code", Attribute::Code},       {"path", Attribute::Path},
               {"value", Attribute::Value},     {"errors", Attribute::Errors},
               {"message", Attribute::Message}, {"expected", Attribute::Expected},
               {"omitted", Attribute::Omitted}};
  for (const auto& n : names) {
    if (PyUnicode_CompareWithASCIIString(name, n.text) == 0) return n.attribute;
  }
  return Attribute::Unknown;
}

PyObject* build_attribute(Attribute attribute, const FailuresObject& failures) {
  const std::vector<Violation>& violations = failures.violations;
  const Violation fallback = violations.empty() ? default_violation() : Violation{};
  const Violation* first = violations.empty() ? &fallback : &violations.front();
  switch (attribute) {
    case Attribute::Code: return code_text(first->code);
    case Attribute::Path: return path_to_python(first->path);
    case Attribute::Value: return new_text(first->value);
    case Attribute::Message: return message_of(failures, 0);
    case Attribute::Expected: return new_text(first->expected);
    case Attribute::Errors: {
      size_t count = violations.empty() ? 1 : violations.size();
      Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(count)));
      if (!tuple) return nullptr;
      for (size_t i = 0; i < count; ++i) {
        PyObject* item = error_item(violations.empty() ? *first : violations[i],
                                    message_of(failures, i));
        if (item == nullptr) return nullptr;
        PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), item);
      }
      return tuple.release();
    }
    case Attribute::Omitted: return PyLong_FromSize_t(failures.omitted);
    case Attribute::Unknown: break;
  }
  return nullptr;
}

PyObject* empty_attribute(Attribute attribute) {
  if (attribute == Attribute::Errors || attribute == Attribute::Path) return PyTuple_New(0);
  if (attribute == Attribute::Omitted) return PyLong_FromLong(0);
  return PyUnicode_FromString("");
}

// The documented attribute `name` of an instance: built from its failures
// and cached on it, or empty when it carries none.
PyObject* read_attribute(PyObject* instance, PyObject* name, Attribute attribute) {
  PyObject* key = failures_name();
  if (key == nullptr) return nullptr;
  // The failures and the cache live in the instance's own dict, read and
  // written there directly: the class's attributes of these names only
  // read, so they never come between.
  Ref dict = Ref::steal(PyObject_GenericGetDict(instance, nullptr));
  if (!dict) return nullptr;
  Ref held;
#if PY_VERSION_HEX >= 0x030D0000
  // A strong reference taken under the dict's own lock (free-threaded builds).
  PyObject* found = nullptr;
  if (PyDict_GetItemRef(dict.get(), key, &found) < 0) PyErr_Clear();
  held = Ref::steal(found);
#else
  held = Ref::borrow(PyDict_GetItemWithError(dict.get(), key));
  PyErr_Clear();
#endif
  PyTypeObject* type = failures_type();
  if (!held || type == nullptr || !PyObject_TypeCheck(held.get(), type)) {
    PyErr_Clear();
    return empty_attribute(attribute);
  }
  Ref value =
      Ref::steal(build_attribute(attribute, *reinterpret_cast<FailuresObject*>(held.get())));
  if (!value) return nullptr;
  if (PyDict_SetItem(dict.get(), name, value.get()) < 0) return nullptr;
  return value.release();
}

PyObject* validation_error_getattr(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  if (nargs != 2 || kwnames != nullptr) {
    PyErr_SetString(PyExc_TypeError, "validation_error_getattr() takes exactly 2 positional arguments");
    return nullptr;
  }
  PyObject* instance = args[0];
  PyObject* name = args[1];
  if (!PyUnicode_Check(name)) {
    // What the interpreter's own attribute lookup raises for such a name.
    PyErr_Format(PyExc_TypeError, "attribute name must be string, not '%.200s'",
                 Py_TYPE(name)->tp_name);
    return nullptr;
  }
  Attribute attribute = attribute_named(name);
  if (attribute == Attribute::Unknown) {
    PyErr_Format(PyExc_AttributeError, "'%s' object has no attribute '%U'",
                 _PyType_Name(Py_TYPE(instance)), name);
    return nullptr;
  }
  return read_attribute(instance, name, attribute);
}

// A documented attribute on the class: read when the instance has not
// cached it yet (its own dict comes first, as the descriptor only reads).
// Reaching it costs no failed lookup, which `__getattr__` would.
struct LazyAttributeObject {
  PyObject_HEAD
  PyObject* name;
  Attribute attribute;
};

PyObject* lazy_attribute_get(PyObject* self, PyObject* instance, PyObject*) {
  if (instance == nullptr || instance == Py_None) return Py_NewRef(self);
  auto* lazy = reinterpret_cast<LazyAttributeObject*>(self);
  return read_attribute(instance, lazy->name, lazy->attribute);
}

void lazy_attribute_dealloc(PyObject* self) {
  Py_XDECREF(reinterpret_cast<LazyAttributeObject*>(self)->name);
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyType_Slot lazy_attribute_slots[] = {
    {Py_tp_descr_get, reinterpret_cast<void*>(lazy_attribute_get)},
    {Py_tp_dealloc, reinterpret_cast<void*>(lazy_attribute_dealloc)},
    {Py_tp_doc, const_cast<char*>("A ValidationError attribute, built from the failures on first read.")},
    {0, nullptr},
};

PyType_Spec lazy_attribute_spec = {
    "kestrune.LazyAttribute",
    sizeof(LazyAttributeObject),
    0,
    Py_TPFLAGS_DEFAULT,
    lazy_attribute_slots,
};

// Puts a lazy attribute on the class for each documented name.
bool install_lazy_attributes(PyObject* cls) {
  Ref type = Ref::steal(PyType_FromSpec(&lazy_attribute_spec));
  if (!type) return false;
  for (const char* text : {"code", "path", "message", "expected", "value", "errors", "omitted"}) {
    Ref name = Ref::steal(PyUnicode_InternFromString(text));
    if (!name) return false;
    Ref lazy = Ref::steal(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type.get()), 0));
    if (!lazy) return false;
    auto* object = reinterpret_cast<LazyAttributeObject*>(lazy.get());
    object->attribute = attribute_named(name.get());
    object->name = name.release();
    if (PyObject_SetAttr(cls, object->name, lazy.get()) < 0) return false;
  }
  return true;
}

PyObject* validation_error_reduce(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  if (nargs != 1 || kwnames != nullptr) {
    PyErr_SetString(PyExc_TypeError, "validation_error_reduce() takes exactly 1 positional argument");
    return nullptr;
  }
  PyObject* instance = args[0];
  static const char* const order[] = {"code",  "path",   "message", "expected",
                                      "value", "errors", "omitted"};
  for (const char* name : order) {
    Ref value = Ref::steal(PyObject_GetAttrString(instance, name));
    if (!value) return nullptr;
  }
  if (PyObject_DelAttrString(instance, "_failures") < 0) PyErr_Clear();
  Ref reduce = Ref::steal(PyObject_GetAttrString(PyExc_Exception, "__reduce__"));
  if (!reduce) return nullptr;
  return PyObject_CallOneArg(reduce.get(), instance);
}

PyMethodDef getattr_def = {
    "validation_error_getattr",
    as_method(at_boundary<validation_error_getattr>),
    METH_FASTCALL | METH_KEYWORDS,
    "validation_error_getattr(instance, name, /)\n--\n\n"
    "Build one of the documented attributes of a raised ValidationError from its failures, "
    "cache it on the instance and return it."};

PyMethodDef reduce_def = {
    "validation_error_reduce",
    as_method(at_boundary<validation_error_reduce>),
    METH_FASTCALL | METH_KEYWORDS,
    "validation_error_reduce(instance, /)\n--\n\n"
    "Reduce a ValidationError to plain data: build every documented attribute, drop the "
    "native failures and reduce as an ordinary exception."};

}  // namespace

PyObject* validation_error_class() {
  PyObject** cell = error_class.get_or_init([](PyObject*& out) {
    out = PyErr_NewExceptionWithDoc("kestrune.ValidationError",
                                    "Raised when a value is not a member of a schema's set.",
                                    PyExc_Exception, nullptr);
    if (out == nullptr) {
      PyErr_Clear();
      raise_internal_failure("Failed to initialize new exception type.");
      return false;
    }
    return true;
  });
  return cell ? *cell : nullptr;
}

bool install_error_hooks() {
  PyObject* cls = validation_error_class();
  if (cls == nullptr) return false;
  Ref code = Ref::steal(Py_CompileStringExFlags(kHooksSource, "<kestrune error hooks>",
                                                Py_file_input, nullptr, -1));
  if (!code) return false;
  Ref module = Ref::steal(PyImport_ExecCodeModuleEx("kestrune._error_hooks", code.get(),
                                                    "<kestrune error hooks>"));
  if (!module) return false;
  if (!PyModule_Check(module.get())) {
    PyErr_SetString(PyExc_TypeError, "the error hooks did not load as a module");
    return false;
  }
  Ref make = Ref::steal(PyObject_GetAttrString(module.get(), "make"));
  if (!make) return false;
  Ref read = Ref::steal(PyCMethod_New(&getattr_def, nullptr, nullptr, nullptr));
  if (!read) return false;
  Ref reduce = Ref::steal(PyCMethod_New(&reduce_def, nullptr, nullptr, nullptr));
  if (!reduce) return false;
  Ref pair = Ref::steal(PyObject_CallFunctionObjArgs(make.get(), read.get(), reduce.get(), nullptr));
  if (!pair) return false;
  if (!PyTuple_Check(pair.get())) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to 'PyTuple'",
                 Py_TYPE(pair.get())->tp_name);
    return false;
  }
  if (PyTuple_GET_SIZE(pair.get()) < 2) {
    PyErr_SetString(PyExc_IndexError, "tuple index out of range");
    return false;
  }
  if (PyObject_SetAttrString(cls, "__getattr__", PyTuple_GET_ITEM(pair.get(), 0)) < 0) return false;
  if (PyObject_SetAttrString(cls, "__reduce__", PyTuple_GET_ITEM(pair.get(), 1)) < 0) return false;
  return install_lazy_attributes(cls);
}

PyObject* raise_validation_error(std::vector<Violation>&& violations, size_t omitted) {
  PyObject* cls = validation_error_class();
  if (cls == nullptr) return nullptr;
  PyTypeObject* type = failures_type();
  if (type == nullptr) return nullptr;
  std::vector<MessageSpan> lines;
  Ref text = Ref::steal(summary_object(violations, omitted, &lines));
  if (!text) return nullptr;
  // While __init__ is BaseException's (which only stores the arguments
  // again), the class's constructor alone makes what calling it makes.
  PyTypeObject* error_type = reinterpret_cast<PyTypeObject*>(cls);
  Ref instance;
  if (error_type->tp_init == reinterpret_cast<PyTypeObject*>(PyExc_BaseException)->tp_init) {
    Ref args = Ref::steal(PyTuple_Pack(1, text.get()));
    if (!args) return nullptr;
    instance = Ref::steal(error_type->tp_new(error_type, args.get(), nullptr));
  } else {
    instance = Ref::steal(PyObject_CallOneArg(cls, text.get()));
  }
  if (!instance) return nullptr;
  Ref failures = Ref::steal(PyType_GenericAlloc(type, 0));
  if (!failures) return nullptr;
  auto* carried = reinterpret_cast<FailuresObject*>(failures.get());
  // The text the error items cut their message lines from.
  carried->summary = Py_NewRef(text.get());
  new (&carried->lines) std::vector<MessageSpan>(std::move(lines));
  new (&carried->violations) std::vector<Violation>(std::move(violations));
  carried->omitted = omitted;
  PyObject* key = failures_name();
  if (key == nullptr) return nullptr;
  Ref dict = Ref::steal(PyObject_GenericGetDict(instance.get(), nullptr));
  if (!dict || PyDict_SetItem(dict.get(), key, failures.get()) < 0) return nullptr;
  PyErr_SetObject(cls, instance.get());
  return nullptr;
}

}  // namespace kestrune::py
