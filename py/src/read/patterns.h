// Pattern texts for `Regex` constraints: `prepare_pattern`.
//
// A pattern is written in the dialect of Python's `re` module but matched by
// our own engine. `prepare_pattern` turns a pattern and its `re` flags into
// the text a `Regex` constraint stores (the flags become an inline group at
// its front), refuses the flags the engine cannot honour and the class-set
// constructs the two dialects read differently, and compiles the text once so
// that a pattern the engine refuses fails when the schema is built.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::py {

// `pattern` must be a str; `flags` may be null (no flags). Nullopt with an
// exception set when the pattern is refused.
std::optional<std::string> prepare_pattern(PyObject* pattern, PyObject* flags);

// The first class-set operator in `text`: its name and code-point position,
// or a null name when there is none.
struct ClassSetOperator {
  const char* name = nullptr;
  size_t position = 0;
};
ClassSetOperator find_class_set_operator(std::string_view text);

}  // namespace kestrune::py
