#include "regex/shortest_member.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrune::regex {

namespace {

// Lower is preferred.
int byte_rank(int b) {
  if (b >= 'a' && b <= 'z') return 0;
  if (b >= '0' && b <= '9') return 1;
  if (b >= 'A' && b <= 'Z') return 2;
  if (b >= 0x20 && b < 0x7f) return 3;
  return 4;
}

// One byte per class, the best ranked (the least on a tie).
std::vector<int> class_representatives(const ByteDfa& dfa) {
  std::vector<int> out(dfa.class_count(), -1);
  for (int b = 0; b < 256; ++b) {
    int& chosen = out[dfa.byte_classes()[b]];
    if (chosen < 0 || byte_rank(b) < byte_rank(chosen)) chosen = b;
  }
  return out;
}

}  // namespace

std::optional<std::string> shortest_member(const ByteDfa& dfa) {
  const uint32_t states = dfa.state_count();
  if (states == 0) return std::nullopt;
  std::vector<int> representative = class_representatives(dfa);
  // For each reached state, the state it was reached from and the byte.
  constexpr uint32_t kUnreached = UINT32_MAX;
  std::vector<uint32_t> parent(states, kUnreached);
  std::vector<uint8_t> via(states, 0);
  // Classes in order of preference of their representative byte.
  std::vector<uint32_t> order(dfa.class_count());
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return byte_rank(representative[a]) < byte_rank(representative[b]);
  });
  std::vector<uint32_t> queue{0};
  parent[0] = 0;
  for (size_t head = 0; head < queue.size(); ++head) {
    uint32_t state = queue[head];
    if (dfa.accepts(state)) {
      std::string out;
      for (uint32_t s = state; s != 0; s = parent[s]) out.push_back(static_cast<char>(via[s]));
      std::reverse(out.begin(), out.end());
      return out;
    }
    for (uint32_t k : order) {
      int b = representative[k];
      if (b < 0) continue;
      uint32_t next = dfa.next(state, static_cast<uint8_t>(b));
      if (parent[next] != kUnreached) continue;
      parent[next] = state;
      via[next] = static_cast<uint8_t>(b);
      queue.push_back(next);
    }
  }
  return std::nullopt;
}

}  // namespace kestrune::regex
