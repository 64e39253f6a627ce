// The JSON grammar: `parse`, one RFC 8259 parser for every sink.
//
// The parser reads UTF-8 bytes and reports each value to a sink as an event:
//
//   bool null();  bool boolean(bool);  bool integer(int64_t);
//   bool big_integer(std::string_view digits);  // an integer beyond 64 bits
//   bool floating(double);
//   bool string(std::string_view utf8, StringWidth);
//   bool key(std::string_view utf8, StringWidth);
//   bool begin_array();  bool end_array(size_t count);
//   bool begin_object(); bool end_object(size_t members);
//
// A string's text is a view into the input when it holds no escape, else
// into a scratch buffer that is valid until the next event. An event that
// returns false stops the parse with ErrorCode::SinkFailed. Nesting is kept
// on an explicit stack (no native recursion) and limited by Options.
//
// `run` parses a whole document; `value` parses exactly one value from the
// current position and stops just past it, counting the containers already
// open around it against the nesting limit; `scalar` and `key` read one token,
// for readers that walk the grammar themselves. A sink says what it needs of
// the values (all optional, default true):
//
//   static constexpr bool kNeedsFloats;   // false: floats are only checked to
//                                         // be in range, floating() gets 0
//   static constexpr bool kNeedsText;     // false: strings are checked, not
//                                         // decoded; string()/key() get the
//                                         // raw text between the quotes, and
//                                         // the width Ascii only for plain
//                                         // ASCII without escapes (else a
//                                         // width from Latin1 up, not exact)
//   static constexpr bool kNeedsOffsets;  // true: offset(o) is called with
//                                         // the first byte of each value and key
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/decimal_to_double.h"
#include "json/status.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrune::json {

// The widest code point class of a string, so a consumer can pick the
// cheapest representation. `Surrogates`: the string holds a lone trailing
// surrogate from a `\u` escape (JSON admits one, and so does json.loads),
// written as UTF-8 writes the other code points of its range (three bytes,
// ED B0..BF xx); such text is not valid UTF-8, and a consumer decodes it
// letting surrogates through. Every other byte of it is valid UTF-8.
enum class StringWidth : uint8_t { Ascii, Latin1, Bmp, Astral, Surrogates };

struct Options {
  size_t max_depth = 200;  // at most OpenContainers::kCapacity (256) takes effect
  size_t max_int_digits = 0;  // 0: no limit on the digits of an integer literal
  // Strings are not validated as UTF-8: the input is known to be valid (the
  // encoding of a str), or the sink validates what it decodes. A non-ASCII
  // string then reports the width Bmp, an upper bound short of Astral.
  bool trusted_utf8 = false;
};

