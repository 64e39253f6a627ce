// The per-call memo of definition expansions: `WalkMemo`.

#include "check/walk_memo.h"

namespace kestrune::py {

namespace {

// Folds one 64-bit value into a running hash by scrambling it with a multiply and an xor-shift,
// then mixing in shifted copies of the seed, so the order in which fields are folded changes the
// result.
size_t mix(size_t seed, uint64_t value) {
  value *= 0x9E3779B97F4A7C15ull;
  value ^= value >> 29;
  return seed ^ (static_cast<size_t>(value) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

}  // namespace

size_t WalkMemo::KeyHash::operator()(const Key& k) const {
  size_t h = mix(0, reinterpret_cast<uintptr_t>(k.identity));
  h = mix(h, k.definition);
  h = mix(h, (uint64_t{k.guard} << 8) | k.mode);
  return h;
}

size_t WalkMemo::FrameKeyHash::operator()(const FrameKey& k) const {
  size_t h = mix(0, reinterpret_cast<uintptr_t>(k.identity));
  h = mix(h, k.definition);
  return mix(h, k.parent);
}

WalkMemo::~WalkMemo() {
  for (PyObject* object : held_) Py_DECREF(object);
}

void WalkMemo::hold(PyObject* object) {
  if (object == nullptr) return;
  Py_INCREF(object);
  held_.push_back(object);
}

void WalkMemo::store(const Key& key, PyObject* held, Outcome outcome) {
  auto [slot, added] = outcomes_.try_emplace(key);
  slot->second.push_back(std::move(outcome));
  // Only the first outcome under a key holds the object, because every later outcome for that key
  // names the same identity.
  if (added) hold(held);
}

uint32_t WalkMemo::frame(uint32_t parent, const void* identity, uint64_t definition,
                         PyObject* held) {
  // The id is computed before the insertion, so new guards get 1, 2, 3 and so on and 0 stays free
  // for the empty guard. A triple that was already interned returns its first id.
  auto [slot, added] =
      frames_.try_emplace(FrameKey{parent, identity, definition}, static_cast<uint32_t>(frames_.size() + 1));
  if (added) hold(held);
  return slot->second;
}

}  // namespace kestrune::py
