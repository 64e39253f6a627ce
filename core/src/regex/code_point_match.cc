// The matching loops of the code-point automaton (one stream, or several
// interleaved ones for long texts): `CodePointDfa::full_match`.
#include <algorithm>
#include <type_traits>
#include <utility>

#include "regex/code_point_dfa.h"

namespace kestrune::regex {
namespace {

constexpr uint32_t kNoState = UINT32_MAX;

// A character's class from one table (Latin-1 and UCS-2 text, when the
// classes fit a byte).
struct PlaneClasses {
  const uint8_t* plane;
  uint32_t operator()(uint32_t c) const { return plane[c]; }
};

// A character's class from its block; `blocks` past U+10FFFF is a block of
// the dead class.
struct BlockClasses {
  const uint32_t* index;
  const uint16_t* blocks;
  uint32_t limit;
  uint32_t operator()(uint32_t c) const {
    const uint32_t high = c >> 8;
    return blocks[index[high < limit ? high : limit] + (c & 0xFF)];
  }
};

// The tables one match reads, and the loops that read them. States are
// premultiplied by the row stride.
template <class Unit, class Classes, bool kPairs>
class Walk {
 public:
  Walk(Classes classes, const uint32_t* next, uint32_t single_offset, uint32_t stride, uint32_t class_count,
       const uint8_t* accept, const uint32_t* sync, const std::vector<uint32_t>& guesses, uint32_t dead)
      : classes_(classes), next_(next), single_(next + single_offset), accept_(accept), sync_(sync),
        guesses_(guesses), stride_(stride), class_count_(class_count), dead_(dead) {}

  bool match(const Unit* p, const Unit* end, uint32_t s) const {
    if (end - p >= kCodePointTwoStreams) {
      // The first characters alone: a text that fails near its start fails
      // before any stream is set up.
      s = run(p, p + kCodePointWarmup, s);
      if (s == dead_) return false;
      p += kCodePointWarmup;
      int verdict = -1;
      if (end - p >= kCodePointFourStreams) verdict = split_match<4>(p, end, s);
      if (verdict < 0) verdict = split_match<2>(p, end, s);
      if (verdict >= 0) return verdict != 0;
    }
    return accepts(run(p, end, s));
  }

 private:
  // Where a stream after the first starts: `from` (`at`, or just after it
  // when `at` holds a synchronising character) in `state`, exact after a
  // synchronising character and a guess otherwise.
  struct Cut {
    const Unit* at;
    const Unit* from;
    uint32_t state;
  };

  bool accepts(uint32_t s) const { return accept_[s / stride_] != 0; }
  // Where every state goes on `c`: the next state of s (premultiplied) is
  // column(c)[s]. The column is found before the state is known, so that a
  // stream's chain of steps is one load per step. (The empty asm keeps the
  // compiler from folding the class back into the index, which would put
  // an addition on the chain.)
  const uint32_t* column(Unit c) const {
    const uint32_t* column = single_ + classes_(c);
    asm("" : "+r"(column));
    return column;
  }
  // Where every state goes on `c` then `d` (with pairs only).
  const uint32_t* column(Unit c, Unit d) const {
    const uint32_t* column = next_ + classes_(c) * class_count_ + classes_(d);
    asm("" : "+r"(column));
    return column;
  }
  // One round of kCodePointRound characters from `p`.
  size_t round(const Unit* p, size_t s) const {
    if constexpr (kPairs) {
      for (ptrdiff_t j = 0; j < kCodePointRound; j += 2) s = column(p[j], p[j + 1])[s];
    } else {
      for (ptrdiff_t j = 0; j < kCodePointRound; ++j) s = column(p[j])[s];
    }
    return s;
  }

  // The state after reading [p, end) from `s`; the dead state as soon as
  // it is reached.
  uint32_t run(const Unit* p, const Unit* end, uint32_t state) const {
    size_t s = state;
    while (end - p >= kCodePointRound) {
      s = round(p, s);
      p += kCodePointRound;
      if (s == dead_) return dead_;
    }
    while (p != end) s = column(*p++)[s];
    return static_cast<uint32_t>(s);
  }

  bool sync_cuts(const Unit* p, const Unit* end, int streams, Cut* cuts) const {
    // A synchronising character at or after each streams-th of the text:
    // the state after it is known before the characters ahead of it are
    // read.
    const ptrdiff_t part = (end - p) / streams;
    const Unit* from = p;
    for (int i = 0; i < streams - 1; ++i) {
      const Unit* at = std::max(p + (i + 1) * part, from);
      if (end - at < 2) return false;
      const Unit* const last = std::min(end - 2, at + kCodePointSyncSearch);
      while (at != last && sync_[classes_(*at)] == kNoState) ++at;
      const uint32_t state = sync_[classes_(*at)];
      if (state == kNoState) return false;
      cuts[i] = Cut{at, at + 1, state};
      from = at + 1;
    }
    return true;
  }

