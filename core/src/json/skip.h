// The validating skipper: one value checked against the whole grammar, with
// nothing built and nothing decoded.
//
// Strings are checked (escapes, control characters, UTF-8 unless the options
// trust it) but not decoded, and a float is converted only when its
// magnitude may reach 10^308.
#pragma once

#include <string_view>

#include "json/parser.h"
#include "json/status.h"

namespace kestrune::json {

struct SkipSink {
  static constexpr bool kNeedsFloats = false;
  static constexpr bool kNeedsText = false;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool integer(int64_t) { return true; }
  bool big_integer(std::string_view) { return true; }
  bool floating(double) { return true; }
  bool string(std::string_view, StringWidth) { return true; }
  bool key(std::string_view text, StringWidth width) {
    key_text = text;
    key_width = width;
    return true;
  }
  bool begin_array() { return true; }
  bool begin_object() { return true; }
  bool end_array(size_t count) {
    last_array_count = count;
    return true;
  }
  bool end_object(size_t) { return true; }

  size_t last_array_count = 0;  // elements of the array closed last
  // The key read last: its raw text between the quotes, and the width the
  // parser gives text it does not decode (Ascii only for plain ASCII).
  std::string_view key_text;
  StringWidth key_width = StringWidth::Ascii;
};

class Skipper {
 public:
  Skipper(std::string_view input, const Options& options) : parser_(input, sink_, options) {}
  Skipper(const Skipper&) = delete;
  Skipper& operator=(const Skipper&) = delete;

  // Skips the value at `start` (leading whitespace allowed) inside `depth`
  // open containers; on success `*end` is the offset just past it.
  Status skip(size_t start, size_t depth, size_t* end) {
    parser_.seek(start);
    Status status = parser_.value(depth);
    *end = parser_.position();
    return status;
  }
  // Passes members of an object, from `start` at the value of a member to
  // pass, its members inside `depth` open containers (the object counted):
  // that member and every later one whose key `wanted(raw_text, width)`
  // declines are passed, their values checked by the grammar only. At a key
  // it wants, `*key_start` is the key's opening quote and the position is
  // past the colon after it; past the object's closing brace, `*key_start`
  // is npos. `*end` is the position either way.
  template <class Wanted>
  Status pass_members(size_t start, size_t depth, Wanted&& wanted, size_t* key_start, size_t* end) {
    Parser<SkipSink>& p = parser_;
    p.seek(start);
    for (;;) {
      p.skip_space();
      if (p.at_end()) return finish(ErrorCode::EofValue, end);
      Status status = p.peek() == '{' || p.peek() == '[' ? p.value(depth) : p.scalar();
      if (!status.ok()) return finish(status, end);
      p.skip_space();
      if (p.at_end()) return finish(ErrorCode::EofObject, end);
      if (p.peek() == '}') {
        p.advance();
        *key_start = std::string_view::npos;
        return finish(status, end);
      }
      if (p.peek() != ',') return finish(ErrorCode::ExpectedCommaOrBrace, end);
      p.advance();
      p.skip_space();
      const size_t at = p.position();
      if (!(status = p.key()).ok()) return finish(status, end);
      p.skip_space();
      if (p.at_end()) return finish(ErrorCode::EofObject, end);
      if (p.peek() != ':') return finish(ErrorCode::ExpectedColon, end);
      p.advance();
      if (wanted(sink_.key_text, sink_.key_width)) {
        *key_start = at;
        return finish(status, end);
      }
    }
  }
  // The key `pass_members` stopped at (until the parser reads another).
  std::string_view key_text() const { return sink_.key_text; }
  StringWidth key_width() const { return sink_.key_width; }

  // Checks a whole document.
  Status check_document() { return parser_.run(); }
  // The element count of the array that closed last (after skipping an
  // array, its own).
  size_t last_array_count() const { return sink_.last_array_count; }

 private:
  Status finish(Status status, size_t* end) {
    *end = parser_.position();
    return status;
  }
  Status finish(ErrorCode code, size_t* end) { return finish(Status{code, parser_.position()}, end); }

  SkipSink sink_;
  Parser<SkipSink> parser_;
};

}  // namespace kestrune::json
