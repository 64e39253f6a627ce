// JSON documents at the boundary: reading the input and parsing it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

#include "check/precompute.h"
#include "errors.h"
#include "json/tree.h"

namespace kestrune::py {

enum class JsonInput { Text, WrongType, LoneSurrogate };

// A str is read as its UTF-8 encoding, bytes as they are. The view borrows
// from `data`.
JsonInput read_json_input(PyObject* data, std::string_view* text);

// Parser options for a document of this size: integer literals longer than
// the interpreter's int_max_str_digits are out of range. Null with an
// exception set when the limit cannot be read.
bool json_options(std::string_view text, json::Options* options);

// Parses into host objects. Returns a new reference, or null: with an
// exception set, or with `*invalid` filled (the "json_invalid" violation).
// Keys that name one of the schema's fields, and strings that spell one of
// its str literals, are those objects when `precompute` is given.
PyObject* parse_json_to_host(std::string_view text, const json::Options& options,
                             Violation* invalid, const Precompute* precompute = nullptr);

// The "json_invalid" violation for a message.
Violation json_invalid(std::string message);

}  // namespace kestrune::py
