// Shared immutable arrays with atomic strong and weak counts.
//
// Every composite payload of a schema node (a list of nodes, of fields, of
// clauses, of constraints, or a single child node) lives in one `Shared<T>`
// allocation: a header with the counts and the length, followed by the items.
// The items never change after construction. Strong references keep the items
// alive; weak references (held only by the per-thread intern caches) keep the
// memory of the header alive so a cache can test whether the allocation is
// still in use. The strong holders together own one weak reference, released
// when the last strong reference goes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>

namespace kestrune::ir {

template <class T>
class Shared;
class Node;

namespace detail {

struct SharedHeader {
  std::atomic<uint32_t> strong;
  std::atomic<uint32_t> weak;
  uint32_t length;
};

// The untyped word of a handle. `Shared<T>` adds only typed behaviour on top
// of it, so a node can store its payload words as `SharedWord`s and view them
// as the handle its kind calls for without type punning a raw pointer.
class SharedWord {
 protected:
  SharedHeader* header_ = nullptr;

  SharedWord() = default;
  explicit SharedWord(SharedHeader* header) : header_(header) {}

  friend class ::kestrune::ir::Node;
};

template <class T>
constexpr size_t items_offset() {
  return (sizeof(SharedHeader) + alignof(T) - 1) / alignof(T) * alignof(T);
}

}  // namespace detail

// A weak reference to a Shared<T> allocation (used by the intern caches).
template <class T>
class WeakShared {
 public:
  WeakShared() = default;
  explicit WeakShared(const Shared<T>& strong);
  WeakShared(const WeakShared&) = delete;
  WeakShared& operator=(const WeakShared&) = delete;
  WeakShared(WeakShared&& other) noexcept : header_(std::exchange(other.header_, nullptr)) {}
  WeakShared& operator=(WeakShared&& other) noexcept {
    if (this != &other) {
      reset();
      header_ = std::exchange(other.header_, nullptr);
    }
    return *this;
  }
  ~WeakShared() { reset(); }

  // A strong reference when the allocation is still alive, else an empty one.
  Shared<T> lock() const;
  void reset();
  bool empty() const { return header_ == nullptr; }

 private:
  detail::SharedHeader* header_ = nullptr;
};

// A strong reference to an immutable array of T (possibly empty handle).
template <class T>
class Shared : public detail::SharedWord {
 public:
  Shared() = default;
  Shared(const Shared& other) : SharedWord(other.header_) { retain(); }
  Shared(Shared&& other) noexcept : SharedWord(std::exchange(other.header_, nullptr)) {}
  Shared& operator=(const Shared& other) {
    if (header_ != other.header_) {
      Shared copy(other);
      std::swap(header_, copy.header_);
    }
    return *this;
  }
  Shared& operator=(Shared&& other) noexcept {
    if (this != &other) {
      release();
      header_ = std::exchange(other.header_, nullptr);
    }
    return *this;
  }
  ~Shared() { release(); }

  // Allocates a new array holding the given items (moved in).
  static Shared make(std::span<T> items) {
    void* memory = ::operator new(detail::items_offset<T>() + sizeof(T) * items.size());
    auto* header = new (memory) detail::SharedHeader{{1}, {1}, static_cast<uint32_t>(items.size())};
    T* base = reinterpret_cast<T*>(static_cast<char*>(memory) + detail::items_offset<T>());
    for (size_t i = 0; i < items.size(); ++i) new (base + i) T(std::move(items[i]));
    return Shared(header);
  }
  static Shared make_one(T item) { return make(std::span<T>(&item, 1)); }

  explicit operator bool() const { return header_ != nullptr; }
  size_t size() const { return header_ ? header_->length : 0; }
  bool empty() const { return size() == 0; }
  const T* data() const {
    return header_ ? reinterpret_cast<const T*>(reinterpret_cast<const char*>(header_) +
                                                detail::items_offset<T>())
                   : nullptr;
  }
  std::span<const T> items() const { return {data(), size()}; }
  const T& operator[](size_t i) const { return data()[i]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  const T& get() const { return data()[0]; }  // for single-item arrays

  // Identity of the allocation (for short-cuts and shallow comparison).
  const void* identity() const { return header_; }
  bool same_as(const Shared& other) const { return header_ == other.header_; }
  // True when this handle is the only strong reference.
  bool unique() const { return header_ && header_->strong.load(std::memory_order_acquire) == 1; }

  // Raw access used by Node to store a handle in an untyped word.
  detail::SharedHeader* release_raw() { return std::exchange(header_, nullptr); }
  static Shared adopt_raw(detail::SharedHeader* header) { return Shared(header); }
  static Shared borrow_raw(detail::SharedHeader* header) {
    Shared s(header);
    s.retain();
    return s;
  }
  static void retain_raw(detail::SharedHeader* header) {
    if (header) header->strong.fetch_add(1, std::memory_order_relaxed);
  }
  static void release_raw_ref(detail::SharedHeader* header) {
    Shared s(header);  // adopts and releases on scope exit
  }

 private:
  friend class WeakShared<T>;
  explicit Shared(detail::SharedHeader* header) : SharedWord(header) {}

  void retain() const {
    if (header_) header_->strong.fetch_add(1, std::memory_order_relaxed);
  }
  void release() {
    if (!header_) return;
    if (header_->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      T* base = reinterpret_cast<T*>(reinterpret_cast<char*>(header_) + detail::items_offset<T>());
      for (uint32_t i = 0; i < header_->length; ++i) base[i].~T();
      drop_weak(header_);
    }
    header_ = nullptr;
  }
  static void drop_weak(detail::SharedHeader* header) {
    if (header->weak.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      header->~SharedHeader();
      ::operator delete(header);
    }
  }
};

static_assert(sizeof(Shared<int>) == sizeof(void*));

template <class T>
WeakShared<T>::WeakShared(const Shared<T>& strong) : header_(strong.header_) {
  if (header_) header_->weak.fetch_add(1, std::memory_order_relaxed);
}

template <class T>
Shared<T> WeakShared<T>::lock() const {
  if (!header_) return {};
  uint32_t count = header_->strong.load(std::memory_order_relaxed);
  while (count != 0) {
    if (header_->strong.compare_exchange_weak(count, count + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
      return Shared<T>(header_);
    }
  }
  return {};
}

template <class T>
void WeakShared<T>::reset() {
  if (header_) Shared<T>::drop_weak(std::exchange(header_, nullptr));
}

}  // namespace kestrune::ir
