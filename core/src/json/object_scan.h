// A structural scan of the rest of an object, for a reader that has met a
// failing member and asks whether a later member of the same object can
// still replace it.
//
// The scan follows brackets and strings only: it does not check the grammar.
// On a valid document it finds exactly the object's remaining keys; on an
// invalid one it may report anything, which is harmless to a caller whose
// answer for an invalid document is "not valid" anyway, as long as it checks
// the document properly before it answers "valid".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "json/parser.h"

namespace kestrune::json {

struct ObjectScan {
  bool closed = false;  // the object's closing brace was found
  size_t end = 0;       // just past that brace
};

// Scans from `position` (a token boundary inside a member value of the
// object, or between members) at container depth `depth`, where the object's
// members sit at depth `object_depth` (<= depth). Calls `on_key(raw)` with
// the raw text between the quotes of each later key of the object (escapes
// not decoded); `on_key` returns false to stop the scan early (then `closed`
// is false).
template <class OnKey>
ObjectScan scan_object_rest(std::string_view input, size_t position, size_t depth,
                            size_t object_depth, OnKey&& on_key) {
  const uint8_t* const begin = reinterpret_cast<const uint8_t*>(input.data());
  const uint8_t* const end = begin + input.size();
  const uint8_t* p = begin + position;
  bool expecting_key = false;  // at the object's level, after a comma
  ObjectScan result;
  while (p < end) {
    const uint8_t c = *p;
    if (c == '"') {
      const uint8_t* text = ++p;
      // To the closing quote: a quote preceded by an even run of backslashes.
      while (true) {
        const void* q = std::memchr(p, '"', static_cast<size_t>(end - p));
        if (q == nullptr) return result;
        p = static_cast<const uint8_t*>(q);
        size_t backslashes = 0;
        while (p - backslashes > text && p[-1 - static_cast<ptrdiff_t>(backslashes)] == '\\') ++backslashes;
        if (backslashes % 2 == 0) break;
        ++p;
      }
      if (depth == object_depth && expecting_key) {
        expecting_key = false;
        if (!on_key(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(p - text)))) {
          return result;
        }
      }
      ++p;
      continue;
    }
    switch (c) {
      case '[':
      case '{':
        ++depth;
        break;
      case ']':
      case '}':
        if (depth == object_depth) {
          result.closed = true;
          result.end = static_cast<size_t>(p + 1 - begin);
          return result;
        }
        --depth;
        break;
      case ',':
        if (depth == object_depth) expecting_key = true;
        break;
      default:
        break;
    }
    ++p;
  }
  return result;
}

}  // namespace kestrune::json
