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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrune::json {

namespace detail {

// The first of '"', the four brackets and, when `commas`, ','; from p on,
// end when none.
inline const uint8_t* next_structural(const uint8_t* p, const uint8_t* end, bool commas) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i comma = _mm_set1_epi8(commas ? ',' : '"');
  const __m128i lower = _mm_set1_epi8(0x20);  // '[' | 0x20 is '{', ']' | 0x20 is '}'
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i folded = _mm_or_si128(v, lower);
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, comma)),
                                     _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  for (; p != end; ++p) {
    const uint8_t c = *p;
    if (c == '"' || (commas && c == ',') || c == '[' || c == ']' || c == '{' || c == '}') return p;
  }
  return end;
}

// The closing quote of a string whose text starts at p; end when none.
inline const uint8_t* string_end(const uint8_t* p, const uint8_t* end) {
  while (true) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
      if (mask != 0) {
        p += __builtin_ctz(mask);
        break;
      }
      p += 16;
    }
#endif
    while (p != end && *p != '"' && *p != '\\') ++p;
    if (p == end || *p == '"') return p;
    p += 2;  // an escape: the backslash and the byte it escapes
    if (p >= end) return end;
  }
}

}  // namespace detail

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
  while (true) {
    // Commas matter only between the object's own members.
    p = detail::next_structural(p, end, depth == object_depth);
    if (p == end) return result;
    const uint8_t c = *p;
    if (c == '"') {
      const uint8_t* text = ++p;
      p = detail::string_end(p, end);
      if (p == end) return result;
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
      default:  // ','
        if (depth == object_depth) expecting_key = true;
        break;
    }
    ++p;
  }
  return result;
}

}  // namespace kestrune::json
