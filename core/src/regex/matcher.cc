// Matcher construction and the matching loop (one stream, or several
// interleaved ones for long inputs): `compile`, `compile_full_match`,
// `Matcher::full_match`.
#include "regex/matcher.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "regex/ast.h"
#include "regex/determinize.h"
#include "regex/lazy_dfa.h"
#include "regex/minimize.h"
#include "regex/parser.h"

namespace kestrune::regex {

Matcher::Matcher(Program program, bool build_dfa) : program_(std::move(program)) {
  RawDfa raw;
  if (build_dfa && determinize(program_, kMatcherDfaBytes, &raw)) {
    build_tables(*minimize(raw));
    has_dfa_ = true;
    program_ = Program{};
  } else {
    lazy_classes_ = compute_byte_classes(program_);
  }
}

Matcher::~Matcher() {
  delete spare_.load();
  delete code_points_.load();
}

const CodePointDfa* Matcher::code_points() const {
  const CodePointDfa* built = code_points_.load(std::memory_order_acquire);
  if (built != nullptr || !has_dfa_ || code_points_tried_.load(std::memory_order_acquire)) return built;
  // The byte automaton again, from the table's single-class entries.
  const uint32_t n = static_cast<uint32_t>(accept_.size());
  const uint32_t k = special_offset_ - single_offset_;
  std::array<uint16_t, 256> byte_classes;
  for (int b = 0; b < 256; ++b) byte_classes[b] = classes_[b];
  std::vector<uint32_t> transitions(static_cast<size_t>(n) * k);
  for (uint32_t s = 0; s < n; ++s) {
    for (uint32_t c = 0; c < k; ++c) {
      transitions[static_cast<size_t>(s) * k + c] =
          table_[(static_cast<size_t>(s) << stride_shift_) + single_offset_ + c] >> stride_shift_;
    }
  }
  const ByteDfa dfa(byte_classes, k, std::move(transitions), accept_);
  const uint32_t dead = dead_ == UINT32_MAX ? UINT32_MAX : dead_ >> stride_shift_;
  std::unique_ptr<const CodePointDfa> fresh =
      CodePointDfa::build(dfa, start_ >> stride_shift_, dead, kCodePointDfaBytes);
  if (!fresh) {
    code_points_tried_.store(true, std::memory_order_release);
    return nullptr;
  }
  const CodePointDfa* expected = nullptr;
  if (code_points_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) return fresh.release();
  return expected;
}

size_t Matcher::memory_bytes() const {
  if (!has_dfa_) {
    return sizeof(Matcher) + program_.insts.size() * sizeof(Inst) +
           program_.edges.size() * sizeof(SwitchEdge) + kLazyCacheBytes;
  }
  const CodePointDfa* code_points = code_points_.load(std::memory_order_acquire);
  return sizeof(Matcher) + (code_points != nullptr ? code_points->memory_bytes() : 0) +
         table_.size() * sizeof(uint32_t) + accept_.size() +
         runs_.size() * sizeof(ForcedRun) + jumps_.size() * sizeof(Jump) + stays_.size() * sizeof(Stay) +
         guesses_.size() * sizeof(uint32_t);
}

bool Matcher::full_match(std::string_view utf8) const {
  if (!has_dfa_) {
    std::unique_ptr<LazyDfa> dfa(spare_.exchange(nullptr, std::memory_order_acquire));
    if (!dfa) dfa = std::make_unique<LazyDfa>(program_, lazy_classes_);
    bool matched = dfa->full_match(utf8);
    LazyDfa* expected = nullptr;
    if (spare_.compare_exchange_strong(expected, dfa.get(), std::memory_order_release)) {
      dfa.release();
    }
    return matched;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8.data());
  return table_match(p, p + utf8.size());
}

__attribute__((always_inline)) inline bool Matcher::advance(Cursor* c) const {
  if (c->s >= jump_from_) return special_step<kBlindSteps>(c);
  // Plain states, two bytes per lookup when the table has pairs; a special
  // state met inside a pair is simply stepped through (the special paths
  // only save time, and the dead state keeps its verdict).
  const uint8_t* p = c->p;
  const uint8_t* const end = c->end;
  const uint32_t* const table = table_.data();
  const uint32_t* const single = table + single_offset_;
  const uint8_t* const classes = classes_.data();
  const uint32_t jump_from = jump_from_;
  uint32_t s = c->s;
  if (pairs_) {
    const uint16_t* const first = first_of_pair_.data();
    while (end - p >= 2 && s < jump_from) {
      s = table[s + first[p[0]] + classes[p[1]]];
      p += 2;
    }
  }
  while (p != end && s < jump_from) s = single[s + classes[*p++]];
  c->p = p;
  c->s = s;
  return true;
}

bool Matcher::finish(Cursor* c) const {
  while (c->p != c->end) {
    if (!advance(c)) return false;
  }
  return true;
}

namespace {

enum class RunFit { kFits, kFails, kShort };

// Whether the `length` bytes at `from` fit a forced run's byte sets, or
// kShort when the input ends before the run does (then the caller steps one
// byte through the table instead).
inline RunFit fit_run(const ByteBlock& bytes, const uint8_t* from, uint32_t length, const uint8_t* end) {
  if (end - from >= kBlockBytes) return bytes.admitted(from) == kBlockBytes ? RunFit::kFits : RunFit::kFails;
  if (end - from < static_cast<ptrdiff_t>(length)) return RunFit::kShort;
  return bytes.admits(from, static_cast<int>(length)) ? RunFit::kFits : RunFit::kFails;
}

}  // namespace

template <ptrdiff_t kLeaving>
__attribute__((always_inline)) inline bool Matcher::special_step(Cursor* c) const {
  const uint8_t* p = c->p;
  const uint8_t* const end = c->end;
  const uint32_t* const table = table_.data();
  const uint32_t* const single = table + single_offset_;
  const uint8_t* const classes = classes_.data();
  uint32_t s = c->s;
  if (s < accel_from_) {
    // A forced run, checked as a block, and a jump to its end: the run of a
    // run state, or the one a jump row's byte enters.
    const uint8_t* from = p;
    uint32_t length, target, run;
    if (s < run_from_) {
      const Jump jump = jumps_[(((s - jump_from_) >> stride_shift_) << 8) + *p];
      from = p + 1;
      length = jump.length - 1u;
      target = jump.target;
      run = jump.run;
    } else {
      Special special;
      std::memcpy(&special, table + s + special_offset_, sizeof special);
      length = special.length;
      target = special.target;
      run = special.index;
    }
    const RunFit fit = run == kNoRun ? RunFit::kFits : fit_run(runs_[run].bytes, from, length, end);
    if (fit == RunFit::kFails) return false;
    if (fit == RunFit::kShort) {
      s = single[s + classes[*p++]];
    } else {
      p = from + length;
      s = target;
    }
  } else {
    if (s == dead_) return false;
    Special special;
    std::memcpy(&special, table + s + special_offset_, sizeof special);
    const Stay& stay = stays_[special.index];
    const uint8_t* const flags = stay.flags.data();
    if (end - p >= 4 && (flags[p[0]] & flags[p[1]] & flags[p[2]] & flags[p[3]])) {
      // Skip the bytes that keep the automaton in this state, then leave it.
      if (stay.ranged && end - p >= 2 * kBlockBytes) p = stay.block.skip(p, end);
      while (end - p >= 4 && (flags[p[0]] & flags[p[1]] & flags[p[2]] & flags[p[3]])) p += 4;
      while (p != end && flags[*p]) ++p;
      if (p != end) s = single[s + classes[*p++]];
    } else {
      // The state is left soon (text that keeps changing state, such as
      // multi-byte characters): step through the table for a while without
      // looking at the states on the way, which is cheaper than choosing a
      // path at every byte.
      const uint8_t* const stop = end - p > kLeaving ? p + kLeaving : end;
      while (p != stop) s = single[s + classes[*p++]];
    }
  }
  c->p = p;
  c->s = s;
  return true;
}

bool Matcher::sync_cuts(const uint8_t* p, const uint8_t* end, int streams, Cut* cuts) const {
  // A synchronising byte at or after each streams-th of the input: the
  // state after it is known before the bytes ahead of it are read.
  const size_t part = static_cast<size_t>(end - p) / streams;
  const uint8_t* from = p;
  for (int i = 0; i < streams - 1; ++i) {
    const uint8_t* at = std::max(p + (i + 1) * part, from);
    if (end - at < 2) return false;
    const uint8_t* const last = std::min(end - 2, at + kSplitSearchBytes);
    while (at != last && sync_[*at] == UINT32_MAX) ++at;
    if (sync_[*at] == UINT32_MAX) return false;
    cuts[i] = Cut{at, at + 1, sync_[*at]};
    from = at + 1;
  }
  return true;
}

bool Matcher::guessed_cuts(const uint8_t* p, const uint8_t* end, int streams, Cut* cuts) const {
  // A guess at the state at each streams-th of the input: where the bytes
  // just before it lead from a self-looping state (texts mostly stay in
  // such states). The guess is checked when the stream before arrives.
  const size_t part = static_cast<size_t>(end - p) / streams;
  if (part < kGuessBytes || guesses_.empty()) return false;
  const uint32_t* const single = table_.data() + single_offset_;
  for (int i = 0; i < streams - 1; ++i) {
    const uint8_t* const at = p + (i + 1) * part;
    // The bytes read for the guess start on a character: a self-looping
    // state sits between characters.
    const uint8_t* window = at - kGuessBytes;
    while (window != at && (*window & 0xC0) == 0x80) ++window;
    uint32_t guess = dead_;
    for (size_t g = 0; g < guesses_.size() && guess == dead_; ++g) {
      guess = guesses_[g];
      for (const uint8_t* b = window; b != at; ++b) guess = single[guess + classes_[*b]];
    }
    if (guess == dead_) return false;
    cuts[i] = Cut{at, at, guess};
  }
  return true;
}

template <int kStreams, bool kExact>
int Matcher::split_match(const uint8_t* p, const uint8_t* end, uint32_t state, const Cut* cuts) const {
  Cursor c[kStreams];
  c[0] = Cursor{p, cuts[0].at, state};
  for (int i = 1; i < kStreams; ++i) {
    c[i] = Cursor{cuts[i - 1].from, i + 1 < kStreams ? cuts[i].at : end, cuts[i - 1].state};
  }
  // A stream that fails has failed the match when its start is exact;
  // after a guess it just ends in the dead state.
  auto fail = [&](Cursor* x) {
    if constexpr (kExact) return true;
    x->s = dead_;
    x->p = x->end;
    return false;
  };
  // Rounds while every stream has input: a stream in a special state takes
  // its path once; the others take kLockstepSteps plain table steps,
  // interleaved and without looking at the states on the way (the rounds
  // are unrolled over the streams, the steps work on locals).
  const uint32_t* const single = table_.data() + single_offset_;
  const uint8_t* const classes = classes_.data();
  const bool failed = [&]<size_t... I>(std::index_sequence<I...>) {
    auto room = [](const Cursor& x) { return x.end - x.p >= kLockstepSteps; };
    while ((room(c[I]) && ...)) {
      const uint8_t* const before[kStreams] = {c[I].p...};
      if ((((c[I].s >= jump_from_ && !special_step<0>(&c[I])) && fail(&c[I])) || ...)) return true;
      const bool moved[kStreams] = {(c[I].p != before[I])...};
      if ((moved[I] && ...)) continue;
      if (!(room(c[I]) && ...)) break;
      uint32_t s[kStreams] = {c[I].s...};
      const uint8_t* const q[kStreams] = {c[I].p...};
      for (int j = 0; j < kLockstepSteps; ++j) {
        ((s[I] = moved[I] ? s[I] : single[s[I] + classes[q[I][j]]]), ...);
      }
      ((c[I].s = s[I], c[I].p = q[I] + (moved[I] ? 0 : kLockstepSteps)), ...);
    }
    return false;
  }(std::make_index_sequence<kStreams>());
  if (failed) return 0;
  uint32_t reached = state;
  for (int i = 0; i < kStreams; ++i) {
    if (i > 0) {
      // Where the stream before really leaves the automaton at the cut.
      const Cut& cut = cuts[i - 1];
      if (cut.from != cut.at) reached = single[reached + classes[*cut.at]];
      if (reached == dead_) return 0;
      if (reached != cut.state) {
        // A wrong guess: the rest of the input again, from the right state.
        Cursor rest{cut.from, end, reached};
        return finish(&rest) && accept_[rest.s >> stride_shift_] != 0;
      }
    }
    if (!finish(&c[i]) && fail(&c[i])) return 0;
    reached = c[i].s;
  }
  return accept_[reached >> stride_shift_] != 0;
}

template <int kStreams>
int Matcher::split_match(const uint8_t* p, const uint8_t* end, uint32_t state) const {
  Cut cuts[kStreams - 1];
  if (sync_cuts(p, end, kStreams, cuts)) return split_match<kStreams, true>(p, end, state, cuts);
  if (guessed_cuts(p, end, kStreams, cuts)) return split_match<kStreams, false>(p, end, state, cuts);
  return -1;
}

// Whether one of the 32 bytes at `p` (all readable) is not ASCII: text of
// multi-byte characters walks state after state, where two streams pay off
// on shorter inputs than on ASCII, which the special paths serve well alone.
static bool multi_byte_near(const uint8_t* p) {
  uint64_t words[4];
  std::memcpy(words, p, sizeof words);
  return ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) != 0;
}

