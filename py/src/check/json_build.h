// Building Python objects straight from a JSON document.
//
// `PythonSink` receives the parser's events and creates the objects
// `json.loads` would give: values accumulate on one stack, and a closing
// bracket turns the top items into a list or dict (a later duplicate key
// replaces an earlier one). Object keys are created once per document and
// interned, so record checks meet the schema's own key objects.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/parser.h"

namespace kestrune::py {

class PythonSink {
 public:
  PythonSink() = default;
  PythonSink(const PythonSink&) = delete;
  PythonSink& operator=(const PythonSink&) = delete;
  ~PythonSink();

  bool null();
  bool boolean(bool value);
  bool integer(int64_t value);
  bool big_integer(std::string_view digits);
  bool floating(double value);
  bool string(std::string_view utf8, json::StringWidth width);
  bool begin_array();
  bool end_array(size_t count);
  bool begin_object();
  bool key(std::string_view utf8, json::StringWidth width);
  bool end_object(size_t count);

  // The finished document (a new reference), after a successful parse.
  PyObject* take_result();

 private:
  bool push(PyObject* object);

  // A direct-mapped cache of the document's keys: a repeated key costs one
  // cheap hash and a comparison instead of a new str.
  struct CachedKey {
    uint64_t hash;
    PyObject* key;  // owned
  };
  static constexpr size_t kKeySlots = 1024;  // two-way: a key may sit in slot i or i ^ 1
  // Whether the cached key in `slot` is `utf8`.
  static bool holds(const CachedKey& slot, uint64_t hash, std::string_view utf8);

  std::vector<PyObject*> stack_;  // owned references
  std::array<CachedKey, kKeySlots> keys_{};
  std::vector<uint16_t> used_;  // the slots holding a key, for the release
};

// A str from a parsed string's text (validated UTF-8, or with the width
// Surrogates UTF-8 that also holds lone surrogates), with the constructor
// that fits its width.
PyObject* make_str(std::string_view utf8, json::StringWidth width);

}  // namespace kestrune::py
