// UTF-8 byte-range sequences of a code-point range: `utf8_sequences`.
//
// Splits a range of scalar values into sequences of byte ranges such that
// the byte strings matching some sequence are exactly the UTF-8 encodings of
// the range's scalar values (surrogates excluded).
#pragma once

#include <cstdint>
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

}  // namespace kestrune::regex
