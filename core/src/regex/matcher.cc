// Matcher construction and the matching loop: `compile`,
// `compile_full_match`, `Matcher::full_match`.
#include "regex/matcher.h"

#include <algorithm>
#include <cstring>
#include <memory>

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

Matcher::~Matcher() { delete spare_.load(); }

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

template <bool kOneStep>
__attribute__((always_inline)) inline bool Matcher::advance(Cursor* c) const {
  const uint8_t* p = c->p;
  const uint8_t* const end = c->end;
  const uint32_t* const table = table_.data();
  const uint32_t* const single = table + single_offset_;
  const uint8_t* const classes = classes_.data();
  const uint32_t jump_from = jump_from_;
  uint32_t s = c->s;
  if (s < jump_from) {
    // Plain states, two bytes per lookup when the table has pairs; a
    // special state met inside a pair is simply stepped through (the
    // special paths only save time, and the dead state keeps its verdict).
    if constexpr (kOneStep) {
      if (pairs_ && end - p >= 2) {
        s = table[s + first_of_pair_[p[0]] + classes[p[1]]];
        p += 2;
      } else {
        s = single[s + classes[*p++]];
      }
    } else {
      if (pairs_) {
        const uint16_t* const first = first_of_pair_.data();
        while (end - p >= 2 && s < jump_from) {
          s = table[s + first[p[0]] + classes[p[1]]];
          p += 2;
        }
      }
      while (p != end && s < jump_from) s = single[s + classes[*p++]];
    }
  } else if (s < run_from_) {
    // A jump row: one byte, and the forced run it enters checked as a block.
    const Jump jump = jumps_[(((s - jump_from) >> stride_shift_) << 8) + *p];
    if (jump.run != kNoRun) {
      const ByteBlock& bytes = runs_[jump.run].bytes;
      if (end - p > kBlockBytes) {
        if (bytes.admitted(p + 1) != kBlockBytes) return false;
      } else if (end - p < jump.length) {
        c->s = single[s + classes[*p]];
        c->p = p + 1;
        return true;
      } else if (!bytes.admits(p + 1, jump.length - 1)) {
        return false;
      }
    }
    p += jump.length;
    s = jump.target;
  } else {
    Special special;
    std::memcpy(&special, table + s + special_offset_, sizeof special);
    if (s < accel_from_) {
      // A forced run: check its bytes as a block and jump to its end.
      const ByteBlock& bytes = runs_[special.index].bytes;
      if (end - p >= kBlockBytes) {
        if (bytes.admitted(p) != kBlockBytes) return false;
      } else if (end - p < special.length) {
        c->s = single[s + classes[*p]];
        c->p = p + 1;
        return true;
      } else if (!bytes.admits(p, special.length)) {
        return false;
      }
      p += special.length;
      s = special.target;
    } else {
      if (s == dead_) return false;
      // Skip the bytes that keep the automaton in this state, then leave it.
      const Stay& stay = stays_[special.index];
      if (stay.ranged) p = stay.block.skip(p, end);
      const uint8_t* const flags = stay.flags.data();
      while (end - p >= 4 && (flags[p[0]] & flags[p[1]] & flags[p[2]] & flags[p[3]])) p += 4;
      while (p != end && flags[*p]) ++p;
      if (p != end) s = single[s + classes[*p++]];
    }
  }
  c->p = p;
  c->s = s;
  return true;
}

bool Matcher::table_match(const uint8_t* p, const uint8_t* end) const {
  const size_t size = static_cast<size_t>(end - p);
  if (size >= kSplitBytes) {
    // One dependent table lookup after another leaves most of the processor
    // idle: cut the input after a synchronising byte near the middle and
    // match both halves in one loop.
    const uint8_t* cut = p + size / 2;
    const uint8_t* const last = std::min(end - 1, cut + kSplitSearchBytes);
    while (cut != last && sync_[*cut] == UINT32_MAX) ++cut;
    if (sync_[*cut] != UINT32_MAX) {
      Cursor a{p, cut, start_};
      Cursor b{cut + 1, end, sync_[*cut]};
      while (a.p != a.end && b.p != b.end) {
        if (!advance<true>(&a) || !advance<true>(&b)) return false;
      }
      while (a.p != a.end) {
        if (!advance<false>(&a)) return false;
      }
      // Either the cut byte leads where the second half started, or the
      // match has failed.
      if (table_[a.s + single_offset_ + classes_[*cut]] == dead_) return false;
      while (b.p != b.end) {
        if (!advance<false>(&b)) return false;
      }
      return accept_[b.s >> stride_shift_] != 0;
    }
  }
  Cursor c{p, end, start_};
  while (c.p != c.end) {
    if (!advance<false>(&c)) return false;
  }
  return accept_[c.s >> stride_shift_] != 0;
}

CompileResult compile(std::string_view pattern, Flags flags) {
  constexpr Flags kKnown = kIgnoreCase | kLocale | kMultiline | kDotAll | kUnicode | kVerbose | kAscii;
  if (flags & ~kKnown) return CompileError{"unsupported flags " + std::to_string(flags & ~kKnown)};
  Ast ast;
  std::string error;
  if (!parse_pattern(pattern, flags, &ast, &error)) return CompileError{std::move(error)};
  Program program;
  if (!compile_program(ast, &program, &error)) return CompileError{std::move(error)};
  return std::make_shared<const Matcher>(std::move(program), true);
}

CompileResult compile_full_match(std::string_view text) { return compile(text, 0); }

}  // namespace kestrune::regex
