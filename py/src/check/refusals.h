// Values the membership walk refused, kept for the reporting walk that
// follows: `Refusals`.
//
// A value is reported in two walks: one that only answers, then, for a
// non-member, one that records the violations. Each level of a failing path
// would walk again the subtree below it that the walk before has just
// walked: a record its membership pass, a list the elements before the first
// failing one. When no check of the schema can run user code (nor recurse),
// whether a node admits a value cannot change during one walk call, so a
// refusal is noted with where the answering walk stopped (a record's
// violation pass starts there; a list's elements before it passed), and the
// recording check of the same node on the same value starts from the note.
//
// The most recent refusals are kept, in a ring: the failing path is noted
// last, level by level as the refusal unwinds. A note that was overwritten
// only costs the walk it would have saved. A note of a host value holds it,
// so that no other object can take its address while the note lives (a
// display of a value in the reporting walk may run user code that drops
// objects); a document's values live as long as the walk.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrune::py {

class Refusals {
 public:
  struct Entry {
    const void* node;      // the record or sequence node
    const void* identity;  // the container (as the walk's cursor knows it)
    PyObject* held;        // a host container (a strong reference), else null
    size_t stopped_at;  // a record's failing field, a list's failing element
    size_t present;     // a record's present fields before it
    Py_ssize_t size;    // the container's size when it was refused
    uint64_t passed;    // a record's fields (of the first 64) found present and admitted
  };

  Refusals() = default;
  Refusals(const Refusals&) = delete;
  Refusals& operator=(const Refusals&) = delete;
  ~Refusals() {
    const size_t kept = next_ < kEntries ? next_ : kEntries;
    for (size_t i = 0; i < kept; ++i) Py_XDECREF(entries_[i].held);
  }

  void note(const Entry& entry) {
    Entry& slot = entries_[next_ % kEntries];
    PyObject* replaced = next_ >= kEntries ? slot.held : nullptr;
    slot = entry;
    Py_XINCREF(entry.held);
    ++next_;
    Py_XDECREF(replaced);
  }

  const Entry* find(const void* node, const void* identity) const {
    const size_t kept = next_ < kEntries ? next_ : kEntries;
    for (size_t i = 0; i < kept; ++i) {
      if (entries_[i].node == node && entries_[i].identity == identity) return &entries_[i];
    }
    return nullptr;
  }

 private:
  static constexpr size_t kEntries = 16;
  std::array<Entry, kEntries> entries_;
  size_t next_ = 0;
};

}  // namespace kestrune::py
