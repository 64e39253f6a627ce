// SipHash-1-3 with a zero key, fed incrementally: `SipHasher13`.
//
// One compression round per 8-byte block and three finalisation rounds, with
// the message length in the top byte of the last block, as the algorithm
// defines it. Integers are fed little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrune::ir {

class SipHasher13 {
 public:
  SipHasher13() = default;

  void write(const void* data, size_t length);
  void write_u64(uint64_t value);
  void write_u8(uint8_t value) { write(&value, 1); }
  void write_bytes(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  // The hash of everything written so far (the hasher may be fed further).
  uint64_t finish() const;

 private:
  void compress(uint64_t block);

  uint64_t v0_ = 0x736f6d6570736575ull;
  uint64_t v1_ = 0x646f72616e646f6dull;
  uint64_t v2_ = 0x6c7967656e657261ull;
  uint64_t v3_ = 0x7465646279746573ull;
  uint64_t tail_ = 0;         // pending bytes, little-endian
  uint32_t tail_length_ = 0;  // 0..7
  uint64_t total_ = 0;        // bytes written
};

uint64_t siphash13(const void* data, size_t length);

}  // namespace kestrune::ir
