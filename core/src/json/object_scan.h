// A structural scan of the rest of an object, for a reader that has met a
// failing member and asks whether a later member of the same object can
// still replace it.
//
// The scan follows brackets and strings only: it does not check the grammar.
// On a valid document it finds exactly the object's remaining keys; on an
// invalid one it may report anything, which is harmless to a caller whose
// answer for an invalid document is "not valid" anyway, as long as it checks
// the document properly before it answers "valid".
//
// It reads 64 bytes at a time into bit masks (quotes, backslashes, brackets;
// commas where needed), works out which bytes lie inside strings from the quotes that no
// backslash escapes, and passes a block whole when its brackets cannot bring
// the depth back to the object's members: most of a large object's rest lies
// deeper than its members, so most blocks cost a handful of instructions.
// Blocks are read with SSE2, which every x86-64 processor has, or with AVX2,
// POPCNT and carry-less multiplication on a processor that has them (chosen
// once, at run time: the library is built for the baseline).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KESTRUNE_WIDE_SCAN 1
#endif

namespace kestrune::json {

namespace detail {

// One block of 64 bytes as bit masks: bit i stands for byte i.
struct BlockMasks {
  uint64_t quote = 0;
  uint64_t backslash = 0;
  uint64_t open = 0;   // '[' and '{'
  uint64_t close = 0;  // ']' and '}'
};

inline BlockMasks classify_block(const uint8_t* p) {
  BlockMasks m;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lower = _mm_set1_epi8(0x20);  // '[' | 0x20 is '{', ']' | 0x20 is '}'
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i folded = _mm_or_si128(v, lower);
    const auto bits = [&](__m128i hit) {
      return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(hit))) << (16 * k);
    };
    m.quote |= bits(_mm_cmpeq_epi8(v, quote));
    m.backslash |= bits(_mm_cmpeq_epi8(v, backslash));
    m.open |= bits(_mm_cmpeq_epi8(folded, open));
    m.close |= bits(_mm_cmpeq_epi8(folded, close));
  }
#else
  for (int i = 0; i < 64; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    switch (p[i]) {
      case '"': m.quote |= bit; break;
      case '\\': m.backslash |= bit; break;
      case '[': case '{': m.open |= bit; break;
      case ']': case '}': m.close |= bit; break;
      default: break;
    }
  }
#endif
  return m;
}

// The commas of a block, wanted only where the scan is at the object's
// members.
inline uint64_t comma_mask(const uint8_t* p) {
  uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma))))
            << (16 * k);
  }
#else
  for (int i = 0; i < 64; ++i) mask |= static_cast<uint64_t>(p[i] == ',') << i;
#endif
  return mask;
}

// The bytes of a block escaped by a backslash. `carry` says on entry that the
// block's first byte is escaped, and on return that the next block's is.
// Backslashes are rare, so they are followed one by one.
inline uint64_t escaped_bytes(uint64_t backslash, bool& carry) {
  uint64_t escaped = carry ? 1 : 0;
  uint64_t pending = backslash & ~escaped;
  carry = false;
  while (pending != 0) {
    const int i = __builtin_ctzll(pending);
    if (i == 63) {
      carry = true;
      break;
    }
    escaped |= uint64_t{2} << i;
    pending &= ~(uint64_t{3} << i);
  }
  return escaped;
}

// Bit i is the parity of the bits 0..i of x.
inline uint64_t prefix_xor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// The number of bits set; without the popcnt instruction the compiler's own
// popcount is a library call, slower than these few operations.
inline int bit_count(uint64_t x) {
#if defined(__POPCNT__)
  return __builtin_popcountll(x);
#else
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
#endif
}

