// Violation texts: value display, clipping, quoting, paths and messages.
//
// Entry points: `value_display`, `constant_display`, `class_display`, `clip`,
// `quoted_text`, `exception_text`, `path_display`, `message_line`,
// `path_to_python`.

#include "errors.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "binding/once.h"
#include "binding/ref.h"
#include "error_codes.h"

namespace kestrune::py {
namespace {

// Clip width in code points for every display. `plain_repr` also uses it to reject strs too long
// to show whole, and `clipped_repr` keeps one character past it so that `clip` always cuts and
// appends "...".
constexpr size_t kClipLength = 80;

// One shared `reprlib.Repr` per process, made on first use by `repr_instance`; `raw_display` falls
// back to plain `repr()` when it cannot be made.
OnceCell<PyObject*> shared_repr;

// The process-wide reprlib.Repr configured for value displays.
PyObject* repr_instance() {
  // The limits cap how many items and levels of a container are written, and the length of
  // strings, ints and other members inside it, before reprlib abbreviates them.
  PyObject** cell = shared_repr.get_or_init([](PyObject*& out) {
    Ref module = Ref::steal(PyImport_ImportModule("reprlib"));
    if (!module) return false;
    Ref instance = Ref::steal(PyObject_CallMethod(module.get(), "Repr", nullptr));
    if (!instance) return false;
    static const struct {
      const char* name;
      int value;
    } settings[] = {{"maxlevel", 12},  {"maxtuple", 32},  {"maxlist", 32},   {"maxarray", 32},
                    {"maxdict", 32},   {"maxset", 32},    {"maxfrozenset", 32}, {"maxdeque", 32},
                    {"maxstring", 80}, {"maxlong", 80},   {"maxother", 80}};
    // Any failed attribute set abandons the instance: the local `Ref` releases it and the cell
    // reports failure.
    for (const auto& s : settings) {
      Ref number = Ref::steal(PyLong_FromLong(s.value));
      if (!number || PyObject_SetAttrString(instance.get(), s.name, number.get()) < 0) return false;
    }
    out = instance.release();
    return true;
  });
  // Failing to make the Repr is not an error for the caller; the exception is cleared so a plain
  // `repr()` can be tried.
  if (cell == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  return *cell;
}

// Only lists, tuples, dicts and sets, subclasses included, go through reprlib, whose limits keep
// large or deep containers short.
bool uses_reprlib(PyObject* value) {
  if (PyList_Check(value) || PyTuple_Check(value) || PyDict_Check(value)) return true;
  return PyAnySet_Check(value);
}

// The start of repr(value) for an exact str or bytes longer than clipping
// keeps, without writing out the whole value: repr(value[:n] + x)[:-2], where
// x is the quote repr(value) does not use, makes repr choose the quote of the
// whole value and escape the same characters. Null when the value is short
// enough (or of another type) to take repr() as it is.
Ref clipped_repr(PyObject* value) {
  // For example, a str of 200 'a' becomes 81 'a' plus '"', whose repr is "'" + 81 'a' + "\"'";
  // dropping the last two characters leaves 82 characters, which `clip` cuts to 80 plus "...".
  constexpr Py_ssize_t kKept = kClipLength + 1;  // with the opening quote, past the clip
  const bool text = PyUnicode_CheckExact(value);
  if (!text && !PyBytes_CheckExact(value)) return {};
  bool single = false, dquote = false;
  Ref start;
  if (text) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(value);
    // A short value returns null with no exception, so `raw_display` takes the full repr.
    if (n <= kKept) return {};
    single = PyUnicode_FindChar(value, '\'', 0, n, 1) >= 0;
    dquote = PyUnicode_FindChar(value, '"', 0, n, 1) >= 0;
    start = Ref::steal(PyUnicode_Substring(value, 0, kKept));
    if (start) {
      // If the whole value has a single quote and no double quote, repr uses double quotes, so a
      // single quote is appended; otherwise a double quote, which pushes repr to single quotes as
      // it would choose for the whole.
      Ref tail = Ref::steal(PyUnicode_FromString(single && !dquote ? "'" : "\""));
      start = tail ? Ref::steal(PyUnicode_Concat(start.get(), tail.get())) : Ref();
    }
  } else {
    const Py_ssize_t n = PyBytes_GET_SIZE(value);
    if (n <= kKept) return {};
    const char* data = PyBytes_AS_STRING(value);
    single = std::memchr(data, '\'', n) != nullptr;
    dquote = std::memchr(data, '"', n) != nullptr;
    std::string head(data, kKept);
    head += single && !dquote ? '\'' : '"';
    start = Ref::steal(PyBytes_FromStringAndSize(head.data(), static_cast<Py_ssize_t>(head.size())));
  }
  // Any failure returns null with the exception pending; `raw_display` decides whether it is
  // fatal.
  if (!start) return {};
  Ref shown = Ref::steal(PyObject_Repr(start.get()));
  if (!shown) return {};
  return Ref::steal(PyUnicode_Substring(shown.get(), 0, PyUnicode_GET_LENGTH(shown.get()) - 2));
}

// repr (through reprlib for containers, only the kept start of long str and
// bytes values), then str of the result.
Ref raw_display(PyObject* value) {
  Ref text = clipped_repr(value);
  // An exception from the clipped path is kept only when fatal; ordinary ones are dropped and the
  // plain path is tried.
  if (!text && PyErr_Occurred()) {
    if (pending_exception_is_fatal()) return {};
    PyErr_Clear();
  }
  if (text) return text;
  if (uses_reprlib(value)) {
    if (PyObject* instance = repr_instance()) {
      // The value is the one argument, whatever its type: a tuple passed
      // through a format would become the argument list itself.
      Ref method = Ref::steal(PyObject_GetAttrString(instance, "repr"));
      if (method) text = Ref::steal(PyObject_CallOneArg(method.get(), value));
      if (!text) {
        if (pending_exception_is_fatal()) return {};
        PyErr_Clear();
      }
    }
  }
  // Used for every other type, and for containers whose reprlib call failed ordinarily.
  if (!text) text = Ref::steal(PyObject_Repr(value));
  if (!text) return {};
  // `repr()` may return a str subclass; `str()` turns it into an exact str so `text_of` reads
  // plain text.
  if (!PyUnicode_CheckExact(text.get())) text = Ref::steal(PyObject_Str(text.get()));
  return text;
}

// UTF-8 of a str. If even the backslash-escaped encoding fails, the text is `kUnrepresentable` and
// no exception is left.
std::string text_of(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data != nullptr) return std::string(data, size);
  PyErr_Clear();
  // Lone surrogates: show them escaped rather than fail.
  Ref bytes = Ref::steal(PyUnicode_AsEncodedString(str, "utf-8", "backslashreplace"));
  if (!bytes) {
    PyErr_Clear();
    return std::string(kUnrepresentable);
  }
  return std::string(PyBytes_AS_STRING(bytes.get()), PyBytes_GET_SIZE(bytes.get()));
}

}  // namespace

