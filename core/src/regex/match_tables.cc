// The matching tables of a Matcher built from its minimal DFA:
// `Matcher::build_tables` (the loop that reads them is in matcher.cc).
#include "regex/matcher.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kestrune::regex {

// Groups the states and numbers them so that each group is one contiguous range of row offsets. It
// then fills one row per state: pair entries when they fit, single-class entries, and an 8-byte
// Special for states with a faster path.
void Matcher::build_tables(const ByteDfa& dfa) {
  const uint32_t n = dfa.state_count();
  const uint32_t k = dfa.class_count();
  for (int b = 0; b < 256; ++b) classes_[b] = static_cast<uint8_t>(dfa.byte_classes()[b]);
  auto next = [&](uint32_t s, uint32_t c) { return dfa.transitions()[static_cast<size_t>(s) * k + c]; };

  enum Group : uint8_t { kPlain, kJump, kRun, kLooping, kDead };
  std::vector<uint8_t> group(n, kPlain);
  std::vector<bool> looping(n, false);
  uint32_t dead = UINT32_MAX;
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t loops = 0;
    for (uint32_t c = 0; c < k; ++c) loops += next(s, c) == s;
    // A non-accepting state that every class keeps in place is dead; if several qualified, `dead`
    // would name the last one.
    if (loops == k && !dfa.accepts(s)) {
      group[s] = kDead;
      dead = s;
    } else if (loops > 0) {
      group[s] = kLooping;
      looping[s] = true;
    }
  }
  std::vector<ForcedRun> runs;
  // Run indexes are stored in 16-bit Jump fields, so every real index must stay below the kNoRun
  // marker.
  static_assert(kMaxRunBytes / sizeof(ForcedRun) < kNoRun);
  const std::vector<int32_t> run_of = find_forced_runs(dfa, dead, looping, kMaxRunBytes / sizeof(ForcedRun), &runs);
  for (uint32_t s = 0; s < n; ++s) {
    if (run_of[s] >= 0) group[s] = kRun;
  }
  // Plain states whose every way forward enters a run read one byte and
  // the run after it in one step.
  uint32_t jump_states = 0;
  for (uint32_t s = 0; s < n && jump_states < kMaxJumpStates; ++s) {
    if (group[s] != kPlain) continue;
    bool all = true;
    // A jump row needs every byte that does not fail to land on a run state.
    for (uint32_t c = 0; c < k && all; ++c) all = next(s, c) == dead || group[next(s, c)] == kRun;
    if (all) {
      group[s] = kJump;
      ++jump_states;
    }
  }

  std::vector<uint32_t> order;
  // Ordering by group lets the matching loop tell a state's group by comparing its offset with
  // jump_from_, run_from_, accel_from_ and dead_.
  for (uint8_t g = kPlain; g <= kDead; ++g) {
    for (uint32_t s = 0; s < n; ++s) {
      if (group[s] == g) order.push_back(s);
    }
  }
  static_assert(sizeof(Special) == 8);
  // Rows are a power of two long, so that a state's number shifts to its
  // index (a jump row is found without a load).
  const uint32_t pair_stride = std::bit_ceil(k * k + k + 2);
  pairs_ = static_cast<size_t>(n) * pair_stride * 4 <= kPairTableBytes;
  single_offset_ = pairs_ ? k * k : 0;
  special_offset_ = single_offset_ + k;
  // Without pairs, k = 5 gives 5 + 2 = 7, rounded to a stride of 8 and a shift of 3.
  stride_ = std::bit_ceil(special_offset_ + 2);
  stride_shift_ = static_cast<uint32_t>(std::countr_zero(stride_));
  for (int b = 0; b < 256; ++b) first_of_pair_[b] = static_cast<uint16_t>(classes_[b] * k);
  std::vector<uint32_t> id(n);
  // State ids are premultiplied row offsets, so a step adds a class to an id with no
  // multiplication.
  for (uint32_t i = 0; i < n; ++i) id[order[i]] = i * stride_;
  uint32_t* bounds[] = {&jump_from_, &run_from_, &accel_from_, &dead_};
  for (uint32_t i = n; i-- > 0;) {
    // Walking downward, each group's bound ends at the offset of its lowest state; plain states
    // set no bound.
    if (group[order[i]] != kPlain) *bounds[group[order[i]] - 1] = id[order[i]];
  }
  // Each bound is lowered to at most the next one, so the thresholds stay in group order.
  for (int g = 2; g >= 0; --g) *bounds[g] = std::min(*bounds[g], *bounds[g + 1]);
  start_ = id[0];
  // Synchronising classes: every state but the dead one moves to one state
  // on them, or to the dead state.
  std::vector<uint32_t> sync_class(k, UINT32_MAX);
  for (uint32_t c = 0; c < k; ++c) {
    uint32_t to = UINT32_MAX;
    bool one = true;
    for (uint32_t s = 0; s < n && one; ++s) {
      const uint32_t t = next(s, c);
      if (s == dead || t == dead) continue;
      one = to == UINT32_MAX || to == t;
      to = t;
    }
    // A class that leads only to the dead state is not synchronising.
    if (one && to != UINT32_MAX) sync_class[c] = id[to];
  }
  for (int b = 0; b < 256; ++b) sync_[b] = sync_class[dfa.byte_classes()[b]];

  table_.resize(static_cast<size_t>(n) * stride_);
  accept_.resize(n);
  // Runs keep their numbers; their targets become premultiplied.
  runs_ = std::move(runs);
  for (ForcedRun& run : runs_) run.target = id[run.target];
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t s = order[i];
    uint32_t* row = table_.data() + static_cast<size_t>(i) * stride_;
    accept_[i] = dfa.accepts(s);
    for (uint32_t c = 0; c < k; ++c) row[single_offset_ + c] = id[next(s, c)];
    if (pairs_) {
      for (uint32_t c1 = 0; c1 < k; ++c1) {
        // Pair entries take two steps at once; the dead state loops, so a failure is kept.
        for (uint32_t c2 = 0; c2 < k; ++c2) row[c1 * k + c2] = id[next(next(s, c1), c2)];
      }
    }
    if (group[s] == kPlain) continue;
    Special special{0, 0, 0};
    switch (group[s]) {
      case kJump:
        // Each jump state owns 256 consecutive Jump entries, one per byte, found by its index
        // times 256.
        special.index = static_cast<uint32_t>(jumps_.size() / 256);
        for (int b = 0; b < 256; ++b) {
          const uint32_t t = next(s, dfa.byte_classes()[b]);
          if (t != dead && run_of[t] >= 0) {
            const ForcedRun& run = runs_[run_of[t]];
            jumps_.push_back(Jump{run.target, static_cast<uint16_t>(1 + run.length),
                                  static_cast<uint16_t>(run_of[t])});
          } else {
            jumps_.push_back(Jump{id[t], 1, kNoRun});
          }
        }
        break;
      case kRun: {
        const ForcedRun& run = runs_[run_of[s]];
        special = Special{run.target, run.length, static_cast<uint32_t>(run_of[s])};
        break;
      }
      case kLooping: {
        // Only the first kMaxGuesses looping states serve as starting points for guessed cuts.
        if (guesses_.size() < kMaxGuesses) guesses_.push_back(i * stride_);
        special.index = static_cast<uint32_t>(stays_.size());
        Stay& stay = stays_.emplace_back();
        std::array<bool, 256> in{};
        for (int b = 0; b < 256; ++b) {
          in[b] = next(s, dfa.byte_classes()[b]) == s;
          stay.flags[b] = in[b];
        }
        ByteRanges ranges;
        // The block repeats the stay set at every position only when set_ranges can express it as
        // ranges.
        stay.ranged = set_ranges(in, &ranges);
        if (stay.ranged) {
          for (int p = 0; p < kBlockBytes; ++p) stay.block.set(p, ranges);
        }
        break;
      }
      default:
        break;
    }
    std::memcpy(row + special_offset_, &special, sizeof special);
  }
  code_points_for_ascii_ = stays_.empty() && (!jumps_.empty() || runs_.empty());
}

}  // namespace kestrune::regex