// The bits from `from` (inclusive) up to `to` (exclusive), 0 <= from <= to <= 64.
inline uint64_t bit_range(int from, int to) {
  const uint64_t below_to = to == 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1;
  const uint64_t below_from = from == 64 ? ~uint64_t{0} : (uint64_t{1} << from) - 1;
  return below_to & ~below_from;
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

// What the scan carries from one block to the next.
struct ScanState {
  bool in_string = false;     // the next block starts inside a string
  bool escape_carry = false;  // the next block's first byte is escaped
};
// What a block holds: its strings, and its brackets outside them.
struct BlockStructure {
  uint64_t quotes = 0;  // quotes no backslash escapes
  uint64_t inside = 0;  // from an opening quote up to (not including) its closing quote
  uint64_t open = 0;    // brackets outside strings
  uint64_t close = 0;
  int opens = 0;
  int closes = 0;
};

// The structure of a block from its unescaped quotes, the prefix parity of
// those, and its brackets (in strings or not).
inline BlockStructure structure_of(uint64_t quotes, uint64_t parity, uint64_t open, uint64_t close,
                                   ScanState& state) {
  BlockStructure b;
  b.quotes = quotes;
  b.inside = parity ^ (state.in_string ? ~uint64_t{0} : 0);
  state.in_string = (b.inside >> 63) != 0;
  b.open = open & ~b.inside;
  b.close = close & ~b.inside;
  return b;
}

inline BlockStructure block_structure(const uint8_t* p, ScanState& state) {
  const BlockMasks m = classify_block(p);
  const uint64_t quotes = m.quote & ~escaped_bytes(m.backslash, state.escape_carry);
  BlockStructure b = structure_of(quotes, prefix_xor(quotes), m.open, m.close, state);
  b.opens = bit_count(b.open);
  b.closes = bit_count(b.close);
  return b;
}

#if defined(KESTRUNE_WIDE_SCAN)
[[gnu::target("avx2")]] inline uint64_t wide_mask(__m256i low, __m256i high) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// `block_structure` with 32-byte registers, a population count instruction,
// and the prefix parity as a carry-less multiplication by all ones.
[[gnu::target("avx2,popcnt,pclmul")]] inline BlockStructure block_structure_wide(const uint8_t* p,
                                                                                  ScanState& state) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i lower = _mm256_set1_epi8(0x20);
  const __m256i open = _mm256_set1_epi8('{');
  const __m256i close = _mm256_set1_epi8('}');
  const __m256i low_folded = _mm256_or_si256(low, lower);
  const __m256i high_folded = _mm256_or_si256(high, lower);
  const uint64_t quote_mask = wide_mask(_mm256_cmpeq_epi8(low, quote), _mm256_cmpeq_epi8(high, quote));
  const uint64_t backslash_mask =
      wide_mask(_mm256_cmpeq_epi8(low, backslash), _mm256_cmpeq_epi8(high, backslash));
  const uint64_t open_mask = wide_mask(_mm256_cmpeq_epi8(low_folded, open), _mm256_cmpeq_epi8(high_folded, open));
  const uint64_t close_mask =
      wide_mask(_mm256_cmpeq_epi8(low_folded, close), _mm256_cmpeq_epi8(high_folded, close));
  const uint64_t quotes = quote_mask & ~escaped_bytes(backslash_mask, state.escape_carry);
  const uint64_t parity = static_cast<uint64_t>(_mm_cvtsi128_si64(
      _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<int64_t>(quotes)), _mm_set1_epi8(-1), 0)));
  BlockStructure b = structure_of(quotes, parity, open_mask, close_mask, state);
  b.opens = __builtin_popcountll(b.open);
  b.closes = __builtin_popcountll(b.close);
  return b;
}
#endif

}  // namespace detail

// How the scan reads its blocks (see the header).
enum class ScanWidth { Narrow, Wide };

// Wide where the processor has the instructions for it.
inline ScanWidth best_scan_width() {
#if defined(KESTRUNE_WIDE_SCAN)
  static const bool wide = [] {
    __builtin_cpu_init();  // idempotent; needed when this runs before static constructors
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("pclmul");
  }();
  return wide ? ScanWidth::Wide : ScanWidth::Narrow;
#else
  return ScanWidth::Narrow;
#endif
}

struct ObjectScan {
  bool closed = false;  // the object's closing brace was found
  size_t end = 0;       // just past that brace
};