bool pending_exception_is_fatal() {
  PyObject* type = PyErr_Occurred();
  if (type == nullptr) return false;
  // BaseExceptions outside Exception, such as KeyboardInterrupt or SystemExit, are fatal.
  if (!PyErr_GivenExceptionMatches(type, PyExc_Exception)) return true;
  return PyErr_GivenExceptionMatches(type, PyExc_MemoryError) ||
         PyErr_GivenExceptionMatches(type, PyExc_RecursionError);
}

std::string clip(std::string text) {
  size_t code_points = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) do not start a code point, so only lead bytes are counted and
    // the cut never splits a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // At the lead byte of the 81st code point the text is cut there. Example: 81 ASCII
      // characters become the first 80 plus "..."; exactly 80 are returned unchanged.
      if (code_points == kClipLength) {
        text.resize(i);
        text += "...";
        return text;
      }
      ++code_points;
    }
  }
  return text;
}

namespace {

// The repr of the values most often shown, written here: an exact int that
// fits 64 bits, and an exact str of printable ASCII without backslashes that
// repr quotes without escaping. False for any other value.
bool plain_repr(PyObject* value, std::string* out) {
  if (PyLong_CheckExact(value)) {
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    // Ints beyond 64 bits fall back to the general path; the error is cleared so nothing stays
    // pending.
    if (overflow != 0 || (number == -1 && PyErr_Occurred())) {
      PyErr_Clear();
      return false;
    }
    *out = std::to_string(number);
    return true;
  }
  if (!PyUnicode_CheckExact(value) || !PyUnicode_IS_ASCII(value)) return false;
  const Py_ssize_t n = PyUnicode_GET_LENGTH(value);
  // Longer strs go to `clipped_repr`, which avoids building their full repr.
  if (static_cast<size_t>(n) > kClipLength) return false;
  const char* data = static_cast<const char*>(PyUnicode_DATA(value));
  bool single = false, dquote = false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    const char c = data[i];
    // Control characters, DEL and non-ASCII would be escaped by repr, and so would a backslash, so
    // none of them may be copied as is.
    if (c < 0x20 || c > 0x7e || c == '\\') return false;
    single |= c == '\'';
    dquote |= c == '"';
  }
  if (single && dquote) return false;  // repr escapes the quote it uses
  // As repr does: single quotes unless the text holds a single quote and no double quote.
  const char quote = single ? '"' : '\'';
  out->reserve(static_cast<size_t>(n) + 2);
  *out += quote;
  out->append(data, static_cast<size_t>(n));
  *out += quote;
  return true;
}

}  // namespace

