// UTF-8 helpers: `encode_utf8`, `decode_utf8`, and `utf8_sequences`, which
// splits a code-point range at the encoding-length boundaries and at
// continuation-byte boundaries until each piece encodes as one sequence of
// independent byte ranges.
#include "regex/utf8.h"

#include <utility>

namespace kestrune::regex {

// The length follows the thresholds 0x80, 0x800 and 0x10000; for example 0xE9 gives 0xC3 0xA9,
// from 0xC0 | (0xE9 >> 6) and 0x80 | (0xE9 & 0x3F).
int encode_utf8(uint32_t c, uint8_t* b) {
  if (c < 0x80) {
    b[0] = static_cast<uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    b[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
    b[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    b[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    b[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    b[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  b[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
  b[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
  b[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
  b[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

size_t decode_utf8(std::string_view s, size_t pos, uint32_t* cp) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  // The byte at pos is read before any size check, so pos must be less than s.size().
  uint8_t b0 = byte(pos);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t len;
  uint32_t c;
  uint32_t min;
  // 0xC0 and 0xC1 are excluded because two bytes led by them could only encode values below 0x80.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms fail the min check; for example E0 80 80 decodes to 0, which is below 0x800, so
  // 0 is returned.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *cp = c;
  return len;
}

void utf8_sequences(uint32_t lo, uint32_t hi, std::vector<Utf8Sequence>* out) {
  // Pieces still to split; the right piece is pushed first so the left one
  // is handled first and the output stays in ascending order.
  std::vector<std::pair<uint32_t, uint32_t>> stack;
  stack.emplace_back(lo, hi);
  while (!stack.empty()) {
    auto [s, e] = stack.back();
    stack.pop_back();
    // Empty pieces, such as an empty side of a split, are skipped.
    if (s > e) continue;
    // The surrogate block is cut out and both outer parts are pushed, the right first.
    if (s <= 0xDFFF && e >= 0xD800) {
      if (e > 0xDFFF) stack.emplace_back(0xE000, e);
      if (s < 0xD800) stack.emplace_back(s, 0xD7FF);
      continue;
    }
    bool split = false;
    // Split at encoding-length limits so each piece has a single length; [0x70, 0x100] becomes
    // [0x70, 0x7F] and [0x80, 0x100].
    for (uint32_t max : {0x7Fu, 0x7FFu, 0xFFFFu}) {
      if (s <= max && e > max) {
        stack.emplace_back(max + 1, e);
        stack.emplace_back(s, max);
        split = true;
        break;
      }
    }
    if (split) continue;
    uint8_t a[4];
    uint8_t b[4];
    int n = encode_utf8(s, a);
    encode_utf8(e, b);
    // m covers the low 6 * i bits; when s and e differ above them, s must start an m-block and e
    // must end one, or the piece is split. For [0x80, 0x100] at i = 1, e & m is 0, not 0x3F, so it
    // splits into [0x80, 0xFF] and [0x100, 0x100].
    for (int i = 1; i < n && !split; ++i) {
      uint32_t m = (1u << (6 * i)) - 1;
      if ((s & ~m) != (e & ~m)) {
        if ((s & m) != 0) {
          stack.emplace_back((s | m) + 1, e);
          stack.emplace_back(s, s | m);
          split = true;
        } else if ((e & m) != m) {
          stack.emplace_back(e & ~m, e);
          stack.emplace_back(s, (e & ~m) - 1);
          split = true;
        }
      }
    }
    if (split) continue;
    // Once aligned at every level, every byte string between the two encodings, byte by byte,
    // encodes a value in the piece; [0x80, 0xFF] gives C2..C3 then 80..BF.
    Utf8Sequence seq;
    seq.length = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
      seq.lo[i] = a[i];
      seq.hi[i] = b[i];
    }
    out->push_back(seq);
  }
}

}  // namespace kestrune::regex