namespace detail {

inline bool is_space(uint8_t c) {
  // Bits 9 (tab), 10 (line feed), 13 (carriage return) and 32 (space).
  return c <= ' ' && ((uint64_t{0x100002600} >> c) & 1) != 0;
}
inline bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

inline int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

template <class Sink>
constexpr bool needs_floats() {
  if constexpr (requires { Sink::kNeedsFloats; }) return Sink::kNeedsFloats;
  return true;
}
template <class Sink>
constexpr bool needs_text() {
  if constexpr (requires { Sink::kNeedsText; }) return Sink::kNeedsText;
  return true;
}
template <class Sink>
constexpr bool needs_offsets() {
  if constexpr (requires { Sink::kNeedsOffsets; }) return Sink::kNeedsOffsets;
  return false;
}

inline StringWidth width_of(uint32_t cp) {
  if (cp < 0x80) return StringWidth::Ascii;
  if (cp < 0x100) return StringWidth::Latin1;
  if (cp < 0x10000) return StringWidth::Bmp;
  return StringWidth::Astral;
}

// The number of leading bytes (0 to 8) of the word at p that are none of
// '"', '\\', a control character or a byte with the high bit set.
inline unsigned plain_prefix(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t highs = 0x8080808080808080ull;
  const uint64_t quote = w ^ (ones * '"');
  const uint64_t backslash = w ^ (ones * '\\');
  // Exact per-byte tests (no borrow between bytes): a byte b is flagged when
  // b == '"', b == '\\', b < 0x20 or b >= 0x80.
  const uint64_t low7 = ~highs;
  const uint64_t is_quote = ~(((quote & low7) + low7) | quote) & highs;
  const uint64_t is_backslash = ~(((backslash & low7) + low7) | backslash) & highs;
  const uint64_t is_control = ~((w & low7) + ones * (0x80 - 0x20)) & ~w & highs;
  const uint64_t special = is_quote | is_backslash | is_control | (w & highs);
  if (special == 0) return 8;
  return static_cast<unsigned>(__builtin_ctzll(special)) / 8;
}

// The first byte from p (before end) that is not a digit; end when none.
inline const uint8_t* digits_end(const uint8_t* p, const uint8_t* end) {
  constexpr uint64_t high = 0xF0F0F0F0F0F0F0F0ull;
  constexpr uint64_t threes = 0x3030303030303030ull;
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    // A digit is 0x30 to 0x39: high nibble 3, and still 3 after adding 6.
    // A carry out of a byte only reaches bytes after the first non-digit.
    const uint64_t other = ((w & high) ^ threes) | (((w + 0x0606060606060606ull) & high) ^ threes);
    if (other != 0) return p + __builtin_ctzll(other) / 8;
    p += 8;
  }
  while (p != end && is_digit(*p)) ++p;
  return p;
}

// The first byte from p (before end) that is '"', '\\', a control character
// or, when `kHighEnds`, a byte with the high bit set; end when there is none.
// With kHighEnds it finds the end of a plain ASCII run; without, the end of
// text whose UTF-8 is trusted.
template <bool kHighEnds>
inline const uint8_t* string_run(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed: bytes from 0x80 up are negative, so one comparison finds them
    // and the control characters; without kHighEnds they are taken out.
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                         _mm_cmplt_epi8(v, space));
    unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(special));
    if constexpr (!kHighEnds) stop &= ~static_cast<unsigned>(_mm_movemask_epi8(v));
    if (stop != 0) return p + __builtin_ctz(stop);
    p += 16;
  }
#endif
  if constexpr (kHighEnds) {
    while (end - p >= 8) {
      const unsigned plain = plain_prefix(p);
      p += plain;
      if (plain < 8) return p;
    }
  }
  while (p != end && *p != '"' && *p != '\\' && *p >= 0x20 && (!kHighEnds || *p < 0x80)) ++p;
  return p;
}

// Past whole groups of four valid three-byte sequences from p whose lead
// bytes are E1..EC or EE..EF (any continuation byte may follow those): the
// first byte where the next twelve are not such a group.
inline const uint8_t* plain_three_byte_groups(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i low_lead = _mm_set1_epi8(static_cast<char>(0xE1));
  const __m128i high_lead = _mm_set1_epi8(static_cast<char>(0xEF));
  const __m128i surrogate_lead = _mm_set1_epi8(static_cast<char>(0xED));
  const __m128i top_bits = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i continuation = _mm_set1_epi8(static_cast<char>(0x80));
  constexpr unsigned kLeads = 0x249;          // bytes 0, 3, 6, 9
  constexpr unsigned kContinuations = 0xDB6;  // bytes 1, 2, 4, 5, 7, 8, 10, 11
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i in_range =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, low_lead), v), _mm_cmpeq_epi8(_mm_min_epu8(v, high_lead), v));
    const __m128i lead = _mm_andnot_si128(_mm_cmpeq_epi8(v, surrogate_lead), in_range);
    const __m128i follow = _mm_cmpeq_epi8(_mm_and_si128(v, top_bits), continuation);
    const unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(lead));
    const unsigned follows = static_cast<unsigned>(_mm_movemask_epi8(follow));
    if ((leads & kLeads) != kLeads || (follows & kContinuations) != kContinuations) break;
    p += 12;
  }
#endif
  return p;
}