  bool guessed_cuts(const Unit* p, const Unit* end, int streams, Cut* cuts) const {
    // A guess at the state at each streams-th of the text: where the
    // characters just before it lead from a self-looping state (texts
    // mostly stay in such states). The guess is checked when the stream
    // before arrives.
    const ptrdiff_t part = (end - p) / streams;
    if (part < kCodePointGuess || guesses_.empty()) return false;
    for (int i = 0; i < streams - 1; ++i) {
      const Unit* const at = p + (i + 1) * part;
      uint32_t guess = dead_;
      for (size_t g = 0; g < guesses_.size() && guess == dead_; ++g) {
        guess = guesses_[g];
        for (const Unit* c = at - kCodePointGuess; c != at; ++c) guess = column(*c)[guess];
      }
      if (guess == dead_) return false;
      cuts[i] = Cut{at, at, guess};
    }
    return true;
  }

  // The verdict on [p, end) from `state`, as kStreams interleaved streams:
  // 1 or 0, or -1 when the text cannot be cut.
  template <int kStreams>
  int split_match(const Unit* p, const Unit* end, uint32_t state) const {
    Cut cuts[kStreams - 1];
    if (sync_cuts(p, end, kStreams, cuts)) return split_match<kStreams, true>(p, end, state, cuts);
    if (guessed_cuts(p, end, kStreams, cuts)) return split_match<kStreams, false>(p, end, state, cuts);
    return -1;
  }

  template <int kStreams, bool kExact>
  int split_match(const Unit* p, const Unit* end, uint32_t state, const Cut* cuts) const {
    const Unit* from[kStreams];
    const Unit* to[kStreams];
    uint32_t s[kStreams];
    from[0] = p;
    to[0] = cuts[0].at;
    s[0] = state;
    for (int i = 1; i < kStreams; ++i) {
      from[i] = cuts[i - 1].from;
      to[i] = i + 1 < kStreams ? cuts[i].at : end;
      s[i] = cuts[i - 1].state;
    }
    // Rounds of kCodePointRound steps per stream, interleaved, while every
    // stream has that much left. A stream that reaches the dead state has
    // failed the match when its start is exact; after a guess it stops
    // there and is judged below.
    const bool failed = [&]<size_t... I>(std::index_sequence<I...>) {
      while (((to[I] - from[I] >= kCodePointRound) && ...)) {
        // The class picks a column before the state is known, so each
        // stream's chain is the load alone.
        size_t t[kStreams] = {s[I]...};
        const Unit* const q[kStreams] = {from[I]...};
        if constexpr (kPairs) {
          for (ptrdiff_t j = 0; j < kCodePointRound; j += 2) ((t[I] = column(q[I][j], q[I][j + 1])[t[I]]), ...);
        } else {
          for (ptrdiff_t j = 0; j < kCodePointRound; ++j) ((t[I] = column(q[I][j])[t[I]]), ...);
        }
        ((s[I] = static_cast<uint32_t>(t[I]), from[I] += kCodePointRound), ...);
        if (((s[I] == dead_) || ...)) {
          for (int i = 0; i < kStreams; ++i) {
            if (s[i] != dead_) continue;
            if (kExact || i == 0) return true;
            from[i] = to[i];
          }
        }
      }
      return false;
    }(std::make_index_sequence<kStreams>());
    if (failed) return 0;
    uint32_t reached = state;
    for (int i = 0; i < kStreams; ++i) {
      if (i > 0) {
        // Where the stream before really leaves the automaton at the cut.
        const Cut& cut = cuts[i - 1];
        if (cut.from != cut.at) reached = column(*cut.at)[reached];
        if (reached == dead_) return 0;
        if (reached != cut.state) return accepts(run(cut.from, end, reached)) ? 1 : 0;  // a wrong guess
      }
      reached = run(from[i], to[i], s[i]);
      if (reached == dead_) return 0;
    }
    return accepts(reached) ? 1 : 0;
  }

  const Classes classes_;
  const uint32_t* const next_;
  const uint32_t* const single_;
  const uint8_t* const accept_;
  const uint32_t* const sync_;
  const std::vector<uint32_t>& guesses_;
  const uint32_t stride_;
  const uint32_t class_count_;
  const uint32_t dead_;
};

}  // namespace

template <class Unit>
bool CodePointDfa::match(const Unit* p, const Unit* end) const {
  auto walk = [&](auto classes, auto pairs) {
    const Walk<Unit, decltype(classes), decltype(pairs)::value> walk(
        classes, next_.data(), single_offset_, stride_, class_count_, accept_.data(), sync_.data(), guesses_, dead_);
    return walk.match(p, end, start_);
  };
  if (sizeof(Unit) <= 2 && !plane_.empty()) {
    const PlaneClasses classes{plane_.data()};
    return pairs_ ? walk(classes, std::true_type{}) : walk(classes, std::false_type{});
  }
  return walk(BlockClasses{index_.data(), blocks_.data(), kBlocks}, std::false_type{});
}

template bool CodePointDfa::match(const uint8_t*, const uint8_t*) const;
template bool CodePointDfa::match(const uint16_t*, const uint16_t*) const;
template bool CodePointDfa::match(const uint32_t*, const uint32_t*) const;

}  // namespace kestrune::regex
