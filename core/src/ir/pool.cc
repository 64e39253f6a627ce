// The constants pool and the host hooks it releases through:
// `install_host_hooks`, `host_hooks` and `ConstPool`.
//
// The hooks are process-wide and installed once before any pool is used.
// Until then a pool only records its references (retain and release do
// nothing), which keeps the core usable on its own.
#include "ir/pool.h"

#include <utility>

namespace kestrune::ir {

namespace {
HostHooks g_hooks;
}

void install_host_hooks(const HostHooks& hooks) {
  g_hooks = hooks;
}
const HostHooks& host_hooks() {
  return g_hooks;
}

ConstPool& ConstPool::operator=(ConstPool&& other) noexcept {
  if (this != &other) {
    clear();
    entries_ = std::move(other.entries_);
    keys_ = std::move(other.keys_);
    other.entries_.clear();
    other.keys_.clear();
  }
  return *this;
}

uint64_t ConstPool::append(HostRef object, const PoolKey& key) {
  if (g_hooks.retain != nullptr) g_hooks.retain(object);
  entries_.push_back(object);
  keys_.push_back(key);
  return entries_.size() - 1;
}

ConstPool ConstPool::copy() const {
  ConstPool result;
  result.entries_.reserve(entries_.size());
  result.keys_.reserve(keys_.size());
  for (size_t i = 0; i < entries_.size(); ++i) result.append(entries_[i], keys_[i]);
  return result;
}

void ConstPool::clear() {
  std::vector<HostRef> entries = std::move(entries_);
  entries_.clear();
  keys_.clear();
  if (g_hooks.release != nullptr) {
    for (HostRef entry : entries) g_hooks.release(entry);
  }
}

}  // namespace kestrune::ir
