// Parse status: an error code and the byte offset where it was found.
//
// Errors travel as {code, offset} values; `describe` turns one into the
// message the user sees ("<message> at line L column C") only when shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::json {

enum class ErrorCode : uint8_t {
  None,
  EofList,
  EofObject,
  EofString,
  EofValue,
  ExpectedColon,
  ExpectedCommaOrBracket,
  ExpectedCommaOrBrace,
  ExpectedNull,  // a word that starts as null, true or false and is not it
  ExpectedTrue,
  ExpectedFalse,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacter,
  KeyMustBeString,
  LoneLeadingSurrogate,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
  SinkFailed,  // the sink refused an event (for example, out of memory)
};

struct Status {
  ErrorCode code = ErrorCode::None;
  size_t offset = 0;
  bool ok() const { return code == ErrorCode::None; }
};

std::string_view message(ErrorCode code);

// "<message> at line L column C". L is 1 + the number of line feeds up to
// and including the offset; C is the offset's column from 1, or, at the end
// of the input, the length of the last line.
std::string describe(std::string_view input, Status status);

}  // namespace kestrune::json