bool Matcher::table_match(const uint8_t* p, const uint8_t* end) const {
  Cursor c{p, end, start_};
  if (end - p >= static_cast<ptrdiff_t>(kFourStreamBytes)) {
    // Before a long input is cut, its first bytes alone: an input that fails
    // near its start fails before any stream is set up.
    c.end = p + kWarmupBytes;
    if (!finish(&c)) return false;
    c.end = end;
  }
  // One dependent table lookup after another leaves most of the processor
  // idle: a long input is matched as several streams in one loop.
  const size_t rest = static_cast<size_t>(end - c.p);
  int verdict = -1;
  if (rest >= kFourStreamBytes) verdict = split_match<4>(c.p, end, c.s);
  if (verdict < 0 && rest >= kTwoStreamBytes / 2 && (rest >= kTwoStreamBytes || multi_byte_near(c.p))) {
    verdict = split_match<2>(c.p, end, c.s);
  }
  if (verdict >= 0) return verdict != 0;
  return finish(&c) && accept_[c.s >> stride_shift_] != 0;
}

// Whether some counted repetition (a finite upper bound of at least 2)
// repeats a body that matches texts of different lengths, as in
// "(.{0,100}){100}" or "(a|bc){50}": every way of cutting the text into
// copies of the body is a position the matcher may stand on at once, so its
// lazy states are large and seldom met twice. Widths count code points; the
// nodes come children first (a child found later is taken as varying).
static bool counts_varying_width(const Ast& ast) {
  constexpr uint32_t kVarying = UINT32_MAX;
  const size_t n = ast.nodes.size();
  std::vector<uint32_t> width(n, kVarying);
  auto width_of = [&](uint32_t child, size_t parent) { return child < parent ? width[child] : kVarying; };
  bool found = false;
  for (size_t i = 0; i < n; ++i) {
    const AstNode& node = ast.nodes[i];
    uint64_t w = 0;
    switch (node.kind) {
      case AstKind::kEmpty:
      case AstKind::kAssert:
        w = 0;
        break;
      case AstKind::kSet:
        w = 1;
        break;
      case AstKind::kConcat:
      case AstKind::kAlt:
        for (uint32_t k = 0; k < node.count && w != kVarying; ++k) {
          const uint32_t c = width_of(ast.children[node.first + k], i);
          if (c == kVarying) {
            w = kVarying;
          } else if (node.kind == AstKind::kConcat) {
            w += c;
          } else if (k == 0) {
            w = c;
          } else if (w != c) {
            w = kVarying;
          }
        }
        break;
      case AstKind::kRepeat: {
        const uint32_t c = width_of(node.first, i);
        if (c == kVarying && node.max != kUnbounded && node.max >= 2) found = true;
        w = c == kVarying ? kVarying : c == 0 ? 0 : node.min == node.max ? uint64_t{c} * node.min : kVarying;
        break;
      }
    }
    width[i] = w >= kVarying ? kVarying : static_cast<uint32_t>(w);
  }
  return found;
}

