// The constants pool: the host objects a schema names.
//
// The core never touches the interpreter. A pool entry is an opaque host
// reference; what it means to retain, release, compare or hash one is given
// by the `HostHooks` the extension installs once at start-up (tests install
// their own). While a schema is being built, its pool deduplicates entries by
// a `PoolKey` that the host computes for each object (see SchemaBuilder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::ir {

using HostRef = void*;

struct HostHooks {
  void (*retain)(HostRef) = nullptr;
  // Must cope with being called by a thread that may not touch the host
  // (the extension defers such releases).
  void (*release)(HostRef) = nullptr;
  // Same exact type and host `==` true; an exception counts as unequal.
  bool (*equal)(HostRef a, HostRef b) = nullptr;
  // The host hash of the object and of its type; false when either raised.
  bool (*hash)(HostRef object, uint64_t* object_hash, uint64_t* type_hash) = nullptr;
};

// Installed once before any pool is used.
void install_host_hooks(const HostHooks& hooks);
const HostHooks& host_hooks();

enum class PoolKeyKind : uint8_t { None, Bool, Int, Float, Str, Bytes, Identity };

struct PoolKey {
  PoolKeyKind kind = PoolKeyKind::Identity;
  uint64_t number = 0;  // bool value, int value (two's complement), float bits (-0.0 as 0.0), identity
  std::string bytes;    // Str (UTF-8) and Bytes

  bool operator==(const PoolKey&) const = default;
};

// An ordered list of strong host references; releases each entry once.
class ConstPool {
 public:
  ConstPool() = default;
  ConstPool(const ConstPool&) = delete;
  ConstPool& operator=(const ConstPool&) = delete;
  ConstPool(ConstPool&& other) noexcept
      : entries_(std::move(other.entries_)), keys_(std::move(other.keys_)) {}
  ConstPool& operator=(ConstPool&& other) noexcept;
  ~ConstPool() { clear(); }

  // Appends a new reference to `object` (retains it), remembering its key.
  uint64_t append(HostRef object, const PoolKey& key);
  size_t size() const { return entries_.size(); }
  bool contains(uint64_t index) const { return index < entries_.size(); }
  HostRef operator[](uint64_t index) const { return entries_[index]; }
  const std::vector<HostRef>& entries() const { return entries_; }
  const PoolKey& key(uint64_t index) const { return keys_[index]; }
  // A pool holding new references to the same objects in the same order.
  ConstPool copy() const;
  void clear();

 private:
  std::vector<HostRef> entries_;
  std::vector<PoolKey> keys_;
};

}  // namespace kestrune::ir
