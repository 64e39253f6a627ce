// Finding the forced runs of a DFA: `find_forced_runs`.
#include "regex/forced_runs.h"

namespace kestrune::regex {

std::vector<int32_t> find_forced_runs(const ByteDfa& dfa, uint32_t dead, const std::vector<bool>& self_looping,
                                      size_t max_runs, std::vector<ForcedRun>* runs) {
  const uint32_t n = dfa.state_count();
  const uint32_t k = dfa.class_count();
  auto next = [&](uint32_t s, uint32_t c) { return dfa.transitions()[static_cast<size_t>(s) * k + c]; };
  std::vector<ByteRanges> ranges(k);
  std::vector<bool> ranged(k);
  for (uint32_t c = 0; c < k; ++c) ranged[c] = class_ranges(dfa, c, &ranges[c]);
  // The one class that does not fail from each state, when it is one that
  // a block can check; else UINT32_MAX.
  std::vector<uint32_t> only(n, UINT32_MAX);
  for (uint32_t s = 0; s < n; ++s) {
    if (s == dead || self_looping[s]) continue;
    uint32_t live = UINT32_MAX;
    uint32_t count = 0;
    for (uint32_t c = 0; c < k; ++c) {
      if (next(s, c) != dead) {
        live = c;
        ++count;
      }
    }
    if (count == 1 && ranged[live]) only[s] = live;
  }

  std::vector<int32_t> run_of(n, -1);
  for (uint32_t s = 0; s < n && runs->size() < max_runs; ++s) {
    ForcedRun run;
    uint32_t at = s;
    int length = 0;
    while (length < kBlockBytes && only[at] != UINT32_MAX) {
      run.bytes.set(length++, ranges[only[at]]);
      at = next(at, only[at]);
    }
    if (length < kMinRunLength) continue;
    for (int i = length; i < kBlockBytes; ++i) run.bytes.set_any(i);
    run.target = at;
    run.length = static_cast<uint32_t>(length);
    run_of[s] = static_cast<int32_t>(runs->size());
    runs->push_back(run);
  }
  return run_of;
}

}  // namespace kestrune::regex
