// Building and checking byte blocks: `class_ranges`, `ByteBlock`.
#include "regex/byte_block.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kestrune::regex {

// Flags each byte that the DFA puts in class `c`, then turns the flags into ranges.
bool class_ranges(const ByteDfa& dfa, uint32_t c, ByteRanges* out) {
  std::array<bool, 256> in{};
  for (int b = 0; b < 256; ++b) in[b] = dfa.byte_classes()[b] == c;
  return set_ranges(in, out);
}

// Records each maximal run of flagged bytes as lo and width = last - lo. Flags on 48..57 and
// 97..102 give (48, 9) and (97, 5) with count 2. It returns false when a ninth run starts or when
// no byte is flagged.
bool set_ranges(const std::array<bool, 256>& in, ByteRanges* out) {
  out->count = 0;
  int b = 0;
  while (b < 256) {
    if (!in[b]) {
      ++b;
      continue;
    }
    const int first = b;
    while (b < 256 && in[b]) ++b;
    if (out->count == kBlockRanges) return false;
    out->lo[out->count] = static_cast<uint8_t>(first);
    out->width[out->count] = static_cast<uint8_t>(b - 1 - first);
    ++out->count;
  }
  return out->count > 0;
}

#if defined(__x86_64__)
// Runs the same range test on 32 bytes at a time. Each 16-byte row is broadcast to both halves,
// which holds only for blocks whose positions all share one set. It returns at the first refused
// byte, or once fewer than 32 bytes remain.
__attribute__((target("avx2"))) const uint8_t* ByteBlock::skip_avx2(const uint8_t* p,
                                                                     const uint8_t* end) const {
  const int used = ranges;
  __m256i lo_r[kBlockRanges];
  __m256i width_r[kBlockRanges];
  for (int r = 0; r < used; ++r) {
    lo_r[r] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lo[r])));
    width_r[r] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(width[r])));
  }
  while (end - p >= 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i ok = _mm256_setzero_si256();
    for (int r = 0; r < used; ++r) {
      // The subtraction wraps modulo 256, so min(x, width) == x exactly when lo <= byte <= lo +
      // width.
      const __m256i x = _mm256_sub_epi8(in, lo_r[r]);
      ok = _mm256_or_si256(ok, _mm256_cmpeq_epi8(_mm256_min_epu8(x, width_r[r]), x));
    }
    // The movemask has one bit per accepted byte; inverted, its lowest set bit marks the first
    // refused byte.
    const unsigned refused = ~static_cast<unsigned>(_mm256_movemask_epi8(ok));
    if (refused != 0) return p + __builtin_ctz(refused);
    p += 32;
  }
  return p;
}
#endif

// Slots beyond `set.count` copy range 0, so they admit nothing new. `ranges` grows to the largest
// count, because the SIMD loops test only that many slots.
void ByteBlock::set(int i, const ByteRanges& set) {
  for (int r = 0; r < kBlockRanges; ++r) {
    const int from = r < set.count ? r : 0;
    lo[r][i] = set.lo[from];
    width[r][i] = set.width[from];
  }
  ranges = std::max(ranges, set.count);
}

// A range of 0 to 255 admits every byte. `ranges` is left unchanged, since slot 0 alone already
// admits all bytes.
void ByteBlock::set_any(int i) {
  for (int r = 0; r < kBlockRanges; ++r) {
    lo[r][i] = 0;
    width[r][i] = 255;
  }
}

bool ByteBlock::admits(const uint8_t* p, int length) const {
  for (int i = 0; i < length; ++i) {
    if (!admits_at(p[i], i)) return false;
  }
  return true;
}

bool ByteBlock::admits_at(uint8_t byte, int i) const {
  bool in = false;
  // All kBlockRanges slots are tested whatever `ranges` is; unused slots repeat range 0, so they
  // cannot change the result.
  for (int r = 0; r < kBlockRanges; ++r) in |= static_cast<uint8_t>(byte - lo[r][i]) <= width[r][i];
  return in;
}

}  // namespace kestrune::regex