CompileResult compile(std::string_view pattern, Flags flags) {
  constexpr Flags kKnown = kIgnoreCase | kLocale | kMultiline | kDotAll | kUnicode | kVerbose | kAscii;
  if (flags & ~kKnown) return CompileError{"unsupported flags " + std::to_string(flags & ~kKnown)};
  Ast ast;
  std::string error;
  if (!parse_pattern(pattern, flags, &ast, &error)) return CompileError{std::move(error)};
  Program program;
  if (!compile_program(ast, &program, &error)) return CompileError{std::move(error)};
  auto matcher = std::make_shared<const Matcher>(std::move(program), true);
  if (!matcher->has_dfa() && matcher->program_size() > kMaxLazyProgramInsts && counts_varying_width(ast)) {
    return CompileError{"pattern is too large to match in bounded time: it repeats a part of varying length a "
                        "counted number of times, its automaton does not fit in " +
                        std::to_string(kMatcherDfaBytes) + " bytes, and its program has " +
                        std::to_string(matcher->program_size()) + " instructions, past the limit of " +
                        std::to_string(kMaxLazyProgramInsts) + " for such a pattern"};
  }
  return matcher;
}

CompileResult compile_full_match(std::string_view text) { return compile(text, 0); }

}  // namespace kestrune::regex
