// What one walk call remembers of the definitions it has expanded.
//
// A union tries its operands one after another and an intersection checks
// all of them, so two operands may both reach the same definition on the same
// value: in a tagged union over a recursive tree every alternative walks the
// children before its tag can rule it out. Without memory the walk repeats
// the subtree once per such operand at every level, which is time
// exponential in the depth of a small value. The memo keeps the outcome of
// each expansion of a definition (a back edge) and answers the same question
// from it the next time.
//
// The key holds everything an outcome can depend on:
//   - the definition and the identity of the value. Host objects are held by
//     the memo until the call ends, so no address is reused while its entry
//     lives;
//   - the walk mode, and for the recording modes whether the violation list
//     was empty (a fail-fast check stops once the list is non-empty). The
//     recording modes keep their violations with paths relative to the
//     expansion and replay them under the current path;
//   - the nesting depth, through the limit of open checks only: an outcome
//     records how deep its checks went, and serves any depth at which they
//     stay within the limit (and its own depth when they reached it);
//   - the recursion guard. For a host value that may contain itself its
//     exact contents, as an interned frame id, since a cycle is reported
//     where it closes. For a node of a parsed document, and for a host value
//     whose root is made of builtin containers none of which contains itself
//     (check/value_cycles.h), only its size (the limit of expansions): such a
//     value is a tree or a DAG and schemas recurse only through containers,
//     so no pair on the guard can meet the value's subtree again. An outcome
//     during which a cycle was reported anyway is then not kept.
// An outcome reached while a fatal exception stopped the walk is never kept.
//
// Bound: every expansion of a definition on a value is computed at most once
// per (guard, mode), and once more per depth only near the nesting limit. For
// a document the work is therefore at most proportional to schema nodes x
// document nodes (times the guard sizes at which one node is reached, which
// is one when the alternatives recurse alike), and so for host values keyed
// by size. Host values keyed by the guard's contents are bounded alike as
// long as each value is reached through one chain of definitions, as in
// schemas with one recursive definition.
//
// The memo is made only when a walk first retries: when an operand that
// expanded a definition has failed and a union goes on to another operand, or
// when an intersection goes on after such an operand. Walks that never retry,
// the common case, pay one counter increment per expansion.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "errors.h"

namespace kestrune::py {

class WalkMemo {
 public:
  struct Key {
    uint64_t definition;
    const void* identity;
    uint32_t guard;  // frame id (host value) or guard size (document node)
    uint32_t mode;
    bool operator==(const Key&) const = default;
  };
  static constexpr uint32_t kReachedLimit = 1u << 30;
  struct Outcome {
    bool member = false;
    uint32_t depth = 0;  // the nesting depth it was reached at
    uint32_t reach = 0;  // how much deeper its checks went, or kReachedLimit
    std::vector<Violation> violations;  // paths relative to the expansion
  };

  WalkMemo() = default;
  WalkMemo(const WalkMemo&) = delete;
  WalkMemo& operator=(const WalkMemo&) = delete;
  ~WalkMemo();

  // An outcome that holds at nesting depth `depth`: one reached at that
  // depth, or one whose checks stay within `limit` from there.
  const Outcome* find(const Key& key, uint32_t depth, uint32_t limit) const {
    auto found = outcomes_.find(key);
    if (found == outcomes_.end()) return nullptr;
    for (const Outcome& outcome : found->second) {
      // A check at the deepest level may test scalar elements one level
      // further without a check of their own.
      if (outcome.depth == depth || depth + outcome.reach + 1 <= limit) return &outcome;
    }
    return nullptr;
  }
  // Keeps an outcome; `hold` is the host object behind the key's identity
  // (null for a document node).
  void store(const Key& key, PyObject* hold, Outcome outcome);

  // The id of the guard made of the guard `parent` with (identity,
  // definition) pushed on it; 0 is the empty guard.
  uint32_t frame(uint32_t parent, const void* identity, uint64_t definition, PyObject* hold);

 private:
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct FrameKey {
    uint32_t parent;
    const void* identity;
    uint64_t definition;
    bool operator==(const FrameKey&) const = default;
  };
  struct FrameKeyHash {
    size_t operator()(const FrameKey& k) const;
  };

  void hold(PyObject* object);

  std::unordered_map<Key, std::vector<Outcome>, KeyHash> outcomes_;
  std::unordered_map<FrameKey, uint32_t, FrameKeyHash> frames_;
  std::vector<PyObject*> held_;
};

}  // namespace kestrune::py