std::string value_display(PyObject* value, DisplayFailure* failure) {
  *failure = DisplayFailure::None;
  if (std::string plain; plain_repr(value, &plain)) return clip(std::move(plain));
  Ref text = raw_display(value);
  if (!text) {
    // A fatal exception is left pending for the walk to propagate; an ordinary one is cleared and
    // only marked in `*failure`.
    if (pending_exception_is_fatal()) {
      *failure = DisplayFailure::Fatal;
    } else {
      *failure = DisplayFailure::Ordinary;
      PyErr_Clear();
    }
    return std::string(kUnrepresentable);
  }
  return clip(text_of(text.get()));
}

// Unlike `value_display`, every exception is cleared here, fatal ones included.
std::string constant_display(PyObject* value) {
  Ref text = raw_display(value);
  if (!text) {
    PyErr_Clear();
    return std::string(kUnrepresentable);
  }
  return clip(text_of(text.get()));
}

std::string class_display(PyObject* cls) {
  Ref name = Ref::steal(PyObject_GetAttrString(cls, "__name__"));
  // Falls back to the class's display when `__name__` is missing or is not text.
  if (name && PyUnicode_Check(name.get())) return text_of(name.get());
  PyErr_Clear();
  return constant_display(cls);
}

// The view points into the str's own cached UTF-8 buffer and is valid only while that str is
// alive.
bool utf8_of(PyObject* str, std::string_view* out) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return false;
  }
  *out = std::string_view(data, size);
  return true;
}

namespace {

std::string quoted(std::string_view text, bool escape_backslashes) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t length = 1;
    if (c >= 0xF0) {
      length = 4;
      cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
           (text[i + 3] & 0x3Fu);
    } else if (c >= 0xE0) {
      length = 3;
      cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
    } else if (c >= 0xC0) {
      length = 2;
      cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      // Patterns keep a single backslash so `\d` reads as written.
      case '\\': out += escape_backslashes ? "\\\\" : "\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (Py_UNICODE_ISPRINTABLE(cp)) {
          out.append(text.substr(i, length));
        } else {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", cp);
          out += buffer;
        }
    }
    i += length;
  }
  out += "\"";
  return out;
}

}  // namespace

std::string quoted_text(std::string_view text) { return quoted(text, true); }

std::string quoted_pattern(std::string_view pattern) { return quoted(pattern, false); }

// "QualName: str(exc)". If the qualified name cannot be read, the text starts with ": ".
std::string exception_text(PyObject* exception) {
  std::string out;
  Ref qualname = Ref::steal(PyType_GetQualName(Py_TYPE(exception)));
  if (qualname) {
    out = text_of(qualname.get());
  } else {
    PyErr_Clear();
  }
  out += ": ";
  Ref str = Ref::steal(PyObject_Str(exception));
  if (str) {
    out += text_of(str.get());
  } else {
    PyErr_Clear();
    out += "<exception str() failed>";
  }
  return clip(std::move(out));
}

namespace {

bool is_ascii(std::string_view text) {
  const size_t n = text.size();
  uint64_t bits = 0;
  size_t i = 0;
  // Eight bytes at a time are OR'd together; any byte with its high bit set survives into the mask
  // tested below.
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    bits |= word;
  }
  for (; i < n; ++i) bits |= static_cast<unsigned char>(text[i]);
  return (bits & 0x8080808080808080ull) == 0;
}

// The digits of a path item's number, written at `out` (room for 21).
size_t item_digits(const PathItem& item, char* out) {
  // `0 - number` is computed unsigned, so the most negative int64 still gives its magnitude
  // 9223372036854775808; 20 digits plus the sign fit the 21 bytes.
  const bool negative = item.kind == PathItem::Signed && static_cast<int64_t>(item.number) < 0;
  const uint64_t magnitude = negative ? 0 - item.number : item.number;
  char* end = std::to_chars(out + (negative ? 1 : 0), out + 21, magnitude).ptr;
  if (negative) out[0] = '-';
  return static_cast<size_t>(end - out);
}