inline const uint8_t* plain_run(const uint8_t* p, const uint8_t* end) { return string_run<true>(p, end); }
inline const uint8_t* text_run(const uint8_t* p, const uint8_t* end) { return string_run<false>(p, end); }

}  // namespace detail

// The containers open around the parser's position, innermost last, with
// the number of values each has so far. Its capacity bounds the nesting any
// parse admits, whatever Options::max_depth says.
class OpenContainers {
 public:
  static constexpr size_t kCapacity = 256;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  void push(char kind) {
    kinds_[size_] = kind;
    counts_[size_] = 0;
    ++size_;
  }
  // The innermost container's count, taken off with it.
  size_t pop() { return counts_[--size_]; }
  char innermost() const { return kinds_[size_ - 1]; }
  void count_value() { ++counts_[size_ - 1]; }

 private:
  char kinds_[kCapacity];  // 'a' array, 'o' object
  size_t counts_[kCapacity];
  size_t size_ = 0;
};

template <class Sink>
class Parser {
 public:
  Parser(std::string_view input, Sink& sink, const Options& options)
      : begin_(reinterpret_cast<const uint8_t*>(input.data())),
        p_(begin_),
        end_(begin_ + input.size()),
        sink_(sink),
        options_(options) {}

  // A whole document: one value, then nothing but whitespace.
  Status run() {
    p_ = begin_;
    Status s = value(0);
    if (!s.ok()) return s;
    skip_space();
    if (p_ != end_) return fail(ErrorCode::TrailingCharacters);
    return {};
  }

  // Exactly one value from the current position (leading whitespace
  // skipped), inside `depth` containers already open; on success the
  // position is just past the value.
  Status value(size_t depth) {
    OpenContainers& open = open_;
    open.clear();
    const size_t max_depth = std::min(options_.max_depth, OpenContainers::kCapacity);
    const size_t limit = max_depth > depth ? max_depth - depth : 0;
    skip_space();
    if (p_ == end_) return fail(ErrorCode::EofValue);
  value:
    if constexpr (detail::needs_offsets<Sink>()) sink_.offset(position());
    switch (*p_) {
      case '{':
        if (open.size() >= limit) return fail(ErrorCode::RecursionLimitExceeded);
        ++p_;
        if (!sink_.begin_object()) return fail(ErrorCode::SinkFailed);
        open.push('o');
        skip_space();
        if (p_ == end_) return fail(ErrorCode::EofObject);
        if (*p_ == '}') {
          ++p_;
          open.pop();
          if (!sink_.end_object(0)) return fail(ErrorCode::SinkFailed);
          goto after_value;
        }
        if (*p_ != '"') return fail(ErrorCode::KeyMustBeString);
        goto member;
      case '[':
        if (open.size() >= limit) return fail(ErrorCode::RecursionLimitExceeded);
        ++p_;
        if (!sink_.begin_array()) return fail(ErrorCode::SinkFailed);
        open.push('a');
        skip_space();
        if (p_ == end_) return fail(ErrorCode::EofList);
        if (*p_ == ']') {
          ++p_;
          open.pop();
          if (!sink_.end_array(0)) return fail(ErrorCode::SinkFailed);
          goto after_value;
        }
        goto value;
      case '"': {
        Status s = read_string(false);
        if (!s.ok()) return s;
        goto after_value;
      }
      case 't':
        if (!literal("true")) return status_;
        if (!sink_.boolean(true)) return fail(ErrorCode::SinkFailed);
        goto after_value;
      case 'f':
        if (!literal("false")) return status_;
        if (!sink_.boolean(false)) return fail(ErrorCode::SinkFailed);
        goto after_value;
      case 'n':
        if (!literal("null")) return status_;
        if (!sink_.null()) return fail(ErrorCode::SinkFailed);
        goto after_value;
      default:
        if (*p_ == '-' || detail::is_digit(*p_)) {
          Status s = read_number();
          if (!s.ok()) return s;
          goto after_value;
        }
        return fail(ErrorCode::ExpectedValue);
    }

  member:
    // At the opening quote of a key.
    if constexpr (detail::needs_offsets<Sink>()) sink_.offset(position());
    {
      Status s = read_string(true);
      if (!s.ok()) return s;
    }
    skip_space();
    if (p_ == end_) return fail(ErrorCode::EofObject);
    if (*p_ != ':') return fail(ErrorCode::ExpectedColon);
    ++p_;
    skip_space();
    if (p_ == end_) return fail(ErrorCode::EofValue);
    goto value;

  after_value:
    if (open.empty()) return {};
    open.count_value();
    skip_space();
    if (open.innermost() == 'a') {
      if (p_ == end_) return fail(ErrorCode::EofList);
      if (*p_ == ',') {
        ++p_;
        skip_space();
        if (p_ == end_) return fail(ErrorCode::EofValue);
        if (*p_ == ']') return fail(ErrorCode::TrailingComma);
        goto value;
      }
      if (*p_ == ']') {
        ++p_;
        const size_t count = open.pop();
        if (!sink_.end_array(count)) return fail(ErrorCode::SinkFailed);
        goto after_value;
      }
      return fail(ErrorCode::ExpectedCommaOrBracket);
    }
    if (p_ == end_) return fail(ErrorCode::EofObject);
    if (*p_ == ',') {
      ++p_;
      skip_space();
      if (p_ == end_) return fail(ErrorCode::EofValue);
      if (*p_ == '"') goto member;
      if (*p_ == '}') return fail(ErrorCode::TrailingComma);
      return fail(ErrorCode::KeyMustBeString);
    }
    if (*p_ == '}') {
      ++p_;
      const size_t count = open.pop();
      if (!sink_.end_object(count)) return fail(ErrorCode::SinkFailed);
      goto after_value;
    }
    return fail(ErrorCode::ExpectedCommaOrBrace);
  }

