// SipHash-1-3 with a zero key: `SipHasher13` and `siphash13`.
#include "ir/siphash.h"

namespace kestrune::ir {

namespace {

// Callers pass b only from 13 to 32, so neither shift is by 0 or 64.
inline uint64_t rotl(uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

inline void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

}  // namespace

// The block is mixed into v3 before the single round and into v0 after it.
void SipHasher13::compress(uint64_t block) {
  v3_ ^= block;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= block;
}

void SipHasher13::write(const void* data, size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  total_ += length;
  size_t i = 0;
  // Fill the pending block first.
  while (tail_length_ != 0 && i < length) {
    tail_ |= static_cast<uint64_t>(bytes[i++]) << (8 * tail_length_);
    if (++tail_length_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_length_ = 0;
    }
  }
  // Each block is read little-endian: byte i + b lands in bits 8b to 8b + 7.
  for (; i + 8 <= length; i += 8) {
    uint64_t block = 0;
    for (int b = 0; b < 8; ++b) block |= static_cast<uint64_t>(bytes[i + b]) << (8 * b);
    compress(block);
  }
  // Fewer than 8 bytes remain and tail_ is empty here, so tail_length_ ends at most 7.
  for (; i < length; ++i) {
    tail_ |= static_cast<uint64_t>(bytes[i]) << (8 * tail_length_);
    ++tail_length_;
  }
}

void SipHasher13::write_u64(uint64_t value) {
  unsigned char bytes[8];
  for (int b = 0; b < 8; ++b) bytes[b] = static_cast<unsigned char>(value >> (8 * b));
  write(bytes, 8);
}

uint64_t SipHasher13::finish() const {
  // Works on copies, so more writes may follow a finish.
  uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // Only the length's low byte is kept: 300 bytes puts 0x2c in the top byte.
  uint64_t last = tail_ | (static_cast<uint64_t>(total_ & 0xff) << 56);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t siphash13(const void* data, size_t length) {
  SipHasher13 hasher;
  hasher.write(data, length);
  return hasher.finish();
}

}  // namespace kestrune::ir
