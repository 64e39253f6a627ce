// Short texts as two words, and a table from texts to values read by them:
// `text_words`, `text_slot`, `TextTable`.
//
// A text of up to 16 bytes is held whole in two little-endian words
// (zero-padded), which decide its equality with its size; of a longer text
// they hold the first and last 8 bytes, and the bytes between are compared
// too. Keys of JSON objects, tags and field names are mostly that short, so
// a lookup is a few multiplications and word comparisons, without hashing
// the text byte by byte or calling memcmp.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::py {

namespace text_detail {

inline uint64_t load_le64(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

inline uint64_t load_le32(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  return w;
}

}  // namespace text_detail

// The two words of a text. No byte outside it is read.
inline void text_words(std::string_view text, uint64_t* head, uint64_t* tail) {
  using text_detail::load_le32;
  using text_detail::load_le64;
  const char* p = text.data();
  const size_t n = text.size();
  if (n > 16) {
    *head = load_le64(p);
    *tail = load_le64(p + n - 8);
  } else if (n > 8) {
    *head = load_le64(p);
    *tail = load_le64(p + n - 8) >> (8 * (16 - n));
  } else {
    *tail = 0;
    if (n == 8) {
      *head = load_le64(p);
    } else if (n >= 4) {
      // Two overlapping loads; the shared bytes land on the same places.
      *head = load_le32(p) | load_le32(p + n - 4) << (8 * (n - 4));
    } else if (n > 0) {
      const auto byte = [p](size_t i) { return uint64_t{static_cast<uint8_t>(p[i])} << (8 * i); };
      *head = byte(0) | byte(n / 2) | byte(n - 1);
    } else {
      *head = 0;
    }
  }
}

// A slot among `slots` (a power of two) for a text's words and size (not
// for adversarial tables: a collision costs a probe, or a cache miss).
inline size_t text_slot(uint64_t head, uint64_t tail, size_t size, size_t slots) {
  uint64_t h = (head ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ size) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 32;
  return static_cast<size_t>(h) & (slots - 1);
}

// Whether `text` has the words and size given, and equals `whole` (a text
// with those words) in the bytes the words leave out.
inline bool text_matches(std::string_view text, uint64_t head, uint64_t tail, const char* whole,
                         size_t size, uint64_t slot_head, uint64_t slot_tail) {
  return slot_head == head && slot_tail == tail && size == text.size() &&
         (size <= 16 || std::memcmp(whole + 8, text.data() + 8, size - 16) == 0);
}

// Texts to values, fixed once built: open addressing on the texts' words,
// half full at most.
template <class V>
class TextTable {
 public:
  // Adds `text` with `value`; false (and nothing added) when it is there.
  bool insert(std::string_view text, V value) {
    if (find(text) != nullptr) return false;
    entries_.emplace_back(std::string(text), std::move(value));
    if (entries_.size() * 2 > slots_.size()) {
      rehash(slots_.empty() ? 8 : slots_.size() * 2);
    } else {
      place(entries_.size() - 1);
    }
    return true;
  }

  // The value of `text`, or null. Inlined: the walks look up every key.
  [[gnu::always_inline]] const V* find(std::string_view text) const {
    if (slots_.empty()) return nullptr;
    uint64_t head;
    uint64_t tail;
    text_words(text, &head, &tail);
    const size_t mask = slots_.size() - 1;
    for (size_t i = text_slot(head, tail, text.size(), slots_.size());; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.entry == 0) return nullptr;
      if (slot.head != head || slot.tail != tail || slot.size != text.size()) continue;
      // Only a text past 16 bytes has more to compare, in its entry.
      if (text.size() <= 16 || middle_matches(slot, text)) return &slot.value;
    }
  }

  bool contains(std::string_view text) const { return find(text) != nullptr; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The texts and values, in the order they were added.
  const std::vector<std::pair<std::string, V>>& entries() const { return entries_; }

 private:
  // A slot holds what a lookup of a short text needs, its value included.
  struct Slot {
    uint64_t head = 0;
    uint64_t tail = 0;
    uint32_t size = 0;
    uint32_t entry = 0;  // index into entries_ + 1; 0 is empty
    V value{};
  };

  bool middle_matches(const Slot& slot, std::string_view text) const {
    const std::string& whole = entries_[slot.entry - 1].first;
    return std::memcmp(whole.data() + 8, text.data() + 8, text.size() - 16) == 0;
  }

  void place(size_t index) {
    const std::string& text = entries_[index].first;
    uint64_t head;
    uint64_t tail;
    text_words(text, &head, &tail);
    const size_t mask = slots_.size() - 1;
    size_t i = text_slot(head, tail, text.size(), slots_.size());
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = Slot{head, tail, static_cast<uint32_t>(text.size()), static_cast<uint32_t>(index + 1),
                     entries_[index].second};
  }

  void rehash(size_t size) {
    slots_.assign(size, Slot{});
    for (size_t i = 0; i < entries_.size(); ++i) place(i);
  }

  std::vector<Slot> slots_;
  std::vector<std::pair<std::string, V>> entries_;
};

}  // namespace kestrune::py
