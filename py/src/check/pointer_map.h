// A small open-addressing map keyed by pointer identity.
//
// The precompute tables are keyed by the identity of a schema's shared child
// arrays; lookups sit on the hot path of every record and union check, so
// they are one multiplicative hash and a short linear probe.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrune::py {

template <class V>
class PointerMap {
 public:
  const V* find(const void* key) const {
    if (slots_.empty()) return nullptr;
    size_t mask = slots_.size() - 1;
    for (size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.key == key) return s.value.get();
      if (s.key == nullptr) return nullptr;
    }
  }
  bool contains(const void* key) const { return find(key) != nullptr; }

  // Inserts a new entry; the key must not be present.
  V& insert(const void* key, V value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    size_t i = slot_of(key, mask);
    while (slots_[i].key != nullptr) i = (i + 1) & mask;
    slots_[i].key = key;
    slots_[i].value = std::make_unique<V>(std::move(value));
    ++count_;
    return *slots_[i].value;
  }

  template <class F>
  void for_each(F&& f) const {
    for (const Slot& s : slots_) {
      if (s.key != nullptr) f(*s.value);
    }
  }

 private:
  struct Slot {
    const void* key = nullptr;
    std::unique_ptr<V> value;
  };
  static size_t slot_of(const void* key, size_t mask) {
    uint64_t h = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & mask;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(old.empty() ? 16 : old.size() * 2);
    count_ = 0;
    for (Slot& s : old) {
      if (s.key != nullptr) {
        size_t mask = slots_.size() - 1;
        size_t i = slot_of(s.key, mask);
        while (slots_[i].key != nullptr) i = (i + 1) & mask;
        slots_[i].key = s.key;
        slots_[i].value = std::move(s.value);
        ++count_;
      }
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace kestrune::py
