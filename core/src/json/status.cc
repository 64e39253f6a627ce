// Parse error texts: `message`, `describe`.

#include "json/status.h"

#include <algorithm>

namespace kestrune::json {

// Maps each code to the fixed text `describe` puts first; `None` maps to the empty string.
std::string_view message(ErrorCode code) {
  switch (code) {
    case ErrorCode::None: return "";
    case ErrorCode::EofList: return "EOF while parsing a list";
    case ErrorCode::EofObject: return "EOF while parsing an object";
    case ErrorCode::EofString: return "EOF while parsing a string";
    case ErrorCode::EofValue: return "EOF while parsing a value";
    case ErrorCode::ExpectedColon: return "expected `:`";
    case ErrorCode::ExpectedCommaOrBracket: return "expected `,` or `]`";
    case ErrorCode::ExpectedCommaOrBrace: return "expected `,` or `}`";
    case ErrorCode::ExpectedNull: return "invalid literal, expected `null`";
    case ErrorCode::ExpectedTrue: return "invalid literal, expected `true`";
    case ErrorCode::ExpectedFalse: return "invalid literal, expected `false`";
    case ErrorCode::ExpectedValue: return "expected value";
    case ErrorCode::InvalidEscape: return "invalid escape";
    case ErrorCode::InvalidNumber: return "invalid number";
    case ErrorCode::NumberOutOfRange: return "number out of range";
    case ErrorCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case ErrorCode::ControlCharacter:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case ErrorCode::KeyMustBeString: return "key must be a string";
    case ErrorCode::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case ErrorCode::TrailingComma: return "trailing comma";
    case ErrorCode::TrailingCharacters: return "trailing characters";
    case ErrorCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case ErrorCode::RecursionLimitExceeded: return "recursion limit exceeded";
    // Every sink refusal is reported with this one text, whatever made the sink return false.
    case ErrorCode::SinkFailed: return "out of memory";
  }
  // Reached only for a value outside the listed enumerators, since the switch has no default.
  return "";
}

std::string describe(std::string_view input, Status status) {
  size_t line = 1;
  size_t column;
  if (status.offset >= input.size()) {
    size_t line_start = 0;
    for (size_t i = 0; i < input.size(); ++i) {
      if (input[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    // The last character's column; on an empty line (an empty document), 1.
    column = std::max<size_t>(input.size() - line_start, 1);
  } else {
    size_t line_start = 0;
    // (An error found at a line feed is on the line that feed ends.)
    for (size_t i = 0; i < status.offset; ++i) {
      if (input[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    column = status.offset - line_start + 1;
  }
  std::string out(message(status.code));
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

}  // namespace kestrune::json
