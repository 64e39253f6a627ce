// Violations: one reason why a value is not a member, and their texts.
//
// The walk records a `Violation` per independent failure: a copy of the path
// (kept as `PathItem`s and turned into text only when shown), the expected
// text, the value display and a static error code. This file also holds the
// displays every message uses: the value display through a shared
// `reprlib.Repr`, clipping to 80 characters, quoted text, exception text,
// path display and the one-line message.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ir/node.h"

namespace kestrune::py {

struct PathItem {
  enum Kind : uint8_t { Text, Signed, Unsigned, Big };
  Kind kind = Unsigned;
  uint64_t number = 0;  // Signed (two's complement) or Unsigned
  ir::Text text;        // Text, Big (decimal digits)

  static PathItem of_text(ir::Text t) { return {Text, 0, std::move(t)}; }
  static PathItem of_signed(int64_t v) { return {Signed, static_cast<uint64_t>(v), nullptr}; }
  static PathItem of_unsigned(uint64_t v) { return {Unsigned, v, nullptr}; }
  static PathItem of_big(std::string digits) { return {Big, 0, ir::make_text(digits)}; }
};

using Path = std::vector<PathItem>;

struct Violation {
  Path path;
  std::string expected;
  std::string value;
  const char* code = "";
};

// Where a display failed with a fatal host exception: the walk keeps it.
enum class DisplayFailure { None, Ordinary, Fatal };

// The value display of a host object, clipped. On failure returns
// "<unrepresentable>"; the exception is left pending when fatal (and
// `*failure` says so), cleared when ordinary.
std::string value_display(PyObject* value, DisplayFailure* failure);
// The display of a constant, bound or class inside an expected text: any
// exception is discarded.
std::string constant_display(PyObject* value);
// `__name__` of a class when it is text, else its display.
std::string class_display(PyObject* cls);

constexpr std::string_view kUnrepresentable = "<unrepresentable>";

// Cuts a UTF-8 text after its 80th code point and appends "...".
std::string clip(std::string text);
// The text between double quotes with quotes, backslashes and control
// characters escaped.
std::string quoted_text(std::string_view text);
// A pattern between double quotes as it was written: its backslashes are
// kept single (`\d` stays `\d`); quotes and control characters are escaped
// as in quoted_text, which in a pattern match what they stand for.
std::string quoted_pattern(std::string_view pattern);
// "QualName: str(exc)", clipped.
std::string exception_text(PyObject* exception);

// The UTF-8 text of a str object, or false (with no exception) when it holds
// a lone surrogate.
bool utf8_of(PyObject* str, std::string_view* out);

std::string path_display(const Path& path);
std::string message_line(const Violation& violation);
void append_message_line(std::string& out, const Violation& violation);
// The message line as a str (new reference; null with an exception set).
PyObject* message_object(const Violation& violation);
// The path as a tuple of str and int.
PyObject* path_to_python(const Path& path);
// A str of UTF-8 text (new reference; null with an exception set). Text of
// ASCII only, as most texts of a report are, is copied without decoding.
PyObject* text_object(std::string_view text);

// The violation reported when a non-member recorded none.
Violation default_violation();

// True for exceptions that stop a walk: not an Exception, or MemoryError or
// RecursionError. Reads the pending exception without clearing it.
bool pending_exception_is_fatal();

}  // namespace kestrune::py