  // One scalar token at the position (no whitespace skipped): a string,
  // number, true, false or null, reported to the sink.
  Status scalar() {
    if (p_ == end_) return fail(ErrorCode::EofValue);
    if constexpr (detail::needs_offsets<Sink>()) sink_.offset(position());
    switch (*p_) {
      case '"': return read_string(false);
      case 't':
        if (!literal("true")) return status_;
        return sink_.boolean(true) ? Status{} : fail(ErrorCode::SinkFailed);
      case 'f':
        if (!literal("false")) return status_;
        return sink_.boolean(false) ? Status{} : fail(ErrorCode::SinkFailed);
      case 'n':
        if (!literal("null")) return status_;
        return sink_.null() ? Status{} : fail(ErrorCode::SinkFailed);
      default:
        if (*p_ == '-' || detail::is_digit(*p_)) return read_number();
        return fail(ErrorCode::ExpectedValue);
    }
  }

  // One key at the position, which must be its opening quote.
  Status key() {
    if (p_ == end_) return fail(ErrorCode::EofObject);
    if (*p_ != '"') return fail(ErrorCode::KeyMustBeString);
    if constexpr (detail::needs_offsets<Sink>()) sink_.offset(position());
    return read_string(true);
  }

  size_t position() const { return static_cast<size_t>(p_ - begin_); }
  void seek(size_t offset) { p_ = begin_ + offset; }
  bool at_end() const { return p_ == end_; }
  // The byte at the position; only when not at the end.
  uint8_t peek() const { return *p_; }
  void advance() { ++p_; }

 private:
  Status fail(ErrorCode code) {
    status_ = Status{code, static_cast<size_t>(p_ - begin_)};
    return status_;
  }
  Status fail_at(ErrorCode code, const uint8_t* at) {
    status_ = Status{code, static_cast<size_t>(at - begin_)};
    return status_;
  }

 public:
  void skip_space() {
    if (p_ == end_ || !detail::is_space(*p_)) return;
    ++p_;
    // Most often one space after a comma or colon.
    if (p_ == end_ || !detail::is_space(*p_)) return;
#if defined(__SSE2__)
    // Indentation comes in runs: look at 16 bytes at a time.
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i tab = _mm_set1_epi8('\t');
    while (end_ - p_ >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, line_feed)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, carriage_return), _mm_cmpeq_epi8(v, tab)));
      const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
      if (other != 0) {
        p_ += __builtin_ctz(other);
        return;
      }
      p_ += 16;
    }
