// Byte sets checked sixteen bytes at a time: `ByteBlock`.
//
// A ByteBlock holds, for each of 16 positions, a set of bytes given as at
// most kBlockRanges ranges [lo, lo + width]. `admitted` tells how many
// leading bytes of a 16-byte block lie in their position's set; with SSE2
// it compares the whole block at once, elsewhere it reads byte by byte.
// The matcher uses blocks for forced runs (a different set per position)
// and for skipping the bytes that keep a state where it is (the same set
// everywhere).
#pragma once

#include <array>
#include <cstdint>

#include "regex/byte_dfa.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrune::regex {

constexpr int kBlockBytes = 16;
constexpr int kBlockRanges = 8;

struct ByteRanges {
  uint8_t lo[kBlockRanges];
  uint8_t width[kBlockRanges];
  int count = 0;
};

// The bytes of class `c` of `dfa` as ranges; false when they need more
// than kBlockRanges.
bool class_ranges(const ByteDfa& dfa, uint32_t c, ByteRanges* out);
// The bytes flagged in `in` as ranges; false when they need more than
// kBlockRanges.
bool set_ranges(const std::array<bool, 256>& in, ByteRanges* out);

struct ByteBlock {
  alignas(16) uint8_t lo[kBlockRanges][kBlockBytes];
  alignas(16) uint8_t width[kBlockRanges][kBlockBytes];
  int ranges = 1;  // ranges in use at some position (the rest repeat the first)

  // Position `i` admits the bytes of `ranges` (unused ranges repeat the
  // first, so that they add nothing).
  void set(int i, const ByteRanges& ranges);
  // Position `i` admits every byte.
  void set_any(int i);

  // How many leading bytes of the 16 at `p` (all readable) are admitted.
  int admitted(const uint8_t* p) const {
#if defined(__SSE2__)
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i ok = _mm_setzero_si128();
    for (int r = 0; r < ranges; ++r) {
      const __m128i lo_r = _mm_load_si128(reinterpret_cast<const __m128i*>(lo[r]));
      const __m128i width_r = _mm_load_si128(reinterpret_cast<const __m128i*>(width[r]));
      const __m128i x = _mm_sub_epi8(in, lo_r);  // in the range iff x <= width, unsigned
      ok = _mm_or_si128(ok, _mm_cmpeq_epi8(_mm_min_epu8(x, width_r), x));
    }
    const unsigned refused = ~static_cast<unsigned>(_mm_movemask_epi8(ok)) & 0xFFFF;
    return refused == 0 ? kBlockBytes : __builtin_ctz(refused);
#else
    int i = 0;
    while (i < kBlockBytes && admits_at(p[i], i)) ++i;
    return i;
#endif
  }
  // For a block whose positions all hold one set: the first byte from `p`
  // on that is not admitted, or a point less than 16 bytes before `end`
  // up to which every byte is admitted.
  const uint8_t* skip(const uint8_t* p, const uint8_t* end) const {
#if defined(__x86_64__)
    if (have_avx2()) return skip_avx2(p, end);
#endif
#if defined(__SSE2__)
    switch (ranges) {
      case 1:
        return skip_with<1>(p, end);
      case 2:
        return skip_with<2>(p, end);
      case 3:
        return skip_with<3>(p, end);
      case 4:
        return skip_with<4>(p, end);
      case 5:
      case 6:
        return skip_with<6>(p, end);
      default:
        return skip_with<kBlockRanges>(p, end);
    }
#else
    while (end - p >= kBlockBytes) {
      const int kept = admitted(p);
      p += kept;
      if (kept != kBlockBytes) break;
    }
    return p;
#endif
  }

  // Whether the `length` (<= 16) bytes at `p` are all admitted.
  bool admits(const uint8_t* p, int length) const;
  bool admits_at(uint8_t byte, int i) const;

 private:
#if defined(__x86_64__)
  static bool have_avx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
  }
  const uint8_t* skip_avx2(const uint8_t* p, const uint8_t* end) const;
#endif
#if defined(__SSE2__)
  template <int kRanges>
  const uint8_t* skip_with(const uint8_t* p, const uint8_t* end) const {
    __m128i lo_r[kRanges];
    __m128i width_r[kRanges];
    for (int r = 0; r < kRanges; ++r) {
      lo_r[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(lo[r]));
      width_r[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(width[r]));
    }
    auto kept = [&](const uint8_t* at) {
      const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i ok = _mm_setzero_si128();
      for (int r = 0; r < kRanges; ++r) {
        const __m128i x = _mm_sub_epi8(in, lo_r[r]);
        ok = _mm_or_si128(ok, _mm_cmpeq_epi8(_mm_min_epu8(x, width_r[r]), x));
      }
      return static_cast<unsigned>(_mm_movemask_epi8(ok));
    };
    while (end - p >= 2 * kBlockBytes) {
      const unsigned refused = ~(kept(p) | kept(p + kBlockBytes) << 16);
      if (refused != 0) return p + __builtin_ctz(refused);
      p += 2 * kBlockBytes;
    }
    if (end - p >= kBlockBytes) {
      const unsigned refused = ~kept(p) & 0xFFFF;
      if (refused != 0) return p + __builtin_ctz(refused);
      p += kBlockBytes;
    }
    return p;
  }
#endif
};

}  // namespace kestrune::regex
