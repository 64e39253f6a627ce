// Python str objects from JSON string text: `make_str`.
//
// Non-ASCII text is read twice: once to check it and count its code points
// and find the widest, then to write them into a str of exactly that length
// and width. The interpreter's own decoder starts narrow, widens and copies
// when it meets a wider code point, and trims at the end.

#include "load/json_str.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace kestrune::py {

namespace {

bool continuation(uint8_t c) { return (c & 0xC0) == 0x80; }

// Both bytes after a lead byte are continuation bytes.
bool two_continuations(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return (w & 0xC0C0) == 0x8080;
}

uint64_t word_at(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The bytes at p, the first lowest.
uint32_t load_le32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  return w;
}
uint32_t load_le24(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16; }

// The code point of the three-byte sequence in the low bytes of w.
uint32_t three_bytes(uint32_t w) { return (w & 0x0F) << 12 | (w >> 2 & 0x0FC0) | (w >> 16 & 0x3F); }

// Whether a well-formed three-byte sequence (in the low bytes of w) is
// neither overlong (E0 80..9F) nor a surrogate (ED A0..BF).
bool three_bytes_allowed(uint32_t w) {
  const uint32_t lead = w & 0xFF;
  const uint32_t second = w >> 8 & 0xFF;
  return !((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0));
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// What seen code points need of a str: bits of `Seen`.
enum Seen : unsigned { kLatin1 = 1, kBmp = 2, kAstral = 4 };

// Checks that [p, end) is UTF-8 (no overlong forms, no surrogates, nothing
// beyond U+10FFFF: what a strict decoder accepts), counts its code points
// and notes what they need.
bool measure(const uint8_t* p, const uint8_t* end, size_t* length, unsigned* seen) {
  size_t count = 0;
  unsigned needs = 0;
  while (p != end) {
    const uint8_t c = *p;
    if (c < 0x80) {
      const uint8_t* run = p;
      while (end - p >= 8 && (word_at(p) & kHighBits) == 0) p += 8;
      while (p != end && *p < 0x80) ++p;
      count += static_cast<size_t>(p - run);
      continue;
    }
    const ptrdiff_t left = end - p;
    if (c >= 0xE0 && c < 0xF0) {
      // Three bytes (most text beyond Latin), often in runs: each checked
      // from one word while a whole word is left.
      const uint8_t* run = p;
      while (end - p >= 4) {
        const uint32_t w = load_le32(p);
        if ((w & 0xC0C0F0u) != 0x8080E0u) break;
        // Overlong forms start E0 80..9F, surrogates ED A0..BF.
        if (((0x2001u >> (w & 0xF)) & 1) != 0 && !three_bytes_allowed(w)) return false;
        p += 3;
        ++count;
      }
      if (p == run) {
        if (left < 3 || !two_continuations(p + 1)) return false;
        if (!three_bytes_allowed(load_le24(p))) return false;
        p += 3;
        ++count;
      }
      needs |= kBmp;
      continue;
    } else if (c < 0xE0) {
      if (c < 0xC2 || left < 2 || !continuation(p[1])) return false;
      needs |= c < 0xC4 ? kLatin1 : kBmp;
      p += 2;
    } else {
      if (c > 0xF4 || left < 4 || !continuation(p[1]) || !two_continuations(p + 2)) return false;
      if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90)) return false;
      needs |= kAstral;
      p += 4;
    }
    ++count;
  }
  *length = count;
  *seen = needs;
  return true;
}

// Writes the code points of checked UTF-8 [p, end) to out.
template <class Unit>
void transcode(const uint8_t* p, const uint8_t* end, Unit* out) {
  while (p != end) {
    const uint32_t c = *p;
    if (c < 0x80) {
      // An ASCII run, 8 bytes at a time.
      while (end - p >= 8) {
        const uint64_t w = word_at(p);
        if ((w & kHighBits) != 0) break;
        if constexpr (sizeof(Unit) == 1) {
          std::memcpy(out, p, 8);
        } else {
          for (int i = 0; i < 8; ++i) out[i] = p[i];
        }
        out += 8;
        p += 8;
      }
      while (p != end && *p < 0x80) *out++ = *p++;
    } else if (c >= 0xE0 && c < 0xF0) {
      // A run of three-byte sequences, each read as one word while a whole
      // word is left.
      if (end - p < 4) {
        *out++ = static_cast<Unit>(three_bytes(load_le24(p)));
        p += 3;
        continue;
      }
      uint32_t w = load_le32(p);
      do {
        *out++ = static_cast<Unit>(three_bytes(w));
        p += 3;
        if (end - p < 4) break;
        w = load_le32(p);
      } while ((w & 0xF0) == 0xE0);
    } else if (c < 0xE0) {
      *out++ = static_cast<Unit>((c & 0x1F) << 6 | (p[1] & 0x3Fu));
      p += 2;
    } else {
      *out++ = static_cast<Unit>((c & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 |
                                 (p[3] & 0x3Fu));
      p += 4;
    }
  }
}

}  // namespace

PyObject* make_str(std::string_view utf8, json::StringWidth width) {
  const auto size = static_cast<Py_ssize_t>(utf8.size());
  if (width == json::StringWidth::Ascii) {
    PyObject* text = PyUnicode_New(size, 127);
    if (text == nullptr) return nullptr;
    std::memcpy(PyUnicode_DATA(text), utf8.data(), utf8.size());
    return text;
  }
  // A lone surrogate is written as UTF-8 would write it (see StringWidth).
  if (width == json::StringWidth::Surrogates) return PyUnicode_DecodeUTF8(utf8.data(), size, "surrogatepass");
  const auto* begin = reinterpret_cast<const uint8_t*>(utf8.data());
  const uint8_t* end = begin + utf8.size();
  size_t length = 0;
  unsigned seen = 0;
  // Invalid text: the interpreter's decoder raises its UnicodeDecodeError.
  if (!measure(begin, end, &length, &seen)) return PyUnicode_DecodeUTF8(utf8.data(), size, nullptr);
  const Py_UCS4 widest = (seen & kAstral) != 0 ? 0x10FFFF : (seen & kBmp) != 0 ? 0xFFFF : (seen & kLatin1) != 0 ? 0xFF : 0x7F;
  PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(length), widest);
  if (text == nullptr) return nullptr;
  switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND: transcode(begin, end, PyUnicode_1BYTE_DATA(text)); break;
    case PyUnicode_2BYTE_KIND: transcode(begin, end, PyUnicode_2BYTE_DATA(text)); break;
    default: transcode(begin, end, PyUnicode_4BYTE_DATA(text)); break;
  }
  return text;
}

}  // namespace kestrune::py
