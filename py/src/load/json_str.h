// Python str objects from the text of parsed JSON strings: `make_str`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

#include "json/parser.h"

namespace kestrune::py {

// A str from a parsed string's text, made at once in the representation its
// widest code point needs. The text is UTF-8 that the parser may have
// trusted without checking it: text that is not valid UTF-8 raises
// UnicodeDecodeError here. With the width Surrogates the text also holds
// lone surrogates (written as UTF-8 writes the code points of their range)
// and is decoded letting them through.
PyObject* make_str(std::string_view utf8, json::StringWidth width);

}  // namespace kestrune::py
