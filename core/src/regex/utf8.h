// UTF-8 helpers: `encode_utf8`, `decode_utf8`, and `utf8_sequences`, which
// splits a range of scalar values into sequences of byte ranges such that
// the byte strings matching some sequence are exactly the UTF-8 encodings of
// the range's scalar values (surrogates excluded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrune::regex {

struct Utf8Sequence {
  uint8_t length = 0;
  uint8_t lo[4] = {0, 0, 0, 0};
  uint8_t hi[4] = {0, 0, 0, 0};
};

// Appends the sequences for [lo, hi] in ascending order.
void utf8_sequences(uint32_t lo, uint32_t hi, std::vector<Utf8Sequence>* out);

// Encodes one scalar value; returns the number of bytes written.
int encode_utf8(uint32_t c, uint8_t* bytes);

// Decodes the well-formed sequence at `pos` (shortest form, no surrogates);
// returns its length, or 0 when the bytes there are not well-formed.
size_t decode_utf8(std::string_view s, size_t pos, uint32_t* cp);

}  // namespace kestrune::regex
