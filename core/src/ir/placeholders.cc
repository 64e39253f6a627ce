// Placeholder ids and the per-thread stack of active placeholders:
// `next_placeholder_id`, `push_active_placeholder`, `pop_active_placeholder`
// and `placeholder_active`.
//
// An id is active on a thread while the recursive(...) builder that drew it
// runs there; the stack is searched by linear scan (it is as deep as the
// nesting of recursive(...) calls).
#include <algorithm>
#include <atomic>
#include <vector>

#include "ir/finalise.h"

namespace kestrune::ir {

namespace {
std::atomic<uint64_t> g_next_placeholder{0};
thread_local std::vector<uint64_t> t_active;
}  // namespace

uint64_t next_placeholder_id() {
  return g_next_placeholder.fetch_add(1, std::memory_order_relaxed);
}

void push_active_placeholder(uint64_t id) {
  t_active.push_back(id);
}

void pop_active_placeholder(uint64_t id) {
  // Normally the innermost entry; otherwise the last occurrence of the id.
  auto at = std::find(t_active.rbegin(), t_active.rend(), id);
  if (at != t_active.rend()) t_active.erase(std::next(at).base());
}

bool placeholder_active(uint64_t id) {
  return std::find(t_active.begin(), t_active.end(), id) != t_active.end();
}

}  // namespace kestrune::ir