// The path display in pieces, in order, through `put(text)`.
template <class Put>
void path_pieces(const Path& path, Put&& put) {
  bool first = true;
  for (const PathItem& item : path) {
    // Text items are joined by "." and numbers are bracketed with no dot. Example: [a, 3, b]
    // displays as "a[3].b".
    if (item.kind == PathItem::Text) {
      if (!first) put(".");
      put(*item.text);
    } else {
      put("[");
      if (item.kind == PathItem::Big) {
        put(*item.text);
      } else {
        char digits[24];
        put(std::string_view(digits, item_digits(item, digits)));
      }
      put("]");
    }
    first = false;
  }
}

// The message line in pieces, in order, through `put(text)`.
template <class Put>
void message_pieces(const Violation& v, Put&& put) {
  // Example: "at a[3]: expected int, got 'x' [int_type]", with no "at" part for an empty path.
  if (!v.path.empty()) {
    put("at ");
    path_pieces(v.path, put);
    put(": ");
  }
  put("expected ");
  put(v.expected);
  put(", got ");
  put(v.value);
  put(" [");
  put(v.code);
  put("]");
}

}  // namespace

std::string path_display(const Path& path) {
  std::string out;
  path_pieces(path, [&](std::string_view piece) { out += piece; });
  return out;
}

void append_message_line(std::string& out, const Violation& v) {
  message_pieces(v, [&](std::string_view piece) { out += piece; });
}

std::string message_line(const Violation& v) {
  std::string out;
  // Reserved close to the final length, so appending rarely reallocates.
  out.reserve(32 + v.expected.size() + v.value.size() + 16 * v.path.size());
  append_message_line(out, v);
  return out;
}

PyObject* message_object(const Violation& v) {
  // Of ASCII texts (as most are; the fixed pieces and the codes are), the
  // str is measured, then written in place.
  bool ascii = is_ascii(v.expected) && is_ascii(v.value);
  for (const PathItem& item : v.path) {
    if (item.text != nullptr) ascii = ascii && is_ascii(*item.text);
  }
  if (!ascii) return text_object(message_line(v));
  size_t length = 0;
  // The first pass only sums lengths. The second pass must emit the same pieces in the same order
  // to fill the str exactly, which holds because `message_pieces` depends only on `v`.
  message_pieces(v, [&](std::string_view piece) { length += piece.size(); });
  PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(length), 127);
  if (str == nullptr) return nullptr;
  char* at = reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(str));
  message_pieces(v, [&](std::string_view piece) {
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  });
  return str;
}

// Path items become str or int, with Big items parsed back from their decimal digits.
PyObject* path_to_python(const Path& path) {
  Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(path.size())));
  if (!tuple) return nullptr;
  for (size_t i = 0; i < path.size(); ++i) {
    const PathItem& item = path[i];
    PyObject* element = nullptr;
    switch (item.kind) {
      case PathItem::Text:
        element = text_object(*item.text);
        break;
      case PathItem::Signed:
        // The stored two's complement bits are read back as the signed number.
        element = PyLong_FromLongLong(static_cast<long long>(item.number));
        break;
      case PathItem::Unsigned:
        element = PyLong_FromUnsignedLongLong(item.number);
        break;
      case PathItem::Big:
        element = PyLong_FromString(item.text->c_str(), nullptr, 10);
        break;
    }
    // On failure the partly filled tuple is released with the `Ref`; its unset slots are null,
    // which tuple deallocation allows.
    if (element == nullptr) return nullptr;
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), element);
  }
  return tuple.release();
}

PyObject* text_object(std::string_view text) {
  const size_t n = text.size();
  // One character or none: the interpreter's shared strs.
  if (n > 1 && is_ascii(text)) {
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(n), 127);
    if (str != nullptr) std::memcpy(PyUnicode_1BYTE_DATA(str), text.data(), n);
    return str;
  }
  // Text of zero or one character, or non-ASCII text, is decoded as UTF-8; invalid UTF-8 returns
  // null with an exception.
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(n));
}

Violation default_violation() {
  constexpr const ErrorCode& kDefault = kErrorCodes[std::size(kErrorCodes) - 1];
  // The static assert requires "validation_error" to stay the last entry of the table, since the
  // default is taken from that position; the default has an empty path and an empty value display.
  static_assert(std::string_view(kDefault.code) == "validation_error");
  return Violation{{}, kDefault.expected, "", kDefault.code};
}

}  // namespace kestrune::py