#endif
    while (p_ != end_ && detail::is_space(*p_)) ++p_;
  }


 private:
  bool literal(const char* word) {
    const size_t length = std::strlen(word);
    if (static_cast<size_t>(end_ - p_) >= length && std::memcmp(p_, word, length) == 0) {
      p_ += length;
      return true;
    }
    // Find where it differs, for the error's position.
    for (const char* w = word; *w != '\0'; ++w, ++p_) {
      if (p_ == end_) {
        fail(ErrorCode::EofValue);
        return false;
      }
      if (*p_ != static_cast<uint8_t>(*w)) {
        fail(*word == 'n'   ? ErrorCode::ExpectedNull
             : *word == 't' ? ErrorCode::ExpectedTrue
                            : ErrorCode::ExpectedFalse);
        return false;
      }
    }
    return true;
  }


  // Whether a float literal with `integer_digits` before its point and the
  // exponent text at `exponent` (null: none; the position ends it) is
  // below 10^308 in magnitude.
  bool float_surely_finite(size_t integer_digits, const uint8_t* exponent) const {
    int64_t e = 0;
    if (exponent != nullptr) {
      const uint8_t* d = exponent;
      bool negative = false;
      if (*d == '+' || *d == '-') negative = *d++ == '-';
      for (; d != p_; ++d) {
        e = e * 10 + (*d - '0');
        if (e > 100000) break;
      }
      if (negative) e = -e;
    }
    return static_cast<int64_t>(integer_digits) + e <= 308;
  }

  Status read_number() {
    // A sink that takes number values has the digits gathered while they
    // are checked; the others only need their ends.
    constexpr bool kReadsValues = detail::needs_floats<Sink>();
    uint64_t mantissa = 0;
    auto digits_run = [&](const uint8_t* p) {
      if constexpr (kReadsValues) {
        return accumulate_digits(p, end_, &mantissa);
      } else {
        return detail::digits_end(p, end_);
      }
    };
    const uint8_t* start = p_;
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
      if (p_ == end_) return fail(ErrorCode::EofValue);
      if (!detail::is_digit(*p_)) return fail(ErrorCode::InvalidNumber);
    }
    const uint8_t* digits = p_;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && detail::is_digit(*p_)) return fail(ErrorCode::InvalidNumber);
    } else {
      p_ = digits_run(p_);
    }
    const size_t digit_count = static_cast<size_t>(p_ - digits);
    size_t fraction_count = 0;
    bool is_float = false;
    if (p_ != end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ == end_) return fail(ErrorCode::EofValue);
      if (!detail::is_digit(*p_)) return fail(ErrorCode::InvalidNumber);
      const uint8_t* fraction = p_;
      p_ = digits_run(p_);
      fraction_count = static_cast<size_t>(p_ - fraction);
    }
    const uint8_t* exponent_start = nullptr;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      exponent_start = p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return fail(ErrorCode::EofValue);
      if (!detail::is_digit(*p_)) return fail(ErrorCode::InvalidNumber);
      p_ = detail::digits_end(p_, end_);
    }
    if (is_float) {
      if constexpr (!kReadsValues) {
        // A literal below 10^308 is finite: decide by its magnitude and
        // convert only the rare literal that may overflow.
        if (float_surely_finite(digit_count, exponent_start)) {
          if (!sink_.floating(0)) return fail(ErrorCode::SinkFailed);
          return {};
        }
        double value = 0;
        if (!literal_to_double(start, p_, &value)) return fail_at(ErrorCode::NumberOutOfRange, start);
        if (!sink_.floating(value)) return fail(ErrorCode::SinkFailed);
        return {};
      } else {
        Decimal decimal;
        decimal.mantissa = mantissa;
        decimal.exponent = (exponent_start != nullptr ? read_exponent(exponent_start, p_) : 0) -
                           static_cast<int64_t>(fraction_count);
        decimal.digits = digit_count + fraction_count;
        decimal.negative = negative;
        double value = 0;
        if (!decimal_to_double(decimal, start, p_, &value)) {
          return fail_at(ErrorCode::NumberOutOfRange, start);
        }
        if (!sink_.floating(value)) return fail(ErrorCode::SinkFailed);
        return {};
      }
    }
    if (digit_count <= 18) {
      int64_t value = static_cast<int64_t>(mantissa);
      if constexpr (!kReadsValues) {
        for (const uint8_t* d = digits; d != p_; ++d) value = value * 10 + (*d - '0');
      }
      if (!sink_.integer(negative ? -value : value)) return fail(ErrorCode::SinkFailed);
      return {};
    }
    if (options_.max_int_digits != 0 && digit_count > options_.max_int_digits) {
      return fail_at(ErrorCode::NumberOutOfRange, start);
    }
    int64_t value = 0;
    auto result = std::from_chars(reinterpret_cast<const char*>(start),
                                  reinterpret_cast<const char*>(p_), value);
    if (result.ec == std::errc()) {
      if (!sink_.integer(value)) return fail(ErrorCode::SinkFailed);
    } else {
      std::string_view text(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
      if (!sink_.big_integer(text)) return fail(ErrorCode::SinkFailed);
    }
    return {};
  }

  // Decodes one UTF-8 sequence starting at p_ (a byte >= 0x80) and advances.
  bool utf8_sequence(uint32_t* cp) {
    const uint8_t c = *p_;
    const ptrdiff_t left = end_ - p_;
    if (c >= 0xE0 && c <= 0xEF) {
      if (left < 3 || (p_[1] & 0xC0) != 0x80 || (p_[2] & 0xC0) != 0x80) return false;
      if ((c == 0xE0 && p_[1] < 0xA0) || (c == 0xED && p_[1] >= 0xA0)) return false;
      *cp = (uint32_t{c} & 0x0F) << 12 | (uint32_t{p_[1]} & 0x3F) << 6 | (p_[2] & 0x3F);
      p_ += 3;
      return true;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      if (left < 2 || (p_[1] & 0xC0) != 0x80) return false;
      *cp = (uint32_t{c} & 0x1F) << 6 | (p_[1] & 0x3F);
      p_ += 2;
      return true;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      if (left < 4 || (p_[1] & 0xC0) != 0x80 || (p_[2] & 0xC0) != 0x80 ||
          (p_[3] & 0xC0) != 0x80) {
        return false;
      }
      if ((c == 0xF0 && p_[1] < 0x90) || (c == 0xF4 && p_[1] >= 0x90)) return false;
      *cp = (uint32_t{c} & 0x07) << 18 | (uint32_t{p_[1]} & 0x3F) << 12 |
            (uint32_t{p_[2]} & 0x3F) << 6 | (p_[3] & 0x3F);
      p_ += 4;
      return true;
    }
    return false;
  }

  // Skips a run of non-ASCII text, validating and decoding it unless the
  // options trust the input (then only "not ASCII" is noted). A string that
  // holds a lone surrogate is always validated: its consumer decodes it
  // leniently, so no later decoding would catch an invalid byte.
  bool skip_non_ascii(StringWidth* width) {
    if (options_.trusted_utf8 && *width != StringWidth::Surrogates) {
      while (p_ != end_ && *p_ >= 0x80) ++p_;
      if (*width < StringWidth::Bmp) *width = StringWidth::Bmp;
      return true;
    }
    if constexpr (!detail::needs_text<Sink>()) {
      if (!skip_three_byte_sequences()) return false;
    }
    while (p_ != end_ && *p_ >= 0x80) {
      uint32_t cp;
      if (!utf8_sequence(&cp)) return false;
      if constexpr (detail::needs_text<Sink>()) {
        if (detail::width_of(cp) > *width) *width = detail::width_of(cp);
      } else {
        if (!skip_three_byte_sequences()) return false;
      }
    }
    return true;
  }

  // Only checked, for a sink that needs no text: a run of three-byte
  // sequences (most text beyond Latin) without assembling their code points,
  // four at a time where the lead bytes need no check of the second byte's
  // range. Stops at anything else; false at a broken sequence.
  bool skip_three_byte_sequences() {
    p_ = detail::plain_three_byte_groups(p_, end_);
    while (end_ - p_ >= 3 && *p_ >= 0xE1 && *p_ <= 0xEF && *p_ != 0xED) {
      if ((p_[1] & 0xC0) != 0x80 || (p_[2] & 0xC0) != 0x80) return false;
      p_ += 3;
    }
    return true;
  }

  // Validates the raw non-ASCII bytes of string text in [from, to), text the
  // parser has already read (so every escape in it is complete); on failure
  // the error is at the first invalid byte, as a validating parse reports it.
  bool validate_read_text(const uint8_t* from, const uint8_t* to) {
    const uint8_t* resume = p_;
    p_ = from;
    while (p_ < to) {
      if (*p_ == '\\') {
        p_ += p_[1] == 'u' ? 6 : 2;
      } else if (*p_ < 0x80) {
        ++p_;
      } else {
        uint32_t cp;
        if (!utf8_sequence(&cp)) {
          fail(ErrorCode::InvalidUnicodeCodePoint);
          return false;
        }
      }
    }
    p_ = resume;
    return true;
  }

  bool hex4(uint32_t* out) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) {
        fail(ErrorCode::EofString);
        return false;
      }
      int h = detail::hex_value(*p_);
      if (h < 0) {
        fail(ErrorCode::InvalidEscape);
        return false;
      }
      value = (value << 4) | static_cast<uint32_t>(h);
      ++p_;
    }
    *out = value;
    return true;
  }

  // At the opening quote. Most strings are plain ASCII without escapes:
  // those are read here, inline; the others by read_string_rest.
  [[gnu::always_inline]] Status read_string(bool is_key) {
    ++p_;
    const uint8_t* start = p_;
    p_ = detail::plain_run(p_, end_);
    if (p_ != end_ && *p_ == '"') [[likely]] {
      std::string_view text(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
      ++p_;
      bool ok = is_key ? sink_.key(text, StringWidth::Ascii) : sink_.string(text, StringWidth::Ascii);
      return ok ? Status{} : fail(ErrorCode::SinkFailed);
    }
    return read_string_rest(is_key, start);
  }

  // The rest of a string from the position, which is past its plain ASCII
  // start at `start`.
  [[gnu::noinline]] Status read_string_rest(bool is_key, const uint8_t* start) {
    StringWidth width = StringWidth::Ascii;
    // Plain run: no escape seen yet, the text is a view into the input.
    // Trusted UTF-8 is passed over with the text around it, noting only that
    // the string is not ASCII.
    while (true) {
      if (p_ == end_) return fail(ErrorCode::EofString);
      const uint8_t c = *p_;
      if (c == '"') {
        std::string_view text(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
        ++p_;
        if constexpr (!detail::needs_text<Sink>()) {
          if (width < StringWidth::Latin1) width = StringWidth::Latin1;  // not plain ASCII
        }
        bool ok = is_key ? sink_.key(text, width) : sink_.string(text, width);
        return ok ? Status{} : fail(ErrorCode::SinkFailed);
      }
      if (c == '\\') break;
      if (c < 0x20) return fail(ErrorCode::ControlCharacter);
      // A byte from 0x80 up.
      if (options_.trusted_utf8) {
        p_ = detail::text_run(p_, end_);
        width = StringWidth::Bmp;
        continue;
      }
      if (!skip_non_ascii(&width)) return fail(ErrorCode::InvalidUnicodeCodePoint);
      p_ = detail::plain_run(p_, end_);
    }
    // Escapes: decode into the scratch buffer (or only check them, for a
    // sink that does not need the text).
    constexpr bool kText = detail::needs_text<Sink>();
    if constexpr (kText) scratch_.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
    while (true) {
      if (p_ == end_) return fail(ErrorCode::EofString);
      const uint8_t c = *p_;
      if (c == '"') {
        ++p_;
        std::string_view text;
        if constexpr (kText) {
          text = scratch_;
        } else {
          text = std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - 1 - start));
        }
        if constexpr (!kText) {
          if (width < StringWidth::Latin1) width = StringWidth::Latin1;  // not plain ASCII
        }
        bool ok = is_key ? sink_.key(text, width) : sink_.string(text, width);
        return ok ? Status{} : fail(ErrorCode::SinkFailed);
      }
      if (c < 0x20) return fail(ErrorCode::ControlCharacter);
      // Raw text is trusted until a lone surrogate escape (see skip_non_ascii).
      const bool trusting = options_.trusted_utf8 && width != StringWidth::Surrogates;
      if (c >= 0x80 && !trusting) {
        const uint8_t* at = p_;
        if (!skip_non_ascii(&width)) return fail(ErrorCode::InvalidUnicodeCodePoint);
        if constexpr (kText) scratch_.append(reinterpret_cast<const char*>(at), static_cast<size_t>(p_ - at));
        continue;
      }
      if (c != '\\') {
        // A run up to the next quote, escape or special byte.
        const uint8_t* at = p_;
        p_ = detail::plain_run(p_, end_);
        if (trusting && p_ != end_ && *p_ >= 0x80) {
          p_ = detail::text_run(p_, end_);
          if (width < StringWidth::Bmp) width = StringWidth::Bmp;
        }
        if constexpr (kText) scratch_.append(reinterpret_cast<const char*>(at), static_cast<size_t>(p_ - at));
        continue;
      }
      ++p_;
      if (p_ == end_) return fail(ErrorCode::EofString);
      const uint8_t e = *p_++;
      switch (e) {
        case '"': if constexpr (kText) scratch_ += '"'; break;
        case '\\': if constexpr (kText) scratch_ += '\\'; break;
        case '/': if constexpr (kText) scratch_ += '/'; break;
        case 'b': if constexpr (kText) scratch_ += '\b'; break;
        case 'f': if constexpr (kText) scratch_ += '\f'; break;
        case 'n': if constexpr (kText) scratch_ += '\n'; break;
        case 'r': if constexpr (kText) scratch_ += '\r'; break;
        case 't': if constexpr (kText) scratch_ += '\t'; break;
        case 'u': {
          const uint8_t* escape = p_ - 2;
          uint32_t cp;
          if (!hex4(&cp)) return status_;
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A lone trailing surrogate is kept. Trusted input was not
            // validated so far; from here on this string is (see
            // skip_non_ascii), so the raw text before the escape is now.
            if (width != StringWidth::Surrogates) {
              if (options_.trusted_utf8 && !validate_read_text(start, escape)) return status_;
              width = StringWidth::Surrogates;
            }
            detail::append_utf8(scratch_, cp);
            break;
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (p_ == end_) return fail(ErrorCode::EofString);
            if (*p_ != '\\') {
              ++p_;
              return fail(ErrorCode::UnexpectedEndOfHexEscape);
            }
            ++p_;
            if (p_ == end_) return fail(ErrorCode::EofString);
            if (*p_ != 'u') {
              ++p_;
              return fail(ErrorCode::UnexpectedEndOfHexEscape);
            }
            ++p_;
            uint32_t low;
            if (!hex4(&low)) return status_;
            if (low < 0xDC00 || low > 0xDFFF) return fail(ErrorCode::LoneLeadingSurrogate);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          if constexpr (kText) detail::append_utf8(scratch_, cp);
          if (detail::width_of(cp) > width) width = detail::width_of(cp);
          break;
        }
        default:
          --p_;
          return fail(ErrorCode::InvalidEscape);
      }
    }
  }

  const uint8_t* begin_;
  const uint8_t* p_;
  const uint8_t* end_;
  Sink& sink_;
  Options options_;
  Status status_;
  std::string scratch_;
  OpenContainers open_;
};

template <class Sink>
Status parse(std::string_view input, Sink& sink, const Options& options = {}) {
  return Parser<Sink>(input, sink, options).run();
}

}  // namespace kestrune::json
