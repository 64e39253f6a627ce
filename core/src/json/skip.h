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
  bool key(std::string_view, StringWidth) { return true; }
  bool begin_array() { return true; }
  bool begin_object() { return true; }
  bool end_array(size_t count) {
    last_array_count = count;
    return true;
  }
  bool end_object(size_t) { return true; }

  size_t last_array_count = 0;  // elements of the array closed last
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
  // Checks a whole document.
  Status check_document() { return parser_.run(); }
  // The element count of the array that closed last (after skipping an
  // array, its own).
  size_t last_array_count() const { return sink_.last_array_count; }

 private:
  SkipSink sink_;
  Parser<SkipSink> parser_;
};

}  // namespace kestrune::json