namespace detail {

// The scan itself, for one way of reading blocks; inlined into a function
// built for the instructions that way needs.
template <bool kWide, class OnKey>
[[gnu::always_inline]] inline ObjectScan scan_blocks(std::string_view input, size_t position, size_t depth,
                                                     size_t object_depth, OnKey& on_key) {
  const uint8_t* const begin = reinterpret_cast<const uint8_t*>(input.data());
  const uint8_t* const end = begin + input.size();
  ObjectScan result;
  bool expecting_key = false;  // at the object's level, after a comma
  ScanState state;
  uint8_t tail[64];
  for (const uint8_t* block = begin + position; block < end; block += 64) {
    const uint8_t* bytes = block;
    if (end - block < 64) {
      // The last bytes, padded with spaces (which no mask marks).
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, block, static_cast<size_t>(end - block));
      bytes = tail;
    }
#if defined(KESTRUNE_WIDE_SCAN)
    const BlockStructure b = kWide ? block_structure_wide(bytes, state) : block_structure(bytes, state);
#else
    const BlockStructure b = block_structure(bytes, state);
#endif
    if (depth > object_depth + static_cast<size_t>(b.closes)) {
      // The block cannot come back to the object's members.
      depth = depth + static_cast<size_t>(b.opens) - static_cast<size_t>(b.closes);
      continue;
    }
    // Commas and opening quotes matter at the members' level only.
    const uint64_t member_marks = (comma_mask(bytes) & ~b.inside) | (b.quotes & b.inside);
    uint64_t brackets = b.open | b.close;
    int from = 0;
    while (true) {
      const int to = brackets != 0 ? __builtin_ctzll(brackets) : 64;
      if (depth == object_depth) {
        for (uint64_t marks = member_marks & bit_range(from, to); marks != 0; marks &= marks - 1) {
          const int i = __builtin_ctzll(marks);
          if (block[i] == ',') {
            expecting_key = true;
          } else if (expecting_key) {
            expecting_key = false;
            const uint8_t* text = block + i + 1;
            const uint8_t* quote = string_end(text, end);
            if (quote == end) return result;
            if (!on_key(std::string_view(reinterpret_cast<const char*>(text),
                                         static_cast<size_t>(quote - text)))) {
              return result;
            }
          }
        }
      }
      if (brackets == 0) break;
      if ((b.open >> to) & 1) {
        ++depth;
      } else {
        if (depth == object_depth) {
          result.closed = true;
          result.end = static_cast<size_t>(block + to + 1 - begin);
          return result;
        }
        --depth;
      }
      brackets &= brackets - 1;
      from = to + 1;
    }
  }
  return result;
}

#if defined(KESTRUNE_WIDE_SCAN)
template <class OnKey>
[[gnu::target("avx2,popcnt,pclmul")]] ObjectScan scan_blocks_wide(std::string_view input, size_t position,
                                                                  size_t depth, size_t object_depth,
                                                                  OnKey& on_key) {
  return scan_blocks<true>(input, position, depth, object_depth, on_key);
}
#endif

}  // namespace detail

// Scans from `position` (a token boundary inside a member value of the
// object, or between members) at container depth `depth`, where the object's
// members sit at depth `object_depth` (<= depth). Calls `on_key(raw)` with
// the raw text between the quotes of each later key of the object (escapes
// not decoded); `on_key` returns false to stop the scan early (then `closed`
// is false). `width` is for tests: both widths give the same answers.
template <class OnKey>
ObjectScan scan_object_rest(std::string_view input, size_t position, size_t depth,
                            size_t object_depth, OnKey&& on_key, ScanWidth width = best_scan_width()) {
#if defined(KESTRUNE_WIDE_SCAN)
  if (width == ScanWidth::Wide) return detail::scan_blocks_wide(input, position, depth, object_depth, on_key);
#else
  static_cast<void>(width);
#endif
  return detail::scan_blocks<false>(input, position, depth, object_depth, on_key);
}

}  // namespace kestrune::json
